// The page's demo: the hint until the first press, the Watch control that
// lets the ghost pointer draw by itself, and a press on the canvas that
// takes over from it; in every engine. The site is served as a plain static
// host serves it.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import {
  byRole, canvasPixels, engines, inEngine, pagePoint, root, runReplay, servedSite, textOf, until,
  withPage,
} from './support.mjs';

const server = servedSite('demo');
const folder = server.folder;

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page's notice, and whether it is the hint.
const notice = async (page) => textOf(await page.$('#notice'));
const hintShown = async (page) => /^Press and hold on the window to draw/.test(await notice(page));
// The Watch control; null while it is hidden (it is then out of the page's
// accessibility tree).
const watch = (page) => page.$(byRole('button', 'Watch'));
const watchShown = async (page) => {
  const control = await watch(page);
  return control !== null && await control.isVisible();
};
const clickWatch = async (page) => (await watch(page)).click();
const pressed = async (page) =>
  (await page.$('button.watch')).evaluate((e) => e.getAttribute('aria-pressed'));

// Lit pixels of the canvas until there are more than `count`.
function untilLit(page, count, what) {
  return until(async () => (await canvasPixels(page)).lit().count > count, what);
}

// The page's recording, as Save session gives it.
async function savedSession(browser, page, name) {
  const { bytes } = await browser.download(
      async () => (await page.$(byRole('button', 'Save session'))).click());
  const file = path.join(folder, name);
  writeFileSync(file, bytes);
  return file;
}

// The pointer lines of a recorded script: {what, x, y}.
function pointerLines(file) {
  return readFileSync(file, 'utf8').split('\n')
      .map((line) => line.match(/^(down|up|move) (\S+) (\S+)$/))
      .filter(Boolean)
      .map(([, what, x, y]) => ({ what, x: Number(x), y: Number(y) }));
}

// A stroke of one's own between window points, through pixels' centres,
// which the ghost never gives: it posts whole pixels. Each centre must be a
// whole CSS pixel, as it is where the page puts the canvas (at a whole or
// half pixel, one or two CSS pixels a window pixel): Firefox's driver
// rounds a point to one, and its own steps between points too, so the
// stroke takes its steps itself.
async function stroke(page, from, to, steps = 15) {
  const points = [];
  for (let i = 0; i <= steps; i++) {
    const [x, y] = [0, 1].map(
        (axis) => Math.round(from[axis] + (to[axis] - from[axis]) * i / steps));
    const point = await pagePoint(page, x, y);
    assert.ok(Number.isInteger(point.x) && Number.isInteger(point.y),
              `window pixel ${x}, ${y} is centred at ${point.x}, ${point.y} on the page`);
    points.push(point);
  }
  await page.mouse.move(points[0].x, points[0].y);
  await page.mouse.down();
  for (const point of points.slice(1)) await page.mouse.move(point.x, point.y);
  await page.mouse.up();
}
const ownPoint = ({ x, y }) => !Number.isInteger(x) && !Number.isInteger(y);
// The ghost draws inside the window, away from its edges: a point outside
// it (the person's pointer on its way to a button, at a whole CSS pixel as
// Firefox gives it) is never the ghost's.
const ghostPoint = (point) => !ownPoint(point) && point.x >= 0 && point.y >= 0 &&
    point.x < 320 && point.y < 200;

