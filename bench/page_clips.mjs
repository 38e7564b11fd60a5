// The page's clips against the replay tool's, side by side in one run:
// bench/busy.txt (2,050 frames) as a link, its MP4 and GIF made in headless
// Chromium and Firefox (from the press of "Make the clip" to the download)
// and by `smirrel-replay --video`, each the median of three, alternating;
// the clips' sizes and the ratios; and the browser's peak memory while it
// makes the MP4 and the GIF of bench/busy.txt ten times over (20,500
// frames), against the same for bench/busy.txt once. With --fresh N, only
// this: N fresh browsers of each engine in a row, each making the MP4 of
// bench/busy.txt as its first clip, and how many did.
// Usage: node bench/page_clips.mjs [--fresh N]   (after web/build.sh, the
// release build's smirrel-replay, and npm ci in tests/web;
// SMIRREL_WEB_ENGINES picks the engines)
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import {
  engines, makeClip, replayTool, root, runReplay, startBrowser, startServer, untilRunning,
  watchedPage,
} from '../tests/web/support.mjs';
import { browserMemory } from '../tests/web/browser_memory.mjs';

const work = mkdtempSync(path.join(tmpdir(), 'smirrel-page-clips-'));
const busy = path.join(root, 'bench/busy.txt');
const long = path.join(work, 'long.txt');
writeFileSync(long, readFileSync(busy, 'utf8').repeat(10));
const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];
const kib = (file) => `${Math.round(statSync(file).size / 1024)} KiB`;

async function linkOf(script, site) {
  const made = await runReplay(['--link', script, '--site', site]);
  if (made.status !== 0) throw new Error(made.stderr);
  return String(made.stdout).trim();
}

const fresh = process.argv.includes('--fresh') ?
    Number(process.argv[process.argv.indexOf('--fresh') + 1]) : 0;
const server = await startServer();
try {
  if (fresh > 0) {
    for (const engine of engines) {
      let made = 0;
      const times = [];
      for (let run = 0; run < fresh; run++) {
        const browser = await startBrowser(engine);
        try {
          const { page } = await watchedPage(browser);
          await page.goto(await linkOf(busy, server.address));
          await untilRunning(page);
          const clip = await makeClip(browser, page, path.join(work, 'fresh.mp4'), {}, 120000);
          made++;
          times.push(clip.ms / 1000);
        } catch (error) {
          console.log(`  ${engine} run ${run + 1}: ${String(error.message).split('\n')[0]}`);
        } finally {
          await browser.stop();
        }
      }
      console.log(`${engine}: ${made} of ${fresh} fresh browsers made their MP4 of busy.txt ` +
                  `(median ${median(times)?.toFixed(2)} s)`);
    }
  } else {
    for (const engine of engines) await measure(engine);
  }
} finally {
  server.stop();
  rmSync(work, { recursive: true, force: true });
}

async function measure(engine) {
  const browser = await startBrowser(engine);
  try {
    const { page } = await watchedPage(browser);
    await page.goto(await linkOf(busy, server.address));
    await untilRunning(page);
    const times = { 'page mp4': [], 'tool mp4': [], 'page gif': [], 'tool gif': [] };
    for (let run = 0; run < 3; run++) {
      for (const format of ['mp4', 'gif']) {
        const made = await makeClip(browser, page, path.join(work, `page.${format}`), { format });
        times[`page ${format}`].push(made.ms / 1000);
        const started = process.hrtime.bigint();
        const tool = spawnSync(replayTool, ['--quiet', '--video', path.join(work, `tool.${format}`),
                                            busy]);
        if (tool.status !== 0) throw new Error(String(tool.stderr));
        times[`tool ${format}`].push(Number(process.hrtime.bigint() - started) / 1e9);
      }
    }
    console.log(`${engine}: bench/busy.txt, 2,050 frames (34.17 s), median of 3:`);
    for (const [what, seconds] of Object.entries(times)) {
      const [who, format] = what.split(' ');
      console.log(`  ${what}: ${median(seconds).toFixed(2)} s (${seconds.map((s) => s.toFixed(2))
          .join(', ')}), ${kib(path.join(work, `${who}.${format}`))}`);
    }
    for (const format of ['mp4', 'gif'])
      console.log(`  page / tool, ${format}: ${(median(times[`page ${format}`]) /
                                                median(times[`tool ${format}`])).toFixed(2)}`);

    console.log(`${engine}: browser memory (all its processes), baseline and peak while the ` +
                'clip is made:');
    for (const [name, script] of [['busy.txt', busy], ['busy.txt x 10', long]]) {
      const other = await watchedPage(browser);
      await other.page.goto(await linkOf(script, server.address));
      await untilRunning(other.page);
      for (const format of ['mp4', 'gif']) {
        await new Promise((resolve) => setTimeout(resolve, 1000));
        const baseline = browserMemory(browser.profile);
        let peak = baseline;
        const sampler = setInterval(() => {
          peak = Math.max(peak, browserMemory(browser.profile));
        }, 50);
        const file = path.join(work, `memory.${format}`);
        const made = await makeClip(browser, other.page, file, { format }, 600000);
        clearInterval(sampler);
        console.log(`  ${name} ${format}: ${baseline.toFixed(0)} MiB, peak ${peak.toFixed(0)} ` +
                    `MiB (+${(peak - baseline).toFixed(0)}), in ${(made.ms / 1000).toFixed(1)} s, ` +
                    `${kib(file)}`);
      }
      await other.page.close();
    }
  } finally {
    await browser.stop();
  }
}
