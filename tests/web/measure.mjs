// Figures of the web build, printed, not checked: file sizes, and in each
// engine the first visit (what the browser fetches from web/serve.py before
// the program runs, what once the page is idle and its service worker has
// the whole build, and which file it fetched more than once; then what the
// next visit fetches), the time from navigation to the first painted frame,
// frames per second on the page and a frame's time (idle and while
// streaming), with the program's own figure from its alert; then sessions:
// the link of a 60-second continuous drag, from opening a link to its first
// played frame, the playback's pace, and a streaming frame's time with the
// page's recorder on and off.
// Usage: node tests/web/measure.mjs [--visit | --sessions]   (after
// web/build.sh; --visit, --sessions: only those figures; SMIRREL_WEB_ENGINES
// picks the engines)
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import {
  byRole, engines, openProgram, pagePoint, shown, site, startBrowser, startServer, textOf,
  untilRunning, untilWorkerWhole, watchedPage,
} from './support.mjs';

const onlySessions = process.argv.includes('--sessions');
const onlyVisit = process.argv.includes('--visit');
for (const file of onlySessions || onlyVisit ? [] :
                   ['smirrel.wasm', 'smirrel.js', 'smirrel.worker.js']) {
  const full = path.join(site, file);
  console.log(`${file}: ${statSync(full).size} bytes, ${gzipSync(readFileSync(full)).length} gzipped`);
}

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
async function dragLink(browser, server) {
  const { page } = await openProgram(browser, server.address);
  const box = await (await page.$('canvas')).boundingBox();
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
async function playLink(browser, link, ms) {
  const { page } = await watchedPage(browser);
  await page.goto(link);
  await untilRunning(page);
  const first = await page.evaluate(() => smirrelStats.firstFrame);
  const pace = ms ? await frameRate(page, ms) : null;
  await page.close();
  return { first, pace };
}

// A streaming frame's time, the recorder on or off, in a fresh page.
async function streamingFrames(browser, server, recording) {
  const { page } = await watchedPage(browser);
  if (!recording)
    await page.evaluateOnNewDocument(() => { window.smirrelWithoutRecording = true; });
  await page.goto(server.address);
  await untilRunning(page);
  const at = await pagePoint(page, 160, 100);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  const figures = await frameRate(page, 4000);
  await page.mouse.up();
  await page.close();
  return figures;
}

async function sessionFigures(browser, server, say) {
  const drag = await dragLink(browser, server);
  say(`a 60-second drag drawn here: ${drag.moves} moves, ${drag.script} bytes of script, ` +
      `a link of ${drag.link.length} characters (fragment ${drag.fragment.length})`);
  const opened = [];
  for (let run = 0; run < 5; run++) opened.push((await playLink(browser, drag.link, 0)).first);
  say(`from opening its link to the first played frame: ` +
      `${opened.map((t) => t.toFixed(0)).join(', ')} ms (median ${median(opened).toFixed(0)})`);
  say(`playback: ${figures((await playLink(browser, drag.link, 10000)).pace)}`);
  const times = { on: [], off: [] };
  for (let run = 0; run < 3; run++) {
    for (const recording of [true, false]) {
      const { median: frame } = await streamingFrames(browser, server, recording);
      times[recording ? 'on' : 'off'].push(frame);
    }
  }
  for (const side of ['on', 'off'])
    say(`streaming, recorder ${side}: a frame's median time ` +
        `${times[side].map((t) => t.toFixed(3)).join(', ')} ms ` +
        `(median of runs ${median(times[side]).toFixed(3)} ms)`);
}

// The first visit of a fresh browser, and the next: the server's answers
// (`answers`, filled as they come) up to the first painted frame, and up to
// the page's service worker holding the whole build.
async function visitFigures(browser, server, answers, say) {
  const sum = (list) => list.reduce((total, answer) => total + answer.bytes, 0);
  const name = (answer) => answer.path.split('?')[0];
  answers.length = 0;
  const { page } = await openProgram(browser, server.address);
  const beforeRun = answers.slice();
  say(`first visit, until the program runs: ${sum(beforeRun)} bytes in ${beforeRun.length} ` +
      `answers (${beforeRun.map((a) => `${name(a)} ${a.bytes}`).join(', ')})`);
  await untilWorkerWhole(page);
  const whole = answers.slice();
  const counts = new Map();
  for (const answer of whole.filter((a) => a.status === 200))
    counts.set(name(answer), (counts.get(name(answer)) || 0) + 1);
  const twice = [...counts].filter(([, count]) => count > 1);
  say(`first visit, until the site is whole offline: ${sum(whole)} bytes in ${whole.length} ` +
      `answers; fetched more than once: ${twice.length ?
          twice.map(([file, count]) => `${file} ${count} times`).join(', ') : 'none'}`);
  await page.close();
  answers.length = 0;
  const again = await openProgram(browser, server.address);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  say(`the next visit, and 2 s of it: ${sum(answers)} bytes in ${answers.length} answers ` +
      `(${answers.map((a) => `${name(a)} ${a.status}`).join(', ')})`);
  await again.page.close();
}

async function programFigures(browser, server, say) {
  const firsts = [];
  for (let run = 0; run < 5; run++) {
    const { page } = await openProgram(browser, server.address);
    firsts.push(await page.evaluate(() => smirrelStats.firstFrame));
    if (run < 4) {
      await page.close();
      continue;
    }
    say(`first frame after navigation: ${firsts.map((t) => t.toFixed(0)).join(', ')} ms ` +
        `(median ${median(firsts).toFixed(0)})`);
    say(`idle: ${figures(await frameRate(page, 5000))}`);
    const at = await pagePoint(page, 160, 100);
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    say(`streaming: ${figures(await frameRate(page, 5000))}`);
    await page.mouse.up();
    await page.locator(byRole('button', 'Close')).click();
    await shown(page, byRole('dialog', 'Smirrel'));
    const text = await textOf(await page.$('#alert-text'));
    say(`the program's report: ${text.split('\n')[0]}`);
    await page.keyboard.press('Enter');
  }
}

const answers = [];
const server = await startServer({ onAnswer: (answer) => answers.push(answer) });
try {
  for (const engine of engines) {
    const browser = await startBrowser(engine);
    const say = (line) => console.log(`[${engine}] ${line}`);
    try {
      if (!onlySessions) await visitFigures(browser, server, answers, say);
      if (!onlySessions && !onlyVisit) await programFigures(browser, server, say);
      if (!onlyVisit) await sessionFigures(browser, server, say);
    } finally {
      await browser.stop();
    }
  }
} finally {
  await server.stop();
}
