// Sessions in the page: recorded as they are drawn, shared as a link that
// plays back the same frames in a fresh browser and in the native replay
// tool, saved as a file that plays when dropped or picked, and bad links
// refused in a sentence while the page still draws. The site is served as a
// plain static host serves it.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  canvasPixels, frameDifferences, nativeLastFrame, pagePoint, root, runReplay, site, startBrowser,
  startStaticServer, until, untilRunning, watchedPage,
} from './support.mjs';

let server;
const folder = mkdtempSync(path.join(tmpdir(), 'smirrel-sessions-'));

before(async () => {
  server = await startStaticServer(site);
});

after(() => {
  server?.stop();
  rmSync(folder, { recursive: true, force: true });
});

// Runs `body` with a fresh browser (a profile of its own), ended however it
// goes.
async function withBrowser(body, options) {
  const browser = await startBrowser(options);
  try {
    return await body(browser.context);
  } finally {
    await browser.stop();
  }
}

async function open(context, address) {
  const { page, problems } = await watchedPage(context);
  await page.goto(address);
  await untilRunning(page);
  return { page, problems };
}

// Presses, drags and a quick run of short presses (one in ten or so is a
// burst), in window pixels.
async function draw(page) {
  const at = (x, y) => pagePoint(page, x, y);
  for (const [from, to] of [[[60, 150], [200, 60]], [[250, 140], [90, 50]]]) {
    const start = await at(...from), end = await at(...to);
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(end.x, end.y, { steps: 20 });
    await page.mouse.up();
  }
  for (let i = 0; i < 12; i++) {
    const point = await at(40 + i * 20, 100 + (i % 3) * 20);
    await page.mouse.move(point.x, point.y);
    await page.mouse.down();
    await page.mouse.up();
  }
  await page.waitForTimeout(300);
}

const sessionText = (page) => page.locator('#session-text').textContent();
const checkText = (page) =>
  page.locator('#session-check').evaluate((e) => (e.hidden ? '' : e.textContent));

// Opens `address` (a link, or the page to drop a file on) and waits for the
// session to end; what the page said of it and the canvas at its end.
async function untilPlayed(page) {
  await page.locator('#session-end').waitFor({ state: 'visible', timeout: 60000 });
  return { said: await sessionText(page), check: await checkText(page),
           pixels: await canvasPixels(page) };
}

// Draws a burst in the running page and sees it on the canvas.
async function expectDrawing(page) {
  const point = await pagePoint(page, 160, 100);
  await page.mouse.move(point.x, point.y);
  await page.mouse.down();
  await until(async () => (await canvasPixels(page)).lit().count > 50, 'drawing after the refusal');
  await page.mouse.up();
}

