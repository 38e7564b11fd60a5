// Figures of the web build, printed, not checked: file sizes, the time from
// navigation to the first painted frame, frames per second on the page and a
// frame's time (idle and while streaming), with the program's own figure
// from its alert.
// Usage: node tests/web/measure.mjs   (after web/build.sh)
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';

import { openProgram, pagePoint, site, startBrowser, startServer } from './support.mjs';

for (const file of ['smirrel.wasm', 'smirrel.js', 'smirrel.worker.js']) {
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
try {
  const firsts = [];
  for (let run = 0; run < 5; run++) {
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
} finally {
  await browser.stop();
  server.stop();
}
