// Figures of the web build, printed, not checked: file sizes, the time from
// navigation to the first painted frame, frames per second on the page and a
// frame's time (idle and while streaming), with the program's own figure
// from its alert; then sessions: the link of a 60-second continuous drag,
// from opening a link to its first played frame, the playback's pace, and a
// streaming frame's time with the page's recorder on and off.
// Usage: node tests/web/measure.mjs [--sessions]   (after web/build.sh;
// --sessions: only the sessions' figures)
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import { openProgram, pagePoint, site, startBrowser, startServer, watchedPage } from './support.mjs';

const onlySessions = process.argv.includes('--sessions');
for (const file of onlySessions ? [] : ['smirrel.wasm', 'smirrel.js', 'smirrel.worker.js']) {
  const full = path.join(site, file);
  console.log(`${file}: ${statSync(full).size} bytes, ${gzipSync(readFileSync(full)).length} gzipped`);
}

const server = await startServer();
const browser = await startBrowser();
// Frames per second over `ms`, and the median and mean of the frames' times.
const frameRate = (page, ms) => page.evaluate((ms) => new Promise((resolve) => {
  const start = { at: performance.now(), frames: smirrelStats.frames };
  smirrelStats.frameTimes.length = 0;
  setTimeout(() => {
    const times = smirrelStats.frameTimes.slice().sort((a, b) => a - b);
    resolve({ rate: (smirrelStats.frames - start.frames) * 1000 / (performance.now() - start.at),
              median: times[times.length >> 1],
              mean: times.reduce((sum, t) => sum + t, 0) / times.length, count: times.length });
  }, ms);
}), ms);
const figures = ({ rate, median, mean, count }) =>
  `${rate.toFixed(1)} frames per second; a frame's time: median ${median.toFixed(3)} ms, ` +
  `mean ${mean.toFixed(3)} ms over ${count} frames`;
const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];

// A 60-second drag, the pointer held and moving every frame (60 a second,
// at whole CSS pixels, as a mouse gives them); the link the page's Share
// makes of it.
async function dragLink() {
  const { page } = await openProgram(browser.context, server.address);
  const box = await page.locator('canvas').boundingBox();
  const at = (t) => ({ x: Math.round(box.x + box.width * (0.5 + 0.4 * Math.sin(t * 1.3))),
                       y: Math.round(box.y + box.height * (0.5 + 0.4 * Math.sin(t * 0.9 + 1))) });
  const start = Date.now();
  let point = at(0);
  await page.mouse.move(point.x, point.y);
  await page.mouse.down();
  for (let move = 1; move <= 3600; move++) {
    const due = start + move * 1000 / 60;
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, due - Date.now())));
    point = at(move / 60);
    await page.mouse.move(point.x, point.y);
  }
  await page.mouse.up();
  const made = await page.evaluate(() => {
    const recording = Module.smirrelRecording();
    const link = Module.smirrelLinkOf(recording.bytes);
    return { script: recording.bytes.length, moves: new TextDecoder().decode(recording.bytes)
                 .split('\n').filter((line) => line.startsWith('move')).length,
             fragment: link.fragment };
  });
  await page.close();
  return { ...made, link: server.address + '#' + made.fragment };
}

// Opens `link` in a fresh page: the time from navigation to its first
// played frame, and the playback's frames a second over `ms`.
async function playLink(link, ms) {
  const { page } = await watchedPage(browser.context);
  await page.goto(link);
  await page.waitForFunction(() => window.smirrelStats && smirrelStats.frames > 0);
  const first = await page.evaluate(() => smirrelStats.firstFrame);
  const pace = ms ? await frameRate(page, ms) : null;
  await page.close();
  return { first, pace };
}

// A streaming frame's time, the recorder on or off, in a fresh page.
async function streamingFrames(recording) {
  const { page } = await watchedPage(browser.context);
  if (!recording) await page.addInitScript(() => { window.smirrelWithoutRecording = true; });
  await page.goto(server.address);
  await page.waitForFunction(() => window.smirrelStats && smirrelStats.frames > 0);
  const at = await pagePoint(page, 160, 100);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  const figures = await frameRate(page, 4000);
  await page.mouse.up();
  await page.close();
  return figures;
}

async function sessionFigures() {
  const drag = await dragLink();
  console.log(`a 60-second drag drawn here: ${drag.moves} moves, ${drag.script} bytes of script, ` +
              `a link of ${drag.link.length} characters (fragment ${drag.fragment.length})`);
  const opened = [];
  for (let run = 0; run < 5; run++) opened.push((await playLink(drag.link, 0)).first);
  console.log(`from opening its link to the first played frame: ` +
              `${opened.map((t) => t.toFixed(0)).join(', ')} ms (median ${median(opened).toFixed(0)})`);
  console.log(`playback: ${figures((await playLink(drag.link, 10000)).pace)}`);
  const times = { on: [], off: [] };
  for (let run = 0; run < 3; run++) {
    for (const recording of [true, false]) {
      const { median: frame } = await streamingFrames(recording);
      times[recording ? 'on' : 'off'].push(frame);
    }
  }
  for (const side of ['on', 'off'])
    console.log(`streaming, recorder ${side}: a frame's median time ` +
                `${times[side].map((t) => t.toFixed(3)).join(', ')} ms ` +
                `(median of runs ${median(times[side]).toFixed(3)} ms)`);
}

try {
  if (onlySessions) await sessionFigures();
  const firsts = [];
  for (let run = 0; !onlySessions && run < 5; run++) {
    const { page } = await openProgram(browser.context, server.address);
    firsts.push(await page.evaluate(() => smirrelStats.firstFrame));
    if (run < 4) await page.close();
    else {
      console.log(`first frame after navigation: ${firsts.map((t) => t.toFixed(0)).join(', ')} ms`);
      console.log(`idle: ${figures(await frameRate(page, 5000))}`);
      const at = await pagePoint(page, 160, 100);
      await page.mouse.move(at.x, at.y);
      await page.mouse.down();
      console.log(`streaming: ${figures(await frameRate(page, 5000))}`);
      await page.mouse.up();
      await page.getByRole('button', { name: 'Close' }).click();
      await page.getByRole('dialog', { name: 'Smirrel' }).waitFor();
      const text = await page.locator('#alert-text').textContent();
      console.log(`the program's report: ${text.split('\n')[0]}`);
      await page.keyboard.press('Enter');
    }
  }
  if (!onlySessions) await sessionFigures();
} finally {
  await browser.stop();
  server.stop();
}