describe('a session drawn in the page', () => {
  test('is shared as a link that plays its frames in a fresh browser and in the tool', async () => {
    const link = await withBrowser(async (context) => {
      await context.grantPermissions(['clipboard-read', 'clipboard-write']);
      const { page, problems } = await open(context, server.address);
      await draw(page);
      const share = page.getByRole('button', { name: 'Share' });
      assert.equal(await share.evaluate((e) => e.tagName), 'BUTTON');
      await share.click();
      const notice = page.locator('#notice');
      await notice.waitFor();
      assert.match(await notice.textContent(), /^The link to this session is copied to the clipboard/);
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      assert.ok(copied.startsWith(server.address + '#v1.'), copied.slice(0, 80));
      assert.deepEqual(problems, []);
      return copied;
    });

    await withBrowser(async (context) => {
      const { page, problems } = await open(context, link);
      assert.match(await sessionText(page), /^Playing a shared session/);
      // The viewer's pointer does not mix into the session.
      const point = await pagePoint(page, 20, 20);
      await page.mouse.move(point.x, point.y);
      await page.mouse.down();
      await page.mouse.move(point.x + 200, point.y + 200, { steps: 5 });
      await page.mouse.up();
      const played = await untilPlayed(page);
      assert.equal(played.said, 'The shared session has ended.');
      assert.equal(played.check, '');
      assert.deepEqual(frameDifferences(played.pixels, await nativeLastFrame(link)),
                       { count: 0, first: [] });
      assert.deepEqual(problems, []);
    });

    const verified = await runReplay(['--verify', link], { keep: 0 });
    assert.equal(verified.status, 0, verified.stderr);
    assert.match(verified.stderr, /frame checks passed/);
  });

  test('recorded on the desktop and made a link by the tool plays to its last frame', async () => {
    const recording = path.join(folder, 'desktop.txt');
    const recorded = await runReplay([path.join(root, 'scripts/demo/burst.txt')],
                                     { env: { SMIRREL_RECORD: recording }, keep: 0 });
    assert.equal(recorded.status, 0, recorded.stderr);
    const made = await runReplay(['--link', recording, '--site', server.address]);
    assert.equal(made.status, 0, made.stderr);
    const link = String(made.stdout).trim();
    assert.ok(link.startsWith(server.address + '#v1.'), link);

    // The same recording with its last frame check changed.
    const lines = readFileSync(recording, 'utf8').split('\n');
    const last = lines.findLastIndex((line) => line.startsWith('# shown '));
    lines[last] = '# shown 0123456789abcdef';
    const changed = path.join(folder, 'changed.txt');
    writeFileSync(changed, lines.join('\n'));
    const changedLink = await runReplay(['--link', changed, '--site', server.address]);
    assert.equal(changedLink.status, 0, changedLink.stderr);

    const expected = await nativeLastFrame(recording);
    await withBrowser(async (context) => {
      const { page, problems } = await open(context, link);
      const played = await untilPlayed(page);
      assert.equal(played.check, '');
      assert.deepEqual(frameDifferences(played.pixels, expected), { count: 0, first: [] });

      // Again, from its start, to the same frame; then a page to draw on.
      await page.getByRole('button', { name: 'Play it again' }).click();
      await until(async () => /^Playing/.test(await sessionText(page).catch(() => '')),
                  'the second playback');
      const again = await untilPlayed(page);
      assert.deepEqual(frameDifferences(again.pixels, expected), { count: 0, first: [] });
      await page.getByRole('button', { name: 'Draw your own' }).click();
      await page.waitForURL(server.address);
      await untilRunning(page);
      assert.ok(await page.locator('#session').isHidden());
      await expectDrawing(page);

      const { page: other } = await open(context, String(changedLink.stdout).trim());
      const checked = await untilPlayed(other);
      assert.match(checked.check, /^This browser drew a frame other than the one recorded \(the link:\d+: after frame \d+ .*\)\.$/);
      assert.deepEqual(problems, []);
    });
  });

  test('is saved as a script and a picture, and the saved script plays from a file', async () => {
    const saved = path.join(folder, 'saved.txt');
    await withBrowser(async (context) => {
      const { page, problems } = await open(context, server.address);
      await draw(page);
      const save = async (name) => {
        const download = page.waitForEvent('download');
        await page.getByRole('button', { name }).click();
        const file = await download;
        return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
      };
      const script = await save('Save session');
      assert.match(script.name, /^smirrel-session-.*\.txt$/);
      assert.ok(String(script.bytes).startsWith('# A session of'));
      writeFileSync(saved, script.bytes);
      const picture = await save('Save picture');
      assert.match(picture.name, /\.png$/);
      // The PNG signature, then the header: 321 x 200, the window's content.
      assert.equal(picture.bytes.subarray(0, 8).toString('hex'), '89504e470d0a1a0a');
      assert.deepEqual([picture.bytes.readUInt32BE(16), picture.bytes.readUInt32BE(20)], [321, 200]);
      assert.deepEqual(problems, []);
    });
    const expected = await nativeLastFrame(saved);

    const ways = [
      { name: 'dropped on the page', give: async (page, bytes) => {
        const transfer = await page.evaluateHandle((data) => {
          const dt = new DataTransfer();
          dt.items.add(new File([new Uint8Array(data)], 'saved.txt', { type: 'text/plain' }));
          return dt;
        }, Array.from(bytes));
        await page.dispatchEvent('#desktop', 'drop', { dataTransfer: transfer });
      } },
      { name: 'chosen with the file picker', give: async (page) => {
        const chooser = page.waitForEvent('filechooser');
        await page.getByRole('button', { name: 'Play a file…' }).click();
        await (await chooser).setFiles(saved);
      } },
    ];
    for (const way of ways) {
      await withBrowser(async (context) => {
        const { page, problems } = await open(context, server.address);
        await way.give(page, readFileSync(saved));
        await page.waitForURL(server.address);
        const played = await untilPlayed(page);
        assert.equal(played.check, '', way.name);
        assert.deepEqual(frameDifferences(played.pixels, expected), { count: 0, first: [] },
                         way.name);
        assert.deepEqual(problems, [], way.name);
      });
    }
  });
});

