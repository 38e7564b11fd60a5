// The page's clips against the replay tool's, side by side in one run:
// bench/busy.txt (2,050 frames) as a link, its MP4 and GIF made in headless
// Chromium (from the press of "Make the clip" to the download) and by
// `smirrel-replay --video`, each the median of three, alternating; the
// clips' sizes; and the browser's peak memory while it makes the MP4 and
// the GIF of bench/busy.txt ten times over (20,500 frames), against the
// same for bench/busy.txt once.
// Usage: node bench/page_clips.mjs   (after web/build.sh, the release
// build's smirrel-replay, and npm ci in tests/web)
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import {
  makeClip, replayTool, root, runReplay, startBrowser, startServer, untilRunning, watchedPage,
} from '../tests/web/support.mjs';

const work = mkdtempSync(path.join(tmpdir(), 'smirrel-page-clips-'));
const busy = path.join(root, 'bench/busy.txt');
const long = path.join(work, 'long.txt');
writeFileSync(long, readFileSync(busy, 'utf8').repeat(10));
const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];
const kib = (file) => `${Math.round(statSync(file).size / 1024)} KiB`;

// The resident memory of every process of the browser with `profile`, in
// MiB.
function browserMemory(profile) {
  let kilobytes = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!command.includes(profile)) continue;
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      kilobytes += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] || 0);
    } catch {
      // gone meanwhile
    }
  }
  return kilobytes / 1024;
}

async function linkOf(script, site) {
  const made = await runReplay(['--link', script, '--site', site]);
  if (made.status !== 0) throw new Error(made.stderr);
  return String(made.stdout).trim();
}

const server = await startServer();
const browser = await startBrowser('chromium');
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
  console.log('bench/busy.txt, 2,050 frames (34.17 s), median of 3:');
  for (const [what, seconds] of Object.entries(times)) {
    const [who, format] = what.split(' ');
    console.log(`  ${what}: ${median(seconds).toFixed(2)} s (${seconds.map((s) => s.toFixed(2))
        .join(', ')}), ${kib(path.join(work, `${who}.${format}`))}`);
  }

  console.log('browser memory (all its processes), baseline and peak while the clip is made:');
  for (const [name, script] of [['busy.txt', busy], ['busy.txt x 10', long]]) {
    const other = await watchedPage(browser);
    await other.page.goto(await linkOf(script, server.address));
    await untilRunning(other.page);
    await page.close().catch(() => {});
    for (const format of ['mp4', 'gif']) {
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const baseline = browserMemory(browser.profile);
      let peak = baseline;
      const sampler = setInterval(() => { peak = Math.max(peak, browserMemory(browser.profile)); },
                                  50);
      const file = path.join(work, `memory.${format}`);
      const made = await makeClip(browser, other.page, file, { format }, 600000);
      clearInterval(sampler);
      console.log(`  ${name} ${format}: ${baseline.toFixed(0)} MiB, peak ${peak.toFixed(0)} MiB ` +
                  `(+${(peak - baseline).toFixed(0)}), in ${(made.ms / 1000).toFixed(1)} s, ` +
                  `${kib(file)}`);
    }
    await other.page.close();
  }
} finally {
  await browser.stop();
  server.stop();
  rmSync(work, { recursive: true, force: true });
}
