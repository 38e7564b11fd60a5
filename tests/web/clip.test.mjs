// Clips made in the page: a session drawn there and a link each give an
// MP4 and a GIF that decode to the session's frames, as the native replay
// tool renders them (the MP4 within 35 dB, the GIF the tool's own pixels,
// black kept black), an MP4 that FFmpeg at its strictest and GStreamer's
// parser read without a word, its index after its frames; a range cuts
// them as --from and --to do, and is refused as the tool refuses it; the
// clip of a session too long for the page is refused before anything is
// made; Cancel leaves no file and the page working; a browser without
// H.264 is told so and offered what it encodes. The site is served as a
// plain static host serves it.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  clipEncoders, engines, inEngine, isShown, keepClipJobs, lastClipSession, makeClip, openClipBox,
  pagePoint, refuseCodecs, root, runReplay, servedSite, startBrowser, untilRunning, watchedPage,
} from './support.mjs';
import { browserMemory } from './browser_memory.mjs';

const kFrameBytes = 320 * 200 * 4;
const server = servedSite('clips');
const { file } = server;

// A session of 250 frames: two drags, one past the window's edge, and the
// trails left to fade.
const kSession = (() => {
  const lines = ['down 40 160'];
  for (let i = 1; i <= 60; i++) lines.push(`move ${40 + i * 4} ${160 - i * 2}`, 'frames 1');
  lines.push('up', 'frames 40', 'down 300 30');
  for (let i = 1; i <= 50; i++) lines.push(`move ${300 - i * 7} ${30 + i * 3}`, 'frames 1');
  lines.push('up', 'frames 100');
  return lines.join('\n') + '\n';
})();
const kSessionFrames = 250;

before(() => {
  writeFileSync(file('session.txt'), kSession);
  // Twice over, 500 frames: a video long enough for the page's four
  // encoders side by side, its last run of frames cut short.
  writeFileSync(file('twice.txt'), kSession.repeat(2));
});

// A fresh page of `browser` at `address`, running, that keeps its clip
// jobs (and whose encoder refuses `refuse`).
async function open(browser, address, { refuse = [] } = {}) {
  const { page, problems } = await watchedPage(browser);
  await keepClipJobs(page);
  await keepClipThreads(page);
  if (refuse.length) await refuseCodecs(page, refuse);
  if (refuse.includes('avc1')) await refuseH264InClipWorker(page);
  await page.goto(address);
  await untilRunning(page);
  return { page, problems };
}

// The clip worker of `page` answers that this browser encodes no H.264,
// as a browser without it does (the worker asks its own encoder, which
// refuseCodecs() does not reach). Before the page loads.
async function refuseH264InClipWorker(page) {
  await page.evaluateOnNewDocument(() => {
    const Native = window.Worker;
    window.Worker = function(url, options) {
      const worker = new Native(url, options);
      if (!String(url).startsWith('clip-worker.js')) return worker;
      let handler = null;
      Object.defineProperty(worker, 'onmessage', { get: () => handler, set: (h) => { handler = h; } });
      Native.prototype.addEventListener.call(worker, 'message', (event) => {
        const data = event.data && event.data.formats ?
            { formats: { ...event.data.formats, mp4: false } } : event.data;
        if (handler) handler({ data });
      });
      return worker;
    };
    window.Worker.prototype = Native.prototype;
  });
}

// Keeps the threads of the clip programs that `page` makes (workers of
// the page, each handed to the clip worker that asked for it) in
// window.clipThreads, each {ended, owner: {ended}}, `ended` once the page
// has ended that thread or clip worker. Before the page loads.
async function keepClipThreads(page) {
  await page.evaluateOnNewDocument(() => {
    window.clipThreads = [];
    let unowned = [];
    const Native = window.Worker;
    const { postMessage, terminate } = Native.prototype;
    Native.prototype.terminate = function() {
      if (this.clipState) this.clipState.ended = true;
      return terminate.call(this);
    };
    Native.prototype.postMessage = function(message, ...rest) {
      if (message && message.threads && this.clipState) {
        unowned.forEach((thread) => { thread.owner = this.clipState; });
        unowned = [];
      }
      return postMessage.call(this, message, ...rest);
    };
    window.Worker = function(url, options) {
      const worker = new Native(url, options);
      if (String(url).startsWith('clip-worker.js')) worker.clipState = { ended: false };
      if (String(url).startsWith('clip-thread.js')) {
        worker.clipState = { ended: false, owner: null };
        window.clipThreads.push(worker.clipState);
        unowned.push(worker.clipState);
      }
      return worker;
    };
    window.Worker.prototype = Native.prototype;
  });
}

