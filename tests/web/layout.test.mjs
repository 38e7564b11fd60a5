// The page's layout: laid out whole before the program arrives, and never
// moved after: not when the program starts, not when a box opens (the clip
// box, the link to copy, a notice, the closing alert), each box whole on a
// desktop's screen and on a phone's, its controls reached by the keyboard
// and big enough for a finger; in every engine.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import {
  byRole, engines, inEngine, keepNotices, noticeOf, pagePoint, shown, startBrowser, startServer,
  until, untilRunning, watchedPage,
} from './support.mjs';

let server;
before(async () => {
  server = await startServer();
});
after(async () => {
  await server?.stop();
});

// What the page lays out, by name: each one's box on the page.
const kParts = {
  window: '.window', canvas: 'canvas', titleBar: '.title-bar', closeBox: '.close-box',
  share: '.share', tools: '.tools', watch: '.watch', makeClip: '.make-clip',
  notices: '#notices', notice: '#notice',
};

// The boxes of `kParts` in window.firstLayout as soon as the page is read,
// before the program has come, with whether it had; window.layoutNow() for
// them at any time; and (Chromium, which reports them) every layout shift in
// window.shifts. Before the page loads.
async function watchLayout(page) {
  await page.evaluateOnNewDocument((parts) => {
    window.layoutNow = () => {
      const boxes = {};
      for (const [name, selector] of Object.entries(parts)) {
        const box = document.querySelector(selector).getBoundingClientRect();
        boxes[name] = [box.left, box.top + scrollY, box.width, box.height].map(Math.round);
      }
      return boxes;
    };
    window.shifts = [];
    if (PerformanceObserver.supportedEntryTypes?.includes('layout-shift')) {
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.shifts.push(entry.value);
      }).observe({ type: 'layout-shift', buffered: true });
    }
    // As soon as the page is read and styled: before its own script runs.
    const measure = () => {
      window.firstLayout = { boxes: window.layoutNow(),
                             program: typeof createSmirrel !== 'undefined' };
    };
    document.addEventListener('readystatechange', () => {
      if (document.readyState !== 'interactive') return;
      const style = document.querySelector('link[rel="stylesheet"]');
      if (style.sheet) measure();
      else style.addEventListener('load', measure, { once: true });
    });
  }, kParts);
}

const layoutNow = (page) => page.evaluate(() => window.layoutNow());

// The box of `selector`: whole within the viewport, and its controls each
// at least `least` CSS px both ways.
async function expectOnScreen(page, selector, least) {
  const { box, viewport, small } = await page.$eval(selector, (element, least) => {
    const rect = element.getBoundingClientRect();
    const controls = [...element.querySelectorAll('button, select, input')]
        .filter((control) => control.checkVisibility());
    const small = controls.map((control) => {
      const r = control.getBoundingClientRect();
      return { what: control.id || control.textContent, width: r.width, height: r.height };
    }).filter((r) => r.width < least || r.height < least);
    return { box: [rect.left, rect.top, rect.right, rect.bottom],
             viewport: [innerWidth, innerHeight], small };
  }, least);
  const [left, top, right, bottom] = box;
  assert.ok(left >= 0 && top >= 0 && right <= viewport[0] && bottom <= viewport[1],
            `${selector} at ${box.map(Math.round)} is not whole in ${viewport}`);
  assert.deepEqual(small, [], `${selector}: controls smaller than ${least} px`);
}

// Tab from the first control of the open dialog `selector`: every control
// of it is reached in turn, and nothing else of the page. (Past its last
// one the browser's own controls come, where the page's keys no longer go.)
async function expectTabsThrough(page, selector) {
  const names = await page.$eval(selector, (dialog) =>
    [...dialog.querySelectorAll('button, select, input')]
        .filter((control) => control.checkVisibility() && !control.disabled)
        .map((control) => control.id || control.textContent));
  const reached = new Set();
  for (let i = 0; i < names.length; i++) {
    if (i > 0) await page.keyboard.press('Tab');
    const where = await page.evaluate((selector) => {
      const active = document.activeElement;
      return { inside: !!active.closest(selector), name: active.id || active.textContent };
    }, selector);
    assert.ok(where.inside, `Tab left ${selector} for ${where.name}`);
    reached.add(where.name);
  }
  for (const name of names) assert.ok(reached.has(name), `Tab never reaches ${name}`);
}

// The screens: a desktop's and a phone's (with a finger for a pointer).
const kScreens = [
  { name: 'at 1280 x 800', viewport: { width: 1280, height: 800 }, phone: false, least: 16 },
  { name: 'on a phone of 390 x 844', viewport: null, phone: true, least: 44 },
];

for (const engine of engines) describe(`[${engine}]`, () => {
  const named = (name) => inEngine(engine, name);

  for (const { name, viewport, phone, least } of kScreens) {
    test(named(`${name}, the window is laid out before the program comes, and nothing moves ` +
               'when it runs or when a box opens; each box is whole on the screen and its ' +
               'controls are reached by Tab'), async () => {
      const browser = await startBrowser(engine, { phone });
      try {
        const { page, problems } = await watchedPage(browser);
        if (viewport) await page.setViewport(viewport);
        await watchLayout(page);
        await keepNotices(page);
        // A browser that keeps the clipboard from pages: Share offers the
        // link in its box.
        await page.evaluateOnNewDocument(() => {
          if (navigator.clipboard)
            navigator.clipboard.writeText = () => Promise.reject(new Error('not allowed'));
        });
        await page.goto(server.address);
        await untilRunning(page);
        const first = await page.evaluate(() => window.firstLayout);
        assert.equal(first.program, false, 'the program was there before the page was laid out');
        const expectUnmoved = async (when) =>
          assert.deepEqual(await layoutNow(page), first.boxes, `moved ${when}`);
        await expectUnmoved('as the program started');

        // Drawing, and a notice.
        const at = await pagePoint(page, 160, 100);
        await page.mouse.move(at.x, at.y);
        await page.mouse.down();
        await page.mouse.up();
        await (await page.$(byRole('button', 'Save session'))).click();
        await until(async () => /^The session is saved/.test(await noticeOf(page)), 'the notice');
        await expectUnmoved('with a notice');

        // The clip box, opened from the keyboard.
        await page.focus('.make-clip');
        await page.keyboard.press('Enter');
        await shown(page, '#clip-box');
        await expectUnmoved('with the clip box open');
        await expectOnScreen(page, '#clip-box', least);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'clip-format');
        await expectTabsThrough(page, '#clip-box');
        await page.keyboard.press('Escape');
        await page.waitForSelector('#clip-box', { hidden: true });

        // The link to copy.
        await (await page.$(byRole('button', 'Share'))).click();
        await shown(page, '#link-box');
        await expectUnmoved('with the link to copy');
        await expectOnScreen(page, '#link-box', least);
        await expectTabsThrough(page, '#link-box');
        await page.keyboard.press('Escape');
        await page.waitForSelector('#link-box', { hidden: true });

        // The closing alert, and the end.
        await page.locator(byRole('button', 'Close')).click();
        await shown(page, byRole('dialog', 'Smirrel'));
        await expectOnScreen(page, '#alert', least);
        await page.keyboard.press('Enter');
        await shown(page, '#ended');
        await expectUnmoved('at the end');

        const shifts = await page.evaluate(() => window.shifts);
        assert.deepEqual(shifts.filter((value) => value > 0), [], 'layout shifts');
        assert.deepEqual(problems, []);
      } finally {
        await browser.stop();
      }
    });
  }
});
