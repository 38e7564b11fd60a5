// Figures of the web build, printed, not checked: file sizes, and in each
// engine the time from navigation to the first painted frame, frames per
// second on the page and a frame's time (idle and while streaming), with
// the program's own figure from its alert, and the pace at which a link
// plays (its frames over the time from its first frame to its end).
// Usage: node tests/web/measure.mjs   (after web/build.sh; SMIRREL_WEB_ENGINES
// picks the engines)
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import {
  byRole, engines, openProgram, pagePoint, runReplay, shown, site, startBrowser, startServer,
  textOf, untilRunning, watchedPage,
} from './support.mjs';

for (const file of ['smirrel.wasm', 'smirrel.js', 'smirrel.worker.js']) {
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

// A session of `frames` frames for the pace: a circle drawn with a button
// held, a move every other frame. Its link, made by the replay tool.
const kPaceFrames = 600;
async function paceLink(server) {
  const lines = ['move 160 40', 'down 160 40'];
  for (let i = 0; i < kPaceFrames / 2; i++) {
    const angle = i * Math.PI / 50;
    lines.push(`move ${Math.round(160 + 100 * Math.sin(angle))} ` +
               `${Math.round(100 - 60 * Math.cos(angle))}`, 'frames 2');
  }
  lines.push('up');
  const folder = mkdtempSync(path.join(tmpdir(), 'smirrel-pace-'));
  try {
    const script = path.join(folder, 'pace.txt');
    writeFileSync(script, lines.join('\n') + '\n');
    const made = await runReplay(['--link', script, '--site', server.address]);
    if (made.status !== 0) throw new Error(`smirrel-replay --link: ${made.stderr}`);
    return String(made.stdout).trim();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// Plays `link` in a fresh page; its frames per second from its first frame
// to the end of the session.
async function pace(browser, link) {
  const { page } = await watchedPage(browser);
  await page.goto(link);
  await untilRunning(page);
  const { first, end } = await page.evaluate(() => new Promise((resolve) => {
    const box = document.getElementById('session-end');
    const look = () => {
      if (!box.hidden) resolve({ first: smirrelStats.firstFrame, end: performance.now() });
      else setTimeout(look, 1);
    };
    look();
  }));
  await page.close();
  return kPaceFrames * 1000 / (end - first);
}

async function measure(engine, server, link) {
  const browser = await startBrowser(engine);
  const say = (line) => console.log(`[${engine}] ${line}`);
  try {
    const firsts = [];
    for (let run = 0; run < 5; run++) {
      const { page } = await openProgram(browser, server.address);
      firsts.push(await page.evaluate(() => smirrelStats.firstFrame));
      if (run < 4) {
        await page.close();
        continue;
      }
      const sorted = firsts.slice().sort((a, b) => a - b);
      say(`first frame after navigation: ${firsts.map((t) => t.toFixed(0)).join(', ')} ms ` +
          `(median ${sorted[2].toFixed(0)})`);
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
    const paces = [];
    for (let run = 0; run < 3; run++) paces.push(await pace(browser, link));
    say(`a link of ${kPaceFrames} frames plays at ` +
        `${paces.map((rate) => rate.toFixed(1)).join(', ')} frames per second`);
  } finally {
    await browser.stop();
  }
}

const server = await startServer();
try {
  const link = await paceLink(server);
  for (const engine of engines) await measure(engine, server, link);
} finally {
  await server.stop();
}