// A link by the format's own description: a body of `frames` steps of
// 10,000,000 frames each, which expand past the most a session may have.
function framesBomb(steps) {
  const bits = [];
  const golomb = (value) => {
    const x = BigInt(value) + 1n;
    const width = x.toString(2).length - 1;
    for (let i = 0; i < width; i++) bits.push(0);
    for (const digit of x.toString(2)) bits.push(Number(digit));
  };
  const double = (value) => {
    const view = new DataView(new ArrayBuffer(8));
    view.setFloat64(0, value, true);
    for (let i = 0; i < 64; i++) bits.push((view.getUint8(i >> 3) >> (i & 7)) & 1);
  };
  golomb(steps);
  for (const value of [0, 1, 0, 1]) double(value);
  for (let i = 0; i < steps; i++) {
    bits.push(1, 0);  // frames
    if (i === 0) {
      bits.push(0);
      golomb(10_000_000);
    } else {
      bits.push(1);  // as the last count
    }
  }
  const body = new Uint8Array((bits.length + 7) >> 3);
  bits.forEach((bit, i) => { body[i >> 3] |= bit << (i & 7); });
  let crc = 0xffffffff;
  for (const byte of body) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = crc & 1 ? 0xedb88320 ^ (crc >>> 1) : crc >>> 1;
  }
  crc = ~crc >>> 0;
  const head = [];
  for (let n = body.length; ; n >>= 7) {
    head.push((n & 0x7f) | (n >= 0x80 ? 0x80 : 0));
    if (n < 0x80) break;
  }
  const payload = Buffer.concat([Buffer.from(head), Buffer.from([crc, crc >>> 8, crc >>> 16, crc >>> 24]),
                                 Buffer.from(body)]);
  return 'v1.' + payload.toString('base64url');
}

describe('a session past what the page keeps', () => {
  test('stops its recording with a line that says so, and what is kept still plays', async () => {
    // 620,000 releases between two frames: the file is under the page's
    // limit, and its recording, which writes each with its point
    // ("up 1 1"), runs past it.
    const big = path.join(folder, 'big.txt');
    writeFileSync(big, 'frames 1\nmove 1 1\n' + 'up\n'.repeat(620_000) + 'frames 3\n');
    await withBrowser(async (context) => {
      const { page, problems } = await open(context, server.address);
      const chooser = page.waitForEvent('filechooser');
      await page.getByRole('button', { name: 'Play a file…' }).click();
      await (await chooser).setFiles(big);
      await untilPlayed(page);
      await page.locator('#notice').waitFor();
      assert.match(await page.locator('#notice').textContent(), /grown past what the page keeps/);
      const download = page.waitForEvent('download');
      await page.getByRole('button', { name: 'Save session' }).click();
      const kept = readFileSync(await (await download).path(), 'latin1');
      assert.ok(kept.length <= 4 << 20, `${kept.length} bytes kept`);
      assert.ok(kept.endsWith('\n# recording stopped here: the page keeps at most 4 MiB of a session\n'));
      const saved = path.join(folder, 'kept.txt');
      writeFileSync(saved, kept, 'latin1');
      const replayed = await runReplay([saved], { keep: 0 });
      assert.equal(replayed.status, 0, replayed.stderr);
      assert.deepEqual(problems, []);
    });
  });
});

