// Figures of the web build, printed, not checked: file sizes, and in each
// engine the time from navigation to the first painted frame, frames per
// second on the page and a frame's time (idle and while streaming), with
// the program's own figure from its alert.
// Usage: node tests/web/measure.mjs   (after web/build.sh; SMIRREL_WEB_ENGINES
// picks the engines)
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import {
  byRole, engines, openProgram, pagePoint, shown, site, startBrowser, startServer, textOf,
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

async function measure(engine, server) {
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
  } finally {
    await browser.stop();
  }
}

const server = await startServer();
try {
  for (const engine of engines) await measure(engine, server);
} finally {
  await server.stop();
}
