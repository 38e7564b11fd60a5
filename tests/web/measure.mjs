// Figures of the web build, printed, not checked: file sizes, the time from
// navigation to the first painted frame, and frames per second on the page
// (idle and while streaming), with the program's own figure from its alert.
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
const frameRate = (page, ms) => page.evaluate((ms) => new Promise((resolve) => {
  const start = { at: performance.now(), frames: smirrelStats.frames };
  setTimeout(() => resolve((smirrelStats.frames - start.frames) * 1000 /
                           (performance.now() - start.at)), ms);
}), ms);
try {
  const firsts = [];
  for (let run = 0; run < 5; run++) {
    const { page } = await openProgram(browser.context, server.address);
    firsts.push(await page.evaluate(() => smirrelStats.firstFrame));
    if (run < 4) await page.close();
    else {
      console.log(`first frame after navigation: ${firsts.map((t) => t.toFixed(0)).join(', ')} ms`);
      console.log(`frames per second, idle: ${(await frameRate(page, 5000)).toFixed(1)}`);
      const at = await pagePoint(page, 160, 100);
      await page.mouse.move(at.x, at.y);
      await page.mouse.down();
      console.log(`frames per second, streaming: ${(await frameRate(page, 5000)).toFixed(1)}`);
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