describe('a damaged link', () => {
  test('is refused in one sentence, and the page still draws', async () => {
    const made = await runReplay(['--link', path.join(root, 'scripts/demo/burst.txt'), '--site',
                                  server.address]);
    assert.equal(made.status, 0, made.stderr);
    const good = String(made.stdout).trim().split('#')[1];
    const middle = good.length >> 1;
    const flipped = good.slice(0, middle) + (good[middle] === 'A' ? 'B' : 'A') +
        good.slice(middle + 1);
    const cases = [
      { name: 'cut after its mark', fragment: good.slice(0, 3) },
      { name: 'cut after a few characters', fragment: good.slice(0, 9) },
      { name: 'cut in the middle', fragment: good.slice(0, middle) },
      { name: 'cut by one character', fragment: good.slice(0, -1) },
      { name: 'a flipped character', fragment: flipped },
      { name: 'an unknown version', fragment: 'v2.' + good.slice(3) },
      { name: 'a bomb of frames', fragment: framesBomb(11) },
      { name: 'an empty fragment', fragment: '' },
      { name: 'not base64', fragment: 'v1.' + good.slice(3, 12) + '*<b>x</b>' },
    ];
    await withBrowser(async (context) => {
      for (const { name, fragment } of cases) {
        const { page, problems } = await open(context, server.address + '#' + fragment);
        const said = await until(async () => {
          const text = await sessionText(page);
          return /cannot be played/.test(text) && text;
        }, `the sentence for ${name}`);
        assert.match(said, /^This link cannot be played: [^\n]+\.$/, name);
        // As text: nothing a link holds becomes markup.
        assert.equal(await page.locator('#session b').count(), 0, name);
        assert.ok(await page.locator('#session-end').isHidden(), name);
        await expectDrawing(page);
        assert.deepEqual(problems, [], name);
        await page.close();
      }
    });
  });
});

describe('a bad script file', () => {
  test('is refused with the reader\'s reason, and the page still draws', async () => {
    const cases = [
      { name: 'bad.txt', bytes: Buffer.from('move 10 10\nframes 5\njump 3 4\n'),
        reason: /^This file cannot be played: bad\.txt:3: .*'jump'.*\.$/ },
      { name: '<i>binary</i>.png', bytes: Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 0xff]),
        reason: /^This file cannot be played: <i>binary<\/i>\.png:1: .+\.$/ },
    ];
    await withBrowser(async (context) => {
      for (const { name, bytes, reason } of cases) {
        const { page, problems } = await open(context, server.address);
        const transfer = await page.evaluateHandle(([data, fileName]) => {
          const dt = new DataTransfer();
          dt.items.add(new File([new Uint8Array(data)], fileName));
          return dt;
        }, [Array.from(bytes), name]);
        await page.dispatchEvent('#desktop', 'drop', { dataTransfer: transfer });
        const said = await until(async () => {
          const text = await sessionText(page).catch(() => '');
          return /cannot be played/.test(text) && text;
        }, `the sentence for ${name}`);
        assert.match(said, reason);
        assert.equal(await page.locator('#session i').count(), 0, name);
        await expectDrawing(page);
        assert.deepEqual(problems, [], name);
        await page.close();
      }
    });
  });
});

describe('the controls', () => {
  test('are buttons that a keyboard reaches and a finger can press on a phone', async () => {
    await withBrowser(async (context) => {
      const { page, problems } = await open(context, server.address);
      const names = ['Close', 'Share', 'Save session', 'Save picture', 'Play a file…'];
      for (const name of names) {
        const control = page.getByRole('button', { name, exact: true });
        const box = await control.boundingBox();
        assert.ok(box.width >= 44 && box.height >= 44, `${name}: ${box.width} x ${box.height}`);
      }
      // Tab goes through them all.
      const reached = new Set();
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press('Tab');
        reached.add(await page.evaluate(() => document.activeElement.getAttribute('aria-label') ||
                                              document.activeElement.textContent));
      }
      for (const name of names) assert.ok(reached.has(name), `Tab never reaches ${name}`);
      assert.deepEqual(problems, []);
    }, { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  });
});