for (const engine of engines) describe(`[${engine}]`, () => {
  const named = (name) => inEngine(engine, name);

  describe('the hint', () => {
    test(named('shows on a fresh page and goes at the first press'), async () => {
      await withPage(engine, server.address, async (page) => {
        assert.ok(await hintShown(page));
        assert.match(await notice(page), /, or choose Watch to see it draw by itself\.$/);
        // Nothing draws until someone presses or asks for the demo.
        await pause(500);
        assert.ok((await canvasPixels(page)).allBlack());
        const point = await pagePoint(page, 160, 100);
        await page.mouse.move(point.x, point.y);
        assert.ok(await hintShown(page), 'a move is not a press');
        await page.mouse.down();
        await page.waitForFunction(() => document.getElementById('notice').textContent === '');
        await page.mouse.up();
        // It stays gone; Watch is still there.
        await pause(200);
        assert.equal(await notice(page), '');
        assert.ok(await watchShown(page));
      });
    });

    test(named('and Watch are not offered while a shared session plays, and are after a ' +
               'refused link'), async () => {
      const made = await runReplay(['--link', path.join(root, 'scripts/demo/burst.txt'),
                                    '--site', server.address]);
      assert.equal(made.status, 0, made.stderr);
      const cases = [
        { name: 'a good link', address: String(made.stdout).trim(),
          said: /^Playing the shared session/, offered: false },
        { name: 'a damaged link', address: server.address + '#v1.AAAA', said: /cannot be played/,
          offered: true },
      ];
      for (const { name, address, said, offered } of cases) {
        await withPage(engine, address, async (page) => {
          assert.match(await notice(page), said, name);
          assert.equal(await hintShown(page), false, name);
          assert.equal(await watchShown(page), offered, name);
          if (offered) {
            await clickWatch(page);
            await untilLit(page, 100, `the demo after ${name}`);
          } else {
            // Nor can the page start it: the session has the window to itself.
            assert.equal(await page.evaluate(() => smirrelProgram.smirrelDemo(true, 1)), false,
                         name);
          }
        });
      }
    });
  });

  describe('Watch', () => {
    test(named('is a toggle a keyboard reaches and a finger can press, and draws with no input'),
         async () => {
      await withPage(engine, server.address, async (page) => {
        const box = await (await watch(page)).boundingBox();
        assert.ok(box.width >= 44 && box.height >= 44, `${box.width} x ${box.height}`);
        assert.equal(await (await watch(page)).evaluate((e) => e.tagName), 'BUTTON');
        assert.equal(await pressed(page), 'false');
        let reached = false;
        for (let i = 0; i < 12 && !reached; i++) {
          await page.keyboard.press('Tab');
          reached = await (await watch(page)).evaluate((e) => e === document.activeElement);
        }
        assert.ok(reached, 'Tab never reaches Watch');
        await page.keyboard.press(' ');
        assert.equal(await pressed(page), 'true');
        // The ghost presses and drags by itself: more and more is lit.
        const counts = [];
        await until(async () => {
          counts.push((await canvasPixels(page)).lit().count);
          return Math.max(...counts) > 300;
        }, 'the demo drawing', 30000);
        assert.equal(counts[0] < 300, true, `lit before the demo drew: ${counts[0]}`);
        // Enter on the focused control stops it again.
        await page.keyboard.press('Enter');
        assert.equal(await pressed(page), 'false');
      }, { phone: true });
    });

    test(named('stops at a press on the canvas, and the person draws from then on; what the ' +
               'page said meanwhile goes with it'), async () => {
      await withPage(engine, server.address, async (page, browser) => {
        await clickWatch(page);
        assert.match(await notice(page), /^Smirrel draws by itself: press on the window to take/);
        await untilLit(page, 100, 'the demo drawing');
        // Saved while it draws: said, in the place of what Watch said.
        await savedSession(browser, page, `watched-${engine}.txt`);
        assert.match(await notice(page), /^The session is saved as a session file/);
        // Two strokes of one's own, the first one taking over: the file
        // saved no longer holds the session, and the ghost no longer draws.
        await stroke(page, [60, 150], [200, 60]);
        // The program says so as soon as its pilot has given the pointer
        // over, a moment after the press.
        await until(async () => await pressed(page) === 'false', 'Watch to show the takeover');
        assert.equal(await notice(page), '');
        await pause(1500);
        await stroke(page, [250, 140], [90, 50]);
        await pause(1500);

        // The recording holds the ghost's strokes, then only the person's:
        // the frames after the takeover carry what the ghost drew.
        const saved = await savedSession(browser, page, `taken-over-${engine}.txt`);
        const lines = pointerLines(saved);
        const first = lines.findIndex(ownPoint);
        assert.ok(first > 0 && lines.slice(0, first).some((l) => l.what === 'down'),
                  'the ghost pressed before the takeover');
        assert.equal(lines[first].what, 'down');
        assert.deepEqual(lines.slice(first).filter(ghostPoint), [],
                         'the ghost drew after the takeover');
        assert.equal(lines.slice(first).filter((l) => l.what === 'down').length, 2);

        // And it plays back to the frames the page showed.
        const verified = await runReplay(['--verify', saved], { keep: 0 });
        assert.equal(verified.status, 0, verified.stderr);
        assert.match(verified.stderr, /frame checks passed/);
      });
    });

    test(named('pressed again stops the demo, which starts afresh when pressed once more'),
         async () => {
      await withPage(engine, server.address, async (page, browser) => {
        await clickWatch(page);
        await untilLit(page, 100, 'the demo drawing');
        await clickWatch(page);
        assert.equal(await pressed(page), 'false');
        // Stopped: only one's own stroke follows, its hover move included
        // (the page's events reach the program in order, the stop first).
        await stroke(page, [40, 40], [280, 160]);
        await pause(1500);
        const lines = pointerLines(await savedSession(browser, page, `stopped-${engine}.txt`));
        const own = lines.slice(lines.findIndex(ownPoint));
        assert.ok(own.some((l) => l.what === 'down'));
        assert.deepEqual(own.filter(ghostPoint), [], 'the ghost drew after it stopped');

        await clickWatch(page);
        assert.equal(await pressed(page), 'true');
        await until(async () => {
          await pause(500);
          const again = pointerLines(await savedSession(browser, page, `again-${engine}.txt`));
          return again.slice(lines.length).some((l) => l.what === 'down' && !ownPoint(l));
        }, 'the second demo pressing', 30000);
      });
    });
  });
});
