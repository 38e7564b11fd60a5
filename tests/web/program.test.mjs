// Smirrel as a visitor sees it: the page, the stream under the pointer, the
// close box and the closing alert; in every engine.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  byRole, byText, canvasPixels, countOf, engines, homePage, inEngine, openProgram, pagePoint,
  shown, startBrowser, startServer, textOf, until, untilLoadedBy, untilRunning, watchedPage,
} from './support.mjs';

const kSentence = "Created for an aboutbox... But i couldn't stop playing with it. It's rather " +
    "useless, but it can help you to do nothing :-)";

for (const engine of engines) describe(`[${engine}]`, () => {
  const named = (name) => inEngine(engine, name);
  let server, browser;

  before(async () => {
    server = await startServer();
    browser = await startBrowser(engine);
  });

  after(async () => {
    await browser?.stop();
    await server?.stop();
  });

  describe('the page', () => {
    test(named('is isolated, and shows the window as a frame around one canvas'), async () => {
      const { page, response, problems } = await openProgram(browser, server.address);
      const headers = response.headers();
      assert.equal(headers['cross-origin-opener-policy'], 'same-origin');
      assert.equal(headers['cross-origin-embedder-policy'], 'require-corp');
      assert.equal(await page.evaluate(() => crossOriginIsolated), true);

      const frame = await shown(page, byRole('region', 'Smirrel'));
      assert.equal(await textOf(await frame.$(byRole('heading'))), 'Smirrel');
      assert.equal(await countOf(frame, byRole('button', 'Close')), 1);
      assert.equal(await countOf(page, 'canvas'), 1);

      // The window's content, every pixel of it, at a whole scale.
      const shape = await page.evaluate(() => {
        const canvas = document.querySelector('canvas');
        const box = canvas.getBoundingClientRect();
        return { width: canvas.width, height: canvas.height, shownWidth: box.width,
                 shownHeight: box.height, rendering: getComputedStyle(canvas).imageRendering };
      });
      assert.equal(shape.width, 321);
      assert.equal(shape.height, 200);
      const scale = shape.shownWidth / shape.width;
      assert.ok(Number.isInteger(scale) && scale >= 1, `scale ${scale}`);
      assert.equal(shape.shownHeight, shape.height * scale);
      assert.equal(shape.rendering, 'pixelated');

      const pixels = await canvasPixels(page);
      assert.ok(pixels.allBlack(), 'something is drawn before any press');
      assert.deepEqual(problems, []);
      await page.close();
    });
  });

  describe('its code', () => {
    test(named('keeps the program\'s runtime in its module object: the page adds three ' +
               'globals'), async () => {
      // A page of the same origin that runs nothing: the globals of the
      // browser's own for a secure, isolated page. (Puppeteer's own bindings
      // for its ARIA selectors are left out.)
      const blank = await browser.newPage();
      await blank.goto(server.address + 'LICENSE.txt');
      const before = new Set(await blank.evaluate(() => Object.getOwnPropertyNames(window)));
      await blank.close();
      const { page, problems } = await openProgram(browser, server.address);
      const added = (await page.evaluate(() => Object.getOwnPropertyNames(window)))
          .filter((name) => !before.has(name) && !/ariaQuerySelector/.test(name)).sort();
      assert.deepEqual(added, ['createSmirrel', 'smirrelProgram', 'smirrelStats']);
      assert.deepEqual(problems, []);
      await page.close();
    });

    test(named('runs under its Content-Security-Policy, which refuses code in the page'),
         async () => {
      const { page, problems } = await watchedPage(browser);
      await page.evaluateOnNewDocument(() => {
        window.violations = [];
        document.addEventListener('securitypolicyviolation', (event) => {
          window.violations.push(`${event.violatedDirective} ${event.blockedURI}`);
        });
      });
      await page.goto(server.address);
      await untilRunning(page);
      const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]',
                                      (e) => e.content);
      const directives = Object.fromEntries(policy.split(';').map((part) => {
        const [name, ...values] = part.trim().split(/\s+/);
        return [name, values];
      }));
      assert.deepEqual(directives['default-src'], ["'self'"]);
      assert.deepEqual(directives['script-src'], ["'self'", "'wasm-unsafe-eval'"]);
      assert.deepEqual(directives['object-src'], ["'none'"]);

      // What a visitor does: draw, open the clip box, close the window.
      const at = await pagePoint(page, 160, 100);
      await page.mouse.move(at.x, at.y);
      await page.mouse.down();
      await until(async () => (await canvasPixels(page)).lit().count >= 50, 'a stream');
      await page.mouse.up();
      await page.click('.make-clip');
      await shown(page, '#clip-box');
      await page.keyboard.press('Escape');
      await page.locator(byRole('button', 'Close')).click();
      await shown(page, byRole('dialog', 'Smirrel'));
      await page.keyboard.press('Enter');
      await shown(page, byText('Smirrel has ended.'));
      assert.deepEqual(await page.evaluate(() => window.violations), []);

      // Code put into the page does not run, and is reported.
      const ran = await page.evaluate(() => {
        const script = document.createElement('script');
        script.textContent = 'window.inlineRan = true;';
        document.body.append(script);
        return window.inlineRan === true;
      });
      assert.equal(ran, false);
      await page.waitForFunction(() => window.violations.length === 1);
      assert.match(await page.evaluate(() => window.violations[0]), /^script-src/);
      // The browser's own report of the refused script is all it said.
      assert.ok(problems.every((problem) => /Content.Security.Policy|inline/i.test(problem)),
                problems.join('\n'));
      await page.close();
    });
  });

  describe('the stream', () => {
    // Presses in turn on one running program: each press changes the colour
    // scheme, and the first two differ in which of red and blue is stronger,
    // which a swapped channel order would turn around.
    const strokes = [
      { name: 'first press: red over blue', from: [80, 100], to: [230, 60], stronger: 'r',
        weaker: 'b' },
      { name: 'second press: blue over red', from: [250, 150], to: [110, 40], stronger: 'b',
        weaker: 'r' },
    ];

    test(named('streams from the pointer while a button is held, and its trails fade'),
         async (t) => {
      const { page, problems } = await openProgram(browser, server.address);
      const edges = { seen: 0 };
      // Every look at the canvas also checks what must stay black: rows 0 and
      // 199 (particles never go there) and column 320 (the view's colour).
      const look = async () => {
        const pixels = await canvasPixels(page);
        for (const area of [{ top: 0, bottom: 0 }, { top: 199, bottom: 199 },
                            { left: 320, right: 320 }])
          assert.ok(pixels.allBlack(area), `not black: ${JSON.stringify(area)}`);
        edges.seen++;
        return pixels;
      };
      const near = ([x, y], r = 2) => ({ left: x - r, top: y - r, right: x + r, bottom: y + r });

      for (const stroke of strokes) {
        await t.test(stroke.name, async () => {
          assert.ok((await look()).allBlack(), 'the canvas is not black before the press');

          const from = await pagePoint(page, ...stroke.from);
          await page.mouse.move(from.x, from.y);
          await page.mouse.down();
          const pressed = await until(async () => {
            const pixels = await look();
            return pixels.lit().count >= 200 && pixels;
          }, 'particles after the press');
          // Around the pointer, and nowhere near the other end of the stroke.
          const stream = pressed.lit();
          assert.ok(Math.hypot(stream.x - stroke.from[0], stream.y - stroke.from[1]) < 25,
                    `the stream's centre ${stream.x},${stream.y} is far from ${stroke.from}`);
          assert.ok(pressed.lit(near(stroke.from)).count > 0, 'nothing right at the pointer');
          assert.equal(pressed.lit(near(stroke.to, 6)).count, 0);
          assert.ok(stream[stroke.stronger] > stream[stroke.weaker] * 1.2,
                    `colour sums r ${stream.r} g ${stream.g} b ${stream.b}`);

          // Held while moving: the stream follows.
          const to = await pagePoint(page, ...stroke.to);
          await page.mouse.move(to.x, to.y, { steps: 12 });
          await until(async () => (await look()).lit(near(stroke.to)).count > 0,
                      'particles where the pointer went');
          await page.mouse.up();

          // Released: no new particles; the old ones go and their trails fade
          // to black.
          const released = (await look()).lit().count;
          assert.ok(released > 0);
          await until(async () => (await look()).allBlack(), 'the trails to fade');
        });
      }
      assert.ok(edges.seen > strokes.length * 4);
      assert.deepEqual(problems, []);
      await page.close();
    });
  });

  describe('closing', () => {
    // The close box, then the alert read as a visitor reads it.
    async function closeAndReadAlert(page) {
      await page.waitForFunction(() => smirrelStats.frames >= 10);
      await page.locator(byRole('button', 'Close')).click();
      const dialog = await shown(page, byRole('dialog', 'Smirrel'));
      // The window has gone with its close box; its place stays.
      assert.equal(await (await page.$('canvas')).isVisible(), false);
      assert.equal(await page.$(byRole('button', 'Close')), null);
      assert.equal(await textOf(await dialog.$(byRole('heading'))), 'Smirrel');
      const alertText = await page.$('#alert-text');
      const text = await textOf(alertText);
      const lines = text.split('\n');
      assert.match(lines[0], /^FPS:\d+$/);
      assert.ok(lines.includes(kSentence), `no sentence line in ${JSON.stringify(text)}`);
      assert.equal(await alertText.evaluate((e) => getComputedStyle(e).whiteSpace), 'pre-wrap');
      const buttons = await dialog.$$(byRole('button'));
      assert.deepEqual(await Promise.all(buttons.map(textOf)), ['Other stuff', 'Nice!']);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Nice!');
      return dialog;
    }

    async function expectEnded(page) {
      await shown(page, byText('Smirrel has ended.'));
      // Asked of the DOM: Chromium's accessibility tree does not answer for a
      // tab in the background.
      assert.equal(await countOf(page, 'dialog[open]'), 0);
      return page.locator(byRole('button', 'Start it again'));
    }

    const niceAnswers = [
      { name: 'Return presses "Nice!"', answer: (page) => page.keyboard.press('Enter') },
      { name: 'Escape answers as "Nice!"', answer: (page) => page.keyboard.press('Escape') },
      { name: 'a click on "Nice!"',
        answer: async (page, dialog) => (await dialog.$(byRole('button', 'Nice!'))).click() },
    ];

    for (const { name, answer } of niceAnswers) {
      test(named(`${name} ends the program and opens no tab`), async () => {
        const { page, problems } = await openProgram(browser, server.address);
        await browser.withOpenedTabs(async (opened) => {
          const dialog = await closeAndReadAlert(page);
          await answer(page, dialog);
          // The program has ended, so any launch would have happened by now.
          await expectEnded(page);
          assert.deepEqual(opened.map((other) => other.url()), []);
        });
        assert.deepEqual(problems, []);
        await page.close();
      });
    }

    test(named('"Other stuff" opens the home page in exactly one new tab'), async () => {
      const { page, problems } = await openProgram(browser, server.address);
      await browser.withOpenedTabs(async (opened) => {
        const dialog = await closeAndReadAlert(page);
        await (await dialog.$(byRole('button', 'Other stuff'))).click();
        await until(() => opened.length > 0, 'a new tab');
        const home = await opened[0].page();
        // The home page as the outside server answers it.
        await home.waitForFunction(
            (address) => location.href === address && document.readyState === 'complete' &&
                         document.body?.textContent === 'home',
            { polling: 100 }, homePage);
        assert.equal(await home.evaluate(() => window.opener), null, 'the new tab can reach back');
        await expectEnded(page);
        assert.equal(opened.length, 1);
        await home.close();
      });
      assert.deepEqual(problems, []);
      await page.close();
    });

    test(named('the ended page starts the program again'), async () => {
      const { page, problems } = await openProgram(browser, server.address);
      await closeAndReadAlert(page);
      await page.keyboard.press('Enter');
      const restart = await expectEnded(page);
      // A new run: its window, its frames, its close box.
      await untilLoadedBy(page, () => restart.click());
      assert.equal(await countOf(page, 'canvas'), 1);
      await closeAndReadAlert(page);
      await page.keyboard.press('Enter');
      await expectEnded(page);
      assert.deepEqual(problems, []);
      await page.close();
    });
  });
});
