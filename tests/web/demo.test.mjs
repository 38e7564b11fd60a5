// The page's demo: the hint until the first press, the Watch control that
// lets the ghost pointer draw by itself, and a press on the canvas that
// takes over from it. The site is served as a plain static host serves it.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  canvasPixels, pagePoint, root, runReplay, site, startBrowser, startStaticServer, until,
  untilRunning, watchedPage,
} from './support.mjs';

let server;
const folder = mkdtempSync(path.join(tmpdir(), 'smirrel-demo-'));

before(async () => {
  server = await startStaticServer(site);
});

after(() => {
  server?.stop();
  rmSync(folder, { recursive: true, force: true });
});

async function withPage(address, body, options) {
  const browser = await startBrowser(options);
  try {
    const { page, problems } = await watchedPage(browser.context);
    await page.goto(address);
    await untilRunning(page);
    await body(page);
    assert.deepEqual(problems, []);
  } finally {
    await browser.stop();
  }
}

const hint = (page) => page.locator('#hint');
const watch = (page) => page.getByRole('button', { name: 'Watch', exact: true });
const pressed = (page) => watch(page).getAttribute('aria-pressed');

// Lit pixels of the canvas until there are more than `count`.
function untilLit(page, count, what) {
  return until(async () => (await canvasPixels(page)).lit().count > count, what);
}

// The page's recording, as Save session gives it.
async function savedSession(page, name) {
  const download = page.waitForEvent('download');
  await page.getByRole('button', { name: 'Save session' }).click();
  const file = path.join(folder, name);
  writeFileSync(file, readFileSync(await (await download).path()));
  return file;
}

// The pointer lines of a recorded script: {what, x, y}.
function pointerLines(file) {
  return readFileSync(file, 'utf8').split('\n')
      .map((line) => line.match(/^(down|up|move) (\S+) (\S+)$/))
      .filter(Boolean)
      .map(([, what, x, y]) => ({ what, x: Number(x), y: Number(y) }));
}

// A stroke of one's own between window points that the ghost never gives:
// it posts whole pixels, and these are the pixels' centres.
async function stroke(page, from, to) {
  const start = await pagePoint(page, ...from), end = await pagePoint(page, ...to);
  await page.mouse.move(start.x, start.y);
  await page.mouse.down();
  await page.mouse.move(end.x, end.y, { steps: 15 });
  await page.mouse.up();
}
const ownPoint = ({ x, y }) => !Number.isInteger(x) && !Number.isInteger(y);

describe('the hint', () => {
  test('shows on a fresh page and goes at the first press', async () => {
    await withPage(server.address, async (page) => {
      assert.ok(await hint(page).isVisible());
      assert.match(await hint(page).textContent(), /^Press and hold on the window to draw/);
      // Nothing draws until someone presses or asks for the demo.
      await page.waitForTimeout(500);
      assert.ok((await canvasPixels(page)).allBlack());
      const point = await pagePoint(page, 160, 100);
      await page.mouse.move(point.x, point.y);
      assert.ok(await hint(page).isVisible(), 'a move is not a press');
      await page.mouse.down();
      await hint(page).waitFor({ state: 'hidden' });
      await page.mouse.up();
      // It stays gone; Watch is still there.
      await page.waitForTimeout(200);
      assert.ok(await hint(page).isHidden());
      assert.ok(await watch(page).isVisible());
    });
  });

  test('and Watch are not offered while a shared session plays, and are after a refused link',
       async () => {
    const made = await runReplay(['--link', path.join(root, 'scripts/demo/burst.txt'), '--site',
                                  server.address]);
    assert.equal(made.status, 0, made.stderr);
    const cases = [
      { name: 'a good link', address: String(made.stdout).trim(), said: /^Playing a shared session/,
        offered: false },
      { name: 'a damaged link', address: server.address + '#v1.AAAA', said: /cannot be played/,
        offered: true },
    ];
    for (const { name, address, said, offered } of cases) {
      await withPage(address, async (page) => {
        assert.match(await page.locator('#session-text').textContent(), said, name);
        assert.equal(await hint(page).isVisible(), offered, name);
        assert.equal(await watch(page).isVisible(), offered, name);
        if (offered) {
          await watch(page).click();
          await untilLit(page, 100, `the demo after ${name}`);
        } else {
          // Nor can the page start it: the session has the window to itself.
          assert.equal(await page.evaluate(() => Module.smirrelDemo(true, 1)), false, name);
        }
      });
    }
  });
});