// Of the clip threads `page` has made, how many run on though their clip
// worker has ended, and how many it made.
const orphanedClipThreads = (page) => page.evaluate(() => ({
  orphans: window.clipThreads.filter((thread) => !thread.ended && thread.owner?.ended).length,
  made: window.clipThreads.length,
}));

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const textAt = (page, selector) => page.$eval(selector, (e) => e.textContent);

async function linkOf(script) {
  const made = await runReplay(['--link', script, '--site', server.address]);
  assert.equal(made.status, 0, made.stderr);
  return String(made.stdout).trim();
}

const kCodecs = { mp4: 'h264', webm: 'vp9' };
const thousandths = (seconds) => Math.round(seconds * 1000) / 1000;

// The clip's video stream as ffprobe counts it.
function probe(clip) {
  const said = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_entries',
                                        'stream=codec_name,width,height,nb_read_frames,duration',
                                        '-of', 'json', clip], { encoding: 'utf8' });
  const stream = JSON.parse(said).streams[0];
  return { codec: stream.codec_name, width: stream.width, height: stream.height,
           frames: Number(stream.nb_read_frames), seconds: thousandths(Number(stream.duration)) };
}

// What FFmpeg at its strictest and GStreamer's MP4 demuxer and H.264 parser
// say of `clip` beyond decoding it: nothing, for a file whose header and
// stream agree. GStreamer's are its errors and the parser's warnings (a
// parameter set it cannot read, one that names another that is missing).
function readersComplaints(clip) {
  const said = [];
  const ffmpeg = spawnSync('ffmpeg', ['-v', 'error', '-strict', 'strict', '-err_detect',
                                      'crccheck+bitstream+buffer', '-i', clip, '-f', 'null', '-'],
                           { encoding: 'utf8' });
  if (ffmpeg.status !== 0 || ffmpeg.stderr.trim()) said.push(`ffmpeg: ${ffmpeg.stderr.trim()}`);
  const gst = spawnSync('gst-launch-1.0', ['-q', 'filesrc', `location=${clip}`, '!', 'qtdemux',
                                           '!', 'h264parse', '!', 'fakesink'],
                        { encoding: 'utf8', env: { ...process.env, GST_DEBUG: '*:1,h264parse:2' } });
  const gstSaid = (gst.stdout + gst.stderr).split('\n').filter((line) => /WARN|ERROR/.test(line));
  if (gst.status !== 0 || gstSaid.length) said.push(`gstreamer: ${gstSaid.join('\n')}`);
  return said;
}

// The top-level boxes of an MP4, by type.
function topBoxes(clip) {
  const bytes = readFileSync(clip), boxes = [];
  for (let at = 0; at + 8 <= bytes.length;) {
    let size = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    if (size === 1) size = Number(bytes.readBigUInt64BE(at + 8));
    if (size < 8) break;
    boxes.push(type);
    at += size;
  }
  return boxes;
}

// Every frame of `clip` as red, green, blue bytes.
function decode(clip) {
  return execFileSync('ffmpeg', ['-v', 'error', '-i', clip, '-f', 'rawvideo', '-pix_fmt', 'rgb24',
                                 '-'], { maxBuffer: 1 << 30 });
}

// The native tool's frames of `script` (with `options`), blue, green, red,
// alpha, 320 x 200 each.
async function nativeFrames(script, options = []) {
  const raw = file('native.raw');
  const replayed = await runReplay([...options, '--raw', raw, script], { keep: 0 });
  assert.equal(replayed.status, 0, replayed.stderr);
  return readFileSync(raw);
}

async function nativeClip(script, name, options = []) {
  const made = await runReplay([...options, '--quiet', '--video', file(name), script], { keep: 0 });
  assert.equal(made.status, 0, made.stderr);
  return file(name);
}

