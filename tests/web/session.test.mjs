// Sessions in the page: recorded as they are drawn, shared as a link that
// plays back the same frames in a fresh browser of every engine and in the
// native replay tool, saved as a file that plays when dropped or picked,
// and bad links refused in a sentence while the page still draws. The site
// is served as a plain static host serves it.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import {
  byRole, canvasPixels, countOf, decodePng, engines, frameDifferences, inEngine, keepNotices,
  nativeLastFrame, noticeOf, noticesSaid, pagePoint, root, runReplay, servedSite, shown, textOf,
  until, untilInPage, untilLoadedBy, untilRunning, watchedPage, withBrowser,
} from './support.mjs';

const server = servedSite('sessions');
const folder = server.folder;

async function open(browser, address) {
  const { page, problems } = await watchedPage(browser);
  await keepNotices(page);
  await page.goto(address);
  await untilRunning(page);
  return { page, problems };
}

// Clicks the button `name`, which loads the page afresh at its own address,
// without a link; once the program runs in the new page.
async function clickToLoad(page, name) {
  const button = await shown(page, byRole('button', name));
  await untilLoadedBy(page, () => button.click());
  assert.equal(page.url(), server.address);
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
  await new Promise((resolve) => setTimeout(resolve, 300));
}

const sessionText = (page) => noticeOf(page);
const checkText = async (page) =>
  (await page.$('#session-check')).evaluate((e) => (e.hidden ? '' : e.textContent));