describe('Watch', () => {
  test('is a toggle a keyboard reaches and a finger can press, and draws with no input',
       async () => {
    await withPage(server.address, async (page) => {
      const box = await watch(page).boundingBox();
      assert.ok(box.width >= 44 && box.height >= 44, `${box.width} x ${box.height}`);
      assert.equal(await watch(page).evaluate((e) => e.tagName), 'BUTTON');
      assert.equal(await pressed(page), 'false');
      let reached = false;
      for (let i = 0; i < 12 && !reached; i++) {
        await page.keyboard.press('Tab');
        reached = await watch(page).evaluate((e) => e === document.activeElement);
      }
      assert.ok(reached, 'Tab never reaches Watch');
      await page.keyboard.press('Space');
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
    }, { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  });

  test('stops at a press on the canvas, and the person draws from then on', async () => {
    await withPage(server.address, async (page) => {
      await watch(page).click();
      await untilLit(page, 100, 'the demo drawing');
      // Two strokes of one's own, the first one taking over.
      await stroke(page, [60, 150], [200, 60]);
      assert.equal(await pressed(page), 'false');
      assert.ok(await hint(page).isHidden());
      await page.waitForTimeout(1500);
      await stroke(page, [250, 140], [90, 50]);
      await page.waitForTimeout(1500);

      // The recording holds the ghost's strokes, then only the person's:
      // the frames after the takeover carry what the ghost drew.
      const saved = await savedSession(page, 'taken-over.txt');
      const lines = pointerLines(saved);
      const first = lines.findIndex(ownPoint);
      assert.ok(first > 0 && lines.slice(0, first).some((l) => l.what === 'down'),
                'the ghost pressed before the takeover');
      assert.equal(lines[first].what, 'down');
      assert.deepEqual(lines.slice(first).filter((l) => !ownPoint(l)), [],
                       'the ghost drew after the takeover');
      assert.equal(lines.slice(first).filter((l) => l.what === 'down').length, 2);

      // And it plays back to the frames the page showed.
      const verified = await runReplay(['--verify', saved], { keep: 0 });
      assert.equal(verified.status, 0, verified.stderr);
      assert.match(verified.stderr, /frame checks passed/);
    });
  });

  test('pressed again stops the demo, which starts afresh when pressed once more',
       async () => {
    await withPage(server.address, async (page) => {
      await watch(page).click();
      await untilLit(page, 100, 'the demo drawing');
      await watch(page).click();
      assert.equal(await pressed(page), 'false');
      // Stopped: only one's own stroke follows, its hover move included (the
      // page's events reach the program in order, the stop first).
      await stroke(page, [40, 40], [280, 160]);
      await page.waitForTimeout(1500);
      const lines = pointerLines(await savedSession(page, 'stopped.txt'));
      const own = lines.slice(lines.findIndex(ownPoint));
      assert.ok(own.some((l) => l.what === 'down'));
      assert.deepEqual(own.filter((l) => !ownPoint(l)), [], 'the ghost drew after it stopped');

      await watch(page).click();
      assert.equal(await pressed(page), 'true');
      await until(async () => {
        await page.waitForTimeout(500);
        const again = pointerLines(await savedSession(page, 'again.txt'));
        return again.slice(lines.length).some((l) => l.what === 'down' && !ownPoint(l));
      }, 'the second demo pressing', 30000);
    });
  });
});