// Each frame's PSNR of `clip` (320 x 200) against the tool's frames.
function framePsnrs(clip, raw) {
  const rawFile = file('psnr.raw'), stats = file('psnr.txt');
  writeFileSync(rawFile, raw);
  execFileSync('ffmpeg', ['-v', 'error', '-i', clip, '-f', 'rawvideo', '-pix_fmt', 'bgra',
                          '-s', '320x200', '-r', '60', '-i', rawFile, '-lavfi',
                          `[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr=stats_file=${stats}`,
                          '-f', 'null', '-']);
  // A frame equal to the tool's, as a black one can be, is "inf".
  return readFileSync(stats, 'utf8').trim().split('\n').map((line) => {
    const value = /psnr_avg:(\S+)/.exec(line)[1];
    return value === 'inf' ? Infinity : Number(value);
  });
}

// A GIF's frame n starts at the hundredth nearest n / 30 s.
const gifSeconds = (frames) => Math.floor((frames * 100 * 2 + 30) / 60) / 100;

// The GIF's 256 colours, from its global table.
function gifPalette(gif) {
  const bytes = readFileSync(gif);
  const colours = [];
  for (let i = 0; i < 256; i++) colours.push(bytes.subarray(13 + i * 3, 16 + i * 3));
  return colours;
}

// Checks the GIF's decoded frames (scaled `scale` times) against the
// tool's frames it takes (every second of `raw`): black pixels are
// (0, 0, 0), and every other lies within its palette's error. A pixel goes
// to the colour nearest (by channel weights from 2 to 4) to a point at most
// 12 levels off, its dither and its lookup cell, so with d the distance of
// the palette's nearest colour, the one shown is within sqrt(9 / 2) (d + 12)
// of that point.
function expectGifOfFrames(gif, raw, scale) {
  const palette = gifPalette(gif);
  const nearest = new Map();
  const distanceToPalette = (r, g, b) => {
    const key = (r << 16) | (g << 8) | b;
    if (!nearest.has(key))
      nearest.set(key, Math.min(...palette.map((c) => Math.max(Math.abs(c[0] - r),
                                                               Math.abs(c[1] - g),
                                                               Math.abs(c[2] - b)))));
    return nearest.get(key);
  };
  const decoded = decode(gif);
  const width = 320 * scale, frameBytes = width * 200 * scale * 3;
  const frames = decoded.length / frameBytes;
  assert.equal(frames, Math.floor(raw.length / kFrameBytes / 2));
  let black = 0;
  for (let n = 0; n < frames; n++) {
    const shown = decoded.subarray(n * frameBytes), source = raw.subarray((2 * n + 1) * kFrameBytes);
    for (let y = 0; y < 200; y++) {
      for (let x = 0; x < 320; x++) {
        const s = source.subarray((y * 320 + x) * 4), at = ((y * scale) * width + x * scale) * 3;
        const [r, g, b] = [s[2], s[1], s[0]];
        const error = Math.max(Math.abs(shown[at] - r), Math.abs(shown[at + 1] - g),
                               Math.abs(shown[at + 2] - b));
        if (r === 0 && g === 0 && b === 0) {
          black++;
          assert.equal(error, 0, `frame ${n + 1}, pixel (${x}, ${y}): black is not (0, 0, 0)`);
        } else if (error > Math.sqrt(4.5) * (distanceToPalette(r, g, b) + 12) + 12) {
          assert.fail(`frame ${n + 1}, pixel (${x}, ${y}): (${r}, ${g}, ${b}) shown as ` +
                      `(${shown[at]}, ${shown[at + 1]}, ${shown[at + 2]})`);
        }
      }
    }
  }
  assert.ok(black > 0, 'the frames have black pixels');
}

// The same pictures as a GIF `scale` times smaller.
function expectSamePictures(large, scale, small) {
  const big = decode(large), little = decode(small);
  const width = 320 * scale;
  assert.equal(big.length, little.length * scale * scale);
  const frames = little.length / (320 * 200 * 3);
  for (let n = 0; n < frames; n++) {
    for (let y = 0; y < 200; y++) {
      for (let x = 0; x < 320; x++) {
        const a = n * 320 * 200 * 3 * scale * scale + ((y * scale) * width + x * scale) * 3;
        const b = (n * 320 * 200 + y * 320 + x) * 3;
        if (big[a] !== little[b] || big[a + 1] !== little[b + 1] || big[a + 2] !== little[b + 2])
          assert.fail(`frame ${n + 1}, pixel (${x}, ${y}) differs from the tool's GIF`);
      }
    }
  }
}