// Waits for the session that `page` plays to end; what the page said of it
// and the canvas at its end.
async function untilPlayed(page) {
  await untilInPage(
      page, () => /(has ended|is stopped)\.$/.test(document.getElementById('notice').textContent),
      'the session to end', { timeout: 60000 });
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

// Opens each case's `address` in one fresh browser of `engine`, gives it
// the session (`give`, if any), and expects its one sentence of refusal,
// matching `reason` (and equal to `said`, if given): as text (nothing
// matches `markup`), with no choices
// for the end of a session, and a page that still draws.
function expectRefused(engine, cases) {
  return withBrowser(engine, async (browser) => {
    for (const { name, address, give, reason, said: expected, markup } of cases) {
      const { page, problems } = await open(browser, address);
      if (give) await give(page);
      const said = await until(async () => {
        const text = await sessionText(page).catch(() => '');
        return /cannot be played/.test(text) && text;
      }, `the sentence for ${name}`);
      assert.match(said, reason, name);
      if (expected) assert.equal(said, expected, name);
      assert.equal(await countOf(page, markup), 0, name);
      assert.ok(await (await page.$('#session-choices')).isHidden(), name);
      await expectDrawing(page);
      assert.deepEqual(problems, [], name);
      await page.close();
    }
  });
}

// Draws a session in a fresh browser of `engine` and shares it: its link,
// as the page copied it to the clipboard.
function drawAndShare(engine) {
  return withBrowser(engine, async (browser) => {
    const { page, problems } = await open(browser, server.address);
    await draw(page);
    const share = await page.$(byRole('button', 'Share'));
    assert.equal(await share.evaluate((e) => e.tagName), 'BUTTON');
    await share.click();
    await page.waitForFunction(() => /^The link to this session is copied to the clipboard/
        .test(document.getElementById('notice').textContent), { polling: 100 });
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.ok(copied.startsWith(server.address + '#v1.'), copied.slice(0, 80));
    assert.deepEqual(problems, []);
    return copied;
  }, { clipboard: new URL(server.address).origin });
}

// Plays `link` in a fresh browser of `engine` to its end, whose canvas must
// be `expected` (the replay tool's last frame) byte for byte.
function expectPlays(engine, link, expected, { viewerPresses = false } = {}) {
  return withBrowser(engine, async (browser) => {
    const { page, problems } = await open(browser, link);
    assert.match(await sessionText(page), /^Playing the shared session: the pointer draws/);
    if (viewerPresses) {
      // The viewer's pointer does not mix into the session.
      const point = await pagePoint(page, 20, 20);
      await page.mouse.move(point.x, point.y);
      await page.mouse.down();
      await page.mouse.move(point.x + 200, point.y + 200, { steps: 5 });
      await page.mouse.up();
    }
    const played = await untilPlayed(page);
    assert.equal(played.said, 'The shared session has ended.');
    assert.equal(played.check, '');
    assert.deepEqual(frameDifferences(played.pixels, expected), { count: 0, first: [] });
    assert.deepEqual(problems, []);
  });
}

// The demo burst recorded as the desktop records it, its link made by the
// tool, the same link with its last or its first frame check changed, and
// the tool's last frame; made once, for every engine's tests.
let desktop = null;
async function desktopSession() {
  if (desktop) return desktop;
  const recording = path.join(folder, 'desktop.txt');
  const recorded = await runReplay([path.join(root, 'scripts/demo/burst.txt')],
                                   { env: { SMIRREL_RECORD: recording }, keep: 0 });
  assert.equal(recorded.status, 0, recorded.stderr);
  const made = await runReplay(['--link', recording, '--site', server.address]);
  assert.equal(made.status, 0, made.stderr);
  const link = String(made.stdout).trim();
  assert.ok(link.startsWith(server.address + '#v1.'), link);

  // The recording with one frame check changed: the last, or the first
  // (then the frames after it match again), and the frame it follows.
  const lines = readFileSync(recording, 'utf8').split('\n');
  const changedAt = async (index, name) => {
    const changed = lines.slice();
    changed[index] = '# shown 0123456789abcdef';
    writeFileSync(path.join(folder, name), changed.join('\n'));
    const made = await runReplay(['--link', path.join(folder, name), '--site', server.address]);
    assert.equal(made.status, 0, made.stderr);
    const frame = lines.slice(0, index).filter((line) => line.startsWith('frames '))
      .reduce((sum, line) => sum + Number(line.slice(7)), 0);
    return { link: String(made.stdout).trim(), frame };
  };
  const checks = lines.flatMap((line, i) => (line.startsWith('# shown ') ? [i] : []));
  assert.ok(checks.length >= 2, 'the recording holds checks');

  desktop = { link, changed: await changedAt(checks.at(-1), 'changed.txt'),
              changedFirst: await changedAt(checks[0], 'changed-first.txt'),
              expected: await nativeLastFrame(recording) };
  return desktop;
}

// Drops a file named `name` holding `bytes` (of MIME type `type`) on the
// page, as a file dragged from the desktop is dropped.
function dropFile(page, name, bytes, type = '') {
  return page.evaluate(([data, fileName, fileType]) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], fileName, { type: fileType }));
    document.getElementById('desktop').dispatchEvent(new DragEvent('drop', {
      dataTransfer: transfer, bubbles: true, cancelable: true, composed: true,
    }));
  }, [Array.from(bytes), name, type]);
}

// Picks `file` in the chooser that "Play a file…" opens.
async function chooseFile(page, file) {
  const [chooser] = await Promise.all([
    page.waitForFileChooser(),
    (await page.$(byRole('button', 'Play a file…'))).click(),
  ]);
  await chooser.accept([file]);
}