// The page's video clip of the session `page` holds (`video`: 'mp4' or
// 'webm', what the browser encodes), checked against the tool's frames of
// the same session within 35 dB: scriptOf() gives the script file of the
// clip just made.
async function expectVideoOf(browser, page, scriptOf, video) {
  const clip = file(`clip.${video}`);
  await makeClip(browser, page, clip, { format: video });
  const raw = await nativeFrames(await scriptOf());
  const frames = raw.length / kFrameBytes;
  assert.deepEqual(probe(clip), { codec: kCodecs[video], width: 320, height: 200, frames,
                                  seconds: thousandths(frames / 60) });
  const psnrs = framePsnrs(clip, raw);
  assert.equal(psnrs.length, frames);
  const worst = Math.min(...psnrs);
  assert.ok(worst >= 35, `frame ${psnrs.indexOf(worst) + 1}: ${worst} dB`);
  if (video === 'mp4') {
    assert.deepEqual(readersComplaints(clip), []);
    // The index after the frames: nothing reserved for it before them.
    assert.deepEqual(topBoxes(clip), ['ftyp', 'mdat', 'moov']);
  }
}

// The page's GIF of the session, at twice the size: the tool's pixels,
// black kept black, the same pictures as the tool's own GIF.
async function expectGifOf(browser, page, scriptOf) {
  const made = await makeClip(browser, page, file('clip.gif'), { format: 'gif', scale: 2 });
  const script = await scriptOf();
  const raw = await nativeFrames(script);
  const frames = raw.length / kFrameBytes;
  assert.match(made.said, new RegExp(`^The clip is made: .*\\.gif, ${frames >> 1} frames`));
  assert.deepEqual(probe(file('clip.gif')), { codec: 'gif', width: 640, height: 400,
                                              frames: frames >> 1,
                                              seconds: gifSeconds(frames >> 1) });
  expectGifOfFrames(file('clip.gif'), raw, 2);
  expectSamePictures(file('clip.gif'), 2, await nativeClip(script, 'native.gif'));
}

// The page's one sentence where the browser cannot encode H.264, by what
// it encodes instead.
const kNoH264 = 'This browser cannot encode H.264 video, so the clip can be ';
const formatsNote = (found) => found.mp4 ? null :
    kNoH264 + (found.webm ? 'a WebM video (VP9) or a GIF.' : 'a GIF only.');

// What the box offers: the note it shows (null if hidden), the format
// chosen, and whether MP4 can be chosen.
async function offered(page) {
  await openClipBox(page);
  // The box asks the clip worker's encoder when it opens; the choices are
  // settled once the answer has come, whichever it is.
  await page.waitForSelector('#clip-format[data-offered]');
  return {
    note: await isShown(page, '#clip-formats') ? await textAt(page, '#clip-formats') : null,
    format: await page.$eval('#clip-format', (e) => e.value),
    mp4: await page.$eval('#clip-format option[value="mp4"]', (e) => !e.disabled),
  };
}

// The most a browser may grow while it refuses a clip: the clip
// program's fresh instance (its 128 MiB of memory, as much as it touches)
// and its threads.
const kRefusalMiB = 400;

// The downloads `browser` has written so far.
const downloadCount = (browser) => readdirSync(browser.downloads).length;

for (const engine of engines) describe(inEngine(engine, 'clips'), () => {
  const named = (name) => inEngine(engine, name);
  let browser, found, video;

  before(async () => {
    browser = await startBrowser(engine);
    const { page } = await open(browser, server.address);
    found = await clipEncoders(page);
    // The video the page makes here: an MP4 where the browser encodes
    // H.264, else a WebM where it encodes VP9, else none.
    video = found.mp4 ? 'mp4' : found.webm ? 'webm' : null;
    await page.close();
  });

  after(async () => {
    await browser?.stop();
  });

  test(named('the box offers what this browser encodes, and says so where it lacks H.264'),
       async () => {
    const { page, problems } = await open(browser, server.address);
    assert.deepEqual(await offered(page),
                     { note: formatsNote(found), format: video || 'gif', mp4: found.mp4 });
    assert.deepEqual(problems, []);
    await page.close();
  });

  describe('a clip made in the page', () => {
    test(named('of a link holds the tool\'s frames of its session, as a video and a GIF'),
         async () => {
      const { page, problems } = await open(browser, await linkOf(file('session.txt')));
      assert.equal((await nativeFrames(file('session.txt'))).length, kSessionFrames * kFrameBytes);
      const scriptOf = async () => file('session.txt');
      if (video) await expectVideoOf(browser, page, scriptOf, video);
      await expectGifOf(browser, page, scriptOf);
      assert.equal((await lastClipSession(page)).kind, 'link');
      assert.deepEqual(problems, []);
      await page.close();
    });

    // The frames go to several encoders in runs: every frame in the file,
    // in order, from runs that each start with a key frame.
    test(named('of a longer link holds every frame in order, as a video'), async (t) => {
      if (!video) return t.skip('this browser encodes no video');
      const { page, problems } = await open(browser, await linkOf(file('twice.txt')));
      await expectVideoOf(browser, page, async () => file('twice.txt'), video);
      assert.deepEqual(problems, []);
      await page.close();
    });

    test(named('of a session drawn in the page holds its frames, as a video and a GIF'),
         async () => {
      const { page, problems } = await open(browser, server.address);
      const start = await pagePoint(page, 60, 150), end = await pagePoint(page, 250, 50);
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      for (let i = 1; i <= 30; i++) {
        await page.mouse.move(start.x + (end.x - start.x) * i / 30,
                              start.y + (end.y - start.y) * i / 30);
      }
      await page.mouse.up();
      await pause(300);
      // Each clip replays the session as it was when asked for, which the
      // program has recorded on since.
      let drawn = null;
      const scriptOf = async () => {
        const session = await lastClipSession(page);
        assert.equal(session.kind, 'script');
        assert.ok(session.text.startsWith(drawn || ''), 'each clip holds the session so far');
        drawn = session.text;
        writeFileSync(file('drawn.txt'), drawn);
        return file('drawn.txt');
      };
      if (video) await expectVideoOf(browser, page, scriptOf, video);
      await expectGifOf(browser, page, scriptOf);
      assert.ok(drawn.includes('down'), 'the session holds the drag');
      assert.deepEqual(problems, []);
      await page.close();
    });

    test(named('of a range holds the frames --from and --to give, at any scale'), async () => {
      const script = file('session.txt');
      const { page, problems } = await open(browser, await linkOf(script));
      const range = { from: '0.5', to: '1.5' };
      if (video) {
        await makeClip(browser, page, file(`range.${video}`), { format: video, scale: 3, ...range });
        assert.deepEqual(probe(file(`range.${video}`)),
                         { codec: kCodecs[video], width: 960, height: 600, frames: 60,
                           seconds: 1 });
      }
      await makeClip(browser, page, file('range.gif'), { format: 'gif', ...range });
      assert.deepEqual(probe(file('range.gif')),
                       { codec: 'gif', width: 320, height: 200, frames: 30, seconds: 1 });
      const options = ['--from', '0.5s', '--to', '1.5s'];
      expectSamePictures(file('range.gif'), 1,
                         await nativeClip(script, 'range-native.gif', options));
      await makeClip(browser, page, file('end.gif'), { format: 'gif', from: '3' });
      assert.equal(probe(file('end.gif')).frames, (kSessionFrames - 180) / 2);

      const end = 'the end of the session (250 frames, 4.17 s)';
      for (const [choices, said] of [
        [{ to: '5' }, `To 5 s is past ${end}`],
        [{ from: '5' }, `From 5 s is past ${end}`],
        [{ from: '2', to: '1' }, 'From 2 s is not before To 1 s'],
        [{ from: '4.17' }, `From 4.17 s is not before ${end}`],
        [{ to: '0' }, 'To 0 s is not after the start of the session'],
        [{ from: '1', to: '1.01' },
         'the session gives the clip no frame (frames 61 to 61, every 2nd frame)'],
        [{ to: '1e12' }, 'To is a point of the session in seconds, such as 2.5, not \'1e12\''],
        [{ from: 'soon' }, 'From is a point of the session in seconds, such as 2.5, not \'soon\''],
        [{ from: '-1' }, 'From is a point of the session in seconds, such as 2.5, not \'-1\''],
      ]) {
        await assert.rejects(
            makeClip(browser, page, file('refused.gif'), { format: 'gif', ...choices }, 60000),
            { message: `The clip cannot be made: ${said}.` });
      }
      assert.deepEqual(problems, []);
      await page.close();
    });

    test(named('is cancelled with no file, and the page goes on'), async () => {
      const { page, problems } = await open(browser,
                                            await linkOf(path.join(root, 'bench/busy.txt')));
      const downloads = downloadCount(browser);
      await openClipBox(page);
      await page.select('#clip-format', 'gif');
      await page.click('#clip-make');
      // What the clip will cost is said before it starts, and then beside
      // its progress.
      await page.waitForFunction(() => /frames replayed, about .* left \(the clip: 1025 frames, about \S+ [kMG]B, about /
          .test(document.getElementById('clip-status').textContent));
      await page.click('#clip-cancel');
      assert.equal(await textAt(page, '#clip-said'), 'The clip was cancelled.');
      assert.ok(!await isShown(page, '#clip-running'));
      // The program's threads are the page's workers: they end with the
      // clip, or the cancelled program would go on replaying.
      const threads = await orphanedClipThreads(page);
      assert.ok(threads.made >= 4, `${threads.made} clip threads made`);
      assert.equal(threads.orphans, 0, `${threads.orphans} threads of the cancelled clip run on`);
      const painted = await page.evaluate(() => smirrelStats.frames);
      await pause(1500);
      assert.equal(downloadCount(browser), downloads);
      assert.ok(await page.evaluate(() => smirrelStats.frames) > painted, 'the page paints on');
      const format = video || 'gif';
      await makeClip(browser, page, file(`after.${format}`), { format, to: '0.5' });
      assert.equal(probe(file(`after.${format}`)).frames, format === 'gif' ? 15 : 30);
      assert.equal(downloadCount(browser), downloads + 1);
      assert.equal((await orphanedClipThreads(page)).orphans, 0, 'clip threads run on after the clip');
      assert.deepEqual(problems, []);
      await page.close();
    });
  });

  // The session of a 28-character link: a day of frames held down, the
  // longest session there is, which the page would need gigabytes for.
  test(named('the clip of an enormous session is refused before anything is made'), async () => {
    const link = `${server.address}#v1.DYpR8KL0AygYMDkAAEAeC-BF`;
    const { page, problems } = await open(browser, link);
    const downloads = downloadCount(browser);
    for (const [format, frames] of [[video || 'gif', 5184000 / (video ? 1 : 2)],
                                    ['gif', 2592000]]) {
      const baseline = browserMemory(browser.profile);
      let peak = baseline;
      const sampler = setInterval(() => { peak = Math.max(peak, browserMemory(browser.profile)); },
                                  20);
      try {
        await assert.rejects(
            makeClip(browser, page, file(`enormous.${format}`), { format }, 30000),
            { message: new RegExp(`^The clip cannot be made: it would take ${frames} frames, ` +
                                  'about \\d+ [GT]B, about .*, and the page makes clips of up to ' +
                                  '1\\.1 GB\\.$') });
      } finally {
        clearInterval(sampler);
      }
      // The clip program's instance and its threads, and nothing for the
      // clip itself.
      assert.ok(peak - baseline < kRefusalMiB,
                `${format}: the browser grew by ${Math.round(peak - baseline)} MiB`);
    }
    assert.equal(downloadCount(browser), downloads);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test(named('a browser without H.264 is told so and offered what it encodes'), async () => {
    const { page, problems } = await open(browser, await linkOf(file('session.txt')),
                                          { refuse: ['avc1'] });
    assert.deepEqual(await offered(page), { note: formatsNote({ ...found, mp4: false }),
                                            format: found.webm ? 'webm' : 'gif', mp4: false });
    if (found.webm) {
      await makeClip(browser, page, file('clip.webm'), { format: 'webm', to: '0.5' });
      const made = probe(file('clip.webm'));
      assert.deepEqual([made.codec, made.width, made.frames], ['vp9', 320, 30]);
      assert.ok(statSync(file('clip.webm')).size > 0);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
});