// Every engine plays what every engine draws, to the frame the native tool
// ends on.
describe('a session across engines', () => {
  for (const drawnIn of engines) {
    test(inEngine(drawnIn, 'a session drawn here is shared as a link that plays its frames ' +
                           'in every engine and in the tool'), async (t) => {
      const link = await drawAndShare(drawnIn);
      const expected = await nativeLastFrame(link);
      for (const playedIn of engines) {
        await t.test(`drawn in ${drawnIn}, played in ${playedIn}`,
                     () => expectPlays(playedIn, link, expected, { viewerPresses: true }));
      }
      const verified = await runReplay(['--verify', link], { keep: 0 });
      assert.equal(verified.status, 0, verified.stderr);
      assert.match(verified.stderr, /frame checks passed/);
    });
  }

  test('recorded on the desktop and made a link by the tool plays to its last frame in every ' +
       'engine', async (t) => {
    const { link, expected } = await desktopSession();
    for (const playedIn of engines)
      await t.test(inEngine(playedIn, 'played'), () => expectPlays(playedIn, link, expected));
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

for (const engine of engines) describe(`[${engine}]`, () => {
  const named = (name) => inEngine(engine, name);

  describe('a session drawn in the page', () => {
    test(named('where the clipboard is denied, Share says so in one sentence and offers the link'),
         async (t) => {
      await withBrowser(engine, async (browser) => {
        if (!await browser.denyClipboard(new URL(server.address).origin)) {
          t.skip(`${engine} has no setting that denies a page the clipboard`);
          return;
        }
        const { page, problems } = await open(browser, server.address);
        await draw(page);
        await (await page.$(byRole('button', 'Share'))).click();
        // A box over the page that says why, with the link selected in it
        // for the visitor to copy, whole.
        const box = await shown(page, byRole('dialog'));
        const said = await textOf(await box.$('p'));
        assert.match(said, /^This browser does not let the page copy to the clipboard/);
        assert.equal(said.match(/[.!?](\s|$)/g).length, 1, `not one sentence: ${said}`);
        const offered = await box.$(byRole('textbox', "The session's link:"));
        assert.ok(offered && await offered.isVisible(), 'no link to copy');
        const { link, selected } = await offered.evaluate((e) => ({
          link: e.value, selected: document.activeElement === e && e.selectionStart === 0 &&
                                   e.selectionEnd === e.value.length,
        }));
        assert.ok(selected, 'the link is not selected');
        assert.ok(link.startsWith(server.address + '#v1.'), link.slice(0, 80));
        const verified = await runReplay(['--verify', link], { keep: 0 });
        assert.equal(verified.status, 0, verified.stderr);
        // Closed, it gives the page back to the keyboard.
        await (await box.$(byRole('button', 'Close'))).click();
        await page.waitForSelector('#link-box', { hidden: true });
        assert.deepEqual(problems, []);
      });
    });

    test(named('a link plays again to the same frame, "Draw your own" leaves it, and a changed ' +
               'frame check is said in a sentence'), async () => {
      const { link, changed, changedFirst, expected } = await desktopSession();
      await withBrowser(engine, async (browser) => {
        const { page, problems } = await open(browser, link);
        const played = await untilPlayed(page);
        assert.equal(played.check, '');
        assert.deepEqual(frameDifferences(played.pixels, expected), { count: 0, first: [] });

        // Save picture gives the file of the last frame that the tool's
        // --png gives, byte for byte.
        const picture = await browser.download(
            async () => (await page.$(byRole('button', 'Save picture'))).click());
        const toolPng = path.join(folder, `last-${engine}.png`);
        const made = await runReplay(['--png', toolPng, link], { keep: 0 });
        assert.equal(made.status, 0, made.stderr);
        const [ours, tools] = [Buffer.from(picture.bytes), readFileSync(toolPng)];
        if (!ours.equals(tools)) {
          const [seen, written] = [ours, tools].map(decodePng);
          const same = seen.width === written.width && seen.height === written.height &&
                       seen.rgb.equals(written.rgb);
          assert.fail(`the page's PNG (${ours.length} bytes, ${seen.width} x ${seen.height}) is ` +
                      `not the tool's (${tools.length} bytes, ${written.width} x ` +
                      `${written.height}); the pixels are ${same ? '' : 'not '}the same`);
        }

        // Again, from its start, to the same frame; then a page to draw on.
        await (await page.$(byRole('button', 'Play it again'))).click();
        await until(async () => /^Playing/.test(await sessionText(page).catch(() => '')),
                    'the second playback');
        const again = await untilPlayed(page);
        assert.deepEqual(frameDifferences(again.pixels, expected), { count: 0, first: [] });
        await clickToLoad(page, 'Draw your own');
        assert.ok(await (await page.$('#session-choices')).isHidden());
        assert.match(await sessionText(page), /^Press and hold on the window to draw/);
        await expectDrawing(page);

        // A check changed anywhere is said, the first that fails; the
        // frames go on to the end.
        for (const { link: changedLink, frame } of [changed, changedFirst]) {
          const { page: other } = await open(browser, changedLink);
          const checked = await untilPlayed(other);
          assert.match(checked.check, new RegExp('^This browser drew a frame other than the ' +
                                                 'one recorded \\(the link:\\d+: after frame ' +
                                                 `${frame} .*\\)\\.$`));
          assert.deepEqual(frameDifferences(checked.pixels, expected), { count: 0, first: [] });
          await other.close();
        }
        assert.deepEqual(problems, []);
      });
    });

    test(named('is saved as a session file and a picture, and the saved file plays'),
         async () => {
      const saved = path.join(folder, `saved-${engine}.smirrel`);
      await withBrowser(engine, async (browser) => {
        const { page, problems } = await open(browser, server.address);
        await draw(page);
        const save = (name) =>
          browser.download(async () => (await page.$(byRole('button', name))).click());
        const script = await save('Save session');
        assert.match(script.name, /^smirrel-session-\d{8}-\d{6}\.smirrel$/);
        assert.ok(String(script.bytes).startsWith('# A session of'));
        writeFileSync(saved, script.bytes);
        const picture = await save('Save picture');
        assert.match(picture.name, /\.png$/);
        // The frame, 320 x 200, as the replay tool's PNG is: not the window's
        // last column, which is the view's colour.
        const { width, height } = decodePng(picture.bytes);
        assert.deepEqual([width, height], [320, 200]);
        assert.deepEqual(problems, []);
      });
      const expected = await nativeLastFrame(saved);

      const ways = [
        { name: 'dropped on the page', file: 'saved.smirrel',
          give: (page, bytes) =>
            dropFile(page, 'saved.smirrel', bytes, 'application/x-smirrel-session') },
        { name: 'chosen with the file picker', file: path.basename(saved),
          give: (page) => chooseFile(page, saved) },
      ];
      for (const way of ways) {
        await withBrowser(engine, async (browser) => {
          const { page, problems } = await open(browser, server.address);
          // The page keeps the file and loads itself afresh to play it.
          await untilLoadedBy(page, () => way.give(page, readFileSync(saved)));
          assert.equal(page.url(), server.address);
          const played = await untilPlayed(page);
          assert.equal(played.check, '', way.name);
          // Said as what it is: the file, by its name.
          assert.equal(played.said, `The session in ${way.file} has ended.`, way.name);
          assert.ok((await noticesSaid(page)).includes(
              `Playing the session in ${way.file}: the pointer draws nothing until it ends.`),
                    way.name);
          assert.deepEqual(frameDifferences(played.pixels, expected), { count: 0, first: [] },
                           way.name);
          assert.deepEqual(problems, [], way.name);
        });
      }
    });
  });

  describe('a session file the installed page is opened with', () => {
    // The browser hands the page the files it opens through its launch
    // queue (the manifest's file_handlers). Chromium has the queue, but
    // opens no app here: the test catches the page's consumer as it is
    // handed to the real queue, and gives it what a launch gives, a
    // handle of a real file (in the page's own file system).
    test(named('plays from the launch queue where the engine has one'), async () => {
      const file = path.join(root, 'tests/golden/v1/recording.smirrel');
      await withBrowser(engine, async (browser) => {
        const { page, problems } = await watchedPage(browser);
        await page.evaluateOnNewDocument(() => {
          if (typeof LaunchQueue != 'function') return;
          const native = LaunchQueue.prototype.setConsumer;
          LaunchQueue.prototype.setConsumer = function(consumer) {
            window.smirrelTestLaunch = consumer;
            return native.call(this, consumer);
          };
        });
        await page.goto(server.address);
        await untilRunning(page);
        const queue = await page.evaluate(() => 'launchQueue' in window);
        if (engine === 'chromium') assert.ok(queue, 'Chromium has a launch queue');
        if (!queue) {
          // Nothing changes where there is none: the page draws.
          await expectDrawing(page);
          assert.deepEqual(problems, []);
          return;
        }
        const reloaded = page.waitForNavigation();
        await page.evaluate(async (text) => {
          const files = await navigator.storage.getDirectory();
          const handle = await files.getFileHandle('opened.smirrel', { create: true });
          const writable = await handle.createWritable();
          await writable.write(text);
          await writable.close();
          window.smirrelTestLaunch({ files: [handle], targetURL: location.href });
        }, readFileSync(file, 'latin1'));
        await reloaded;
        const played = await untilPlayed(page);
        assert.equal(played.check, '');
        assert.deepEqual(frameDifferences(played.pixels, await nativeLastFrame(file)),
                         { count: 0, first: [] });
        assert.deepEqual(problems, []);
      });
    });
  });

  describe('a damaged link', () => {
    test(named('is refused in one sentence, and the page still draws'), async () => {
      const made = await runReplay(['--link', path.join(root, 'scripts/demo/burst.txt'), '--site',
                                    server.address]);
      assert.equal(made.status, 0, made.stderr);
      const good = String(made.stdout).trim().split('#')[1];
      const middle = good.length >> 1;
      const changedAt = (at) => good.slice(0, at) + (good[at] === 'A' ? 'B' : 'A') +
          good.slice(at + 1);
      // Whichever character was changed, the same words.
      const kDamaged = 'This link cannot be played: it is damaged or was changed: its checksum ' +
          'does not match.';
      const cases = [
        { name: 'cut after its mark', fragment: good.slice(0, 3) },
        { name: 'cut after a few characters', fragment: good.slice(0, 9) },
        { name: 'cut in the middle', fragment: good.slice(0, middle) },
        { name: 'cut by one character', fragment: good.slice(0, -1) },
        { name: 'a changed character in the middle', fragment: changedAt(middle),
          said: kDamaged },
        { name: 'its first character changed', fragment: changedAt(3), said: kDamaged },
        { name: 'its last character changed', fragment: changedAt(good.length - 1),
          said: kDamaged },
        { name: 'an unknown version', fragment: 'v2.' + good.slice(3) },
        { name: 'a bomb of frames', fragment: framesBomb(11) },
        { name: 'an empty fragment', fragment: '' },
        { name: 'not base64', fragment: 'v1.' + good.slice(3, 12) + '*<b>x</b>' },
        // The browser writes '<' as %3C: the page reports it as given.
        { name: 'markup in it', fragment: 'v1.AB<script>',
          said: "This link cannot be played: character 6 of its session, '<', is not base64url " +
                '(A-Z a-z 0-9 - _).' },
      ];
      await expectRefused(engine, cases.map(({ name, fragment, said }) => ({
        name, address: server.address + '#' + fragment, reason: /^This link cannot be played: [^\n]+\.$/,
        said, markup: '#notices b, #notices script',
      })));
    });
  });

  describe('a long session', () => {
    test(named('while it plays, Stop and "Draw your own" are there at once, and "Start it ' +
               'again" after its close box leaves the link'), async () => {
      // An hour of a held button.
      const long = path.join(folder, 'long.txt');
      writeFileSync(long, 'down 160 100\nframes 216000\nup\nframes 1\n');
      const made = await runReplay(['--link', long, '--site', server.address]);
      assert.equal(made.status, 0, made.stderr);
      const link = String(made.stdout).trim();
      const enabled = (page, id) => page.$eval(`#${id}`, (e) => e.checkVisibility() && !e.disabled);
      const frames = (page) => page.evaluate(() => smirrelStats.frames);
      await withBrowser(engine, async (browser) => {
        const { page, problems } = await open(browser, link);
        assert.match(await sessionText(page), /^Playing the shared session/);
        for (const id of ['stop', 'play-again', 'draw-own'])
          assert.ok(await enabled(page, id), `${id} is not offered while the session plays`);

        // Stop: the frames stop where they are, and the page says so.
        await (await page.$(byRole('button', 'Stop'))).click();
        await page.waitForFunction(
            () => document.getElementById('notice').textContent ===
                'The shared session is stopped.',
            { polling: 100 });
        assert.equal(await enabled(page, 'stop'), false);
        const stopped = await frames(page);
        await new Promise((resolve) => setTimeout(resolve, 500));
        assert.ok(await frames(page) <= stopped + 1, 'the session plays on after Stop');

        // "Draw your own": the page without the link, to draw on.
        await clickToLoad(page, 'Draw your own');
        await expectDrawing(page);

        // The close box while it plays, then "Start it again": a fresh page.
        await page.goto(link);
        await untilRunning(page);
        assert.match(await sessionText(page), /^Playing/);
        await page.locator(byRole('button', 'Close')).click();
        await shown(page, byRole('dialog', 'Smirrel'));
        await page.keyboard.press('Enter');
        await clickToLoad(page, 'Start it again');
        assert.match(await sessionText(page), /^Press and hold on the window to draw/);
        await expectDrawing(page);
        assert.deepEqual(problems, []);
      });
    });
  });

  describe('a session past what the page keeps', () => {
    test(named('stops its recording with a line that says so, and what is kept still plays'),
         async () => {
      // 620,000 releases between two frames: the file is under the page's
      // limit, and its recording, which writes each with its point
      // ("up 1 1"), runs past it.
      const big = path.join(folder, 'big.txt');
      writeFileSync(big, 'frames 1\nmove 1 1\n' + 'up\n'.repeat(620_000) + 'frames 3\n');
      await withBrowser(engine, async (browser) => {
        const { page, problems } = await open(browser, server.address);
        await chooseFile(page, big);
        await untilPlayed(page);
        await until(async () => (await noticesSaid(page)).some(
            (text) => /^This session has grown past what the page keeps/.test(text)),
                    'the notice of the recording\'s limit');
        const saved = await browser.download(
            async () => (await page.$(byRole('button', 'Save session'))).click());
        const kept = saved.bytes.toString('latin1');
        assert.ok(kept.length <= 4 << 20, `${kept.length} bytes kept`);
        assert.ok(kept.endsWith(
            '\n# recording stopped here: the page keeps at most 4 MiB of a session\n'));
        const keptFile = path.join(folder, `kept-${engine}.txt`);
        writeFileSync(keptFile, kept, 'latin1');
        const replayed = await runReplay([keptFile], { keep: 0 });
        assert.equal(replayed.status, 0, replayed.stderr);
        assert.deepEqual(problems, []);
      });
    });
  });

  describe('a bad script file', () => {
    test(named('is refused with the reader\'s reason, and the page still draws'), async () => {
      const cases = [
        { name: 'bad.txt', bytes: Buffer.from('move 10 10\nframes 5\njump 3 4\n'),
          reason: /^This file cannot be played: bad\.txt:3: .*'jump'.*\.$/ },
        { name: '<i>binary</i>.png', bytes: Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 0xff]),
          reason: /^This file cannot be played: <i>binary<\/i>\.png:1: .+\.$/ },
      ];
      await expectRefused(engine, cases.map(({ name, bytes, reason }) => ({
        name, address: server.address, give: (page) => dropFile(page, name, bytes), reason,
        markup: '#notices i',
      })));
    });
  });

  describe('the controls', () => {
    test(named('are buttons that a keyboard reaches and a finger can press on a phone'),
         async () => {
      await withBrowser(engine, async (browser) => {
        const { page, problems } = await open(browser, server.address);
        const names = ['Close', 'Share', 'Save session', 'Save picture', 'Play a file…'];
        for (const name of names) {
          const box = await (await page.$(byRole('button', name))).boundingBox();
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
      }, { phone: true });
    });
  });
});
