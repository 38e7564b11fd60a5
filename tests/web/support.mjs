// The web build in a headless browser: the page's server, the browser, and
// what the tests read off the canvas.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = process.env.SMIRREL_WEB_DIR || path.join(root, 'build/web/site');

// The address "Other stuff" opens, from the file the build makes the
// program's credits of.
export const homePage = (() => {
  const credits = path.join(root, 'view/credits.json');
  const address = JSON.parse(readFileSync(credits, 'utf8')).homePage;
  if (typeof address !== 'string' || !address) throw new Error(`${credits}: no "homePage"`);
  return address;
})();

// The application id, as the build makes it of the home page: its host
// name turned round (cmake/Credits.cmake).
export const appId = new URL(homePage).hostname.split('.').reverse()
    .map((label) => label.replace(/-/g, '_')).join('.');

// Starts `command` and resolves with its process and the first match of
// `pattern` in its output, which must come before it ends.
// Lines of the other stream go to stderr, less those matching `quiet`.
async function startAndRead(command, args, pattern, { stream = 'stdout', quiet = null } = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const other = stream === 'stdout' ? child.stderr : child.stdout;
  other.on('data', (chunk) => {
    const lines = String(chunk).split('\n').filter((line) => line && !(quiet && quiet.test(line)));
    if (lines.length) process.stderr.write(lines.join('\n') + '\n');
  });
  const match = await new Promise((resolve, reject) => {
    let seen = '';
    child[stream].on('data', (chunk) => {
      seen += chunk;
      const found = seen.match(pattern);
      if (found) resolve(found);
    });
    child.once('exit', (code) => reject(new Error(`${command} ended with ${code}: ${seen}`)));
  });
  return { child, match };
}

// The server that web/serve.sh runs, on a free port.
export async function startServer() {
  const { child, match } = await startAndRead(
      'python3', [path.join(root, 'web/serve.py'), site, '0'], /^(http:\/\/127\.0\.0\.1:\d+\/)\n/);
  return { address: match[1], stop: () => child.kill() };
}

// A plain static server with no headers of its own (Python's), serving
// `directory` on a free port of 127.0.0.1; its address is the root.
export async function startStaticServer(directory) {
  const { child, match } = await startAndRead(
      'python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', directory, '0'],
      /port (\d+)/, { quiet: /^\S+ - - \[.*\] "/ });
  return { address: `http://127.0.0.1:${match[1]}/`, stop: () => child.kill() };
}

// Debian's Chromium from PATH, headless, with a profile of its own;
// `options` go to the context (a phone's viewport and touch).
export async function startBrowser(options = {}) {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' })
      .trim();
  const profile = mkdtempSync(path.join(tmpdir(), 'smirrel-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    // smirrel.test is this machine under a name that is not a secure origin.
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--host-resolver-rules=MAP smirrel.test 127.0.0.1',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 720 },
    ...options,
  });
  return {
    context,
    profile,
    async stop() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A fresh page and the list of errors it reports.
export async function watchedPage(context) {
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  return { page, problems };
}

// Until the program in `page` has painted its first frame.
export function untilRunning(page) {
  return page.waitForFunction(() => window.smirrelStats && smirrelStats.frames > 0);
}

// A fresh page with the program running and its first frame painted.
export async function openProgram(context, address) {
  const { page, problems } = await watchedPage(context);
  const response = await page.goto(address);
  await untilRunning(page);
  return { page, response, problems };
}

// Polls `probe` until it gives something truthy; fails after `timeout` ms
// with `what`.
export async function until(probe, what, timeout = 30000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`still waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The window's content as the canvas shows it, in window pixels.
export async function canvasPixels(page) {
  return page.evaluate(() => {
    const canvas = document.querySelector('canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return { width: canvas.width, height: canvas.height, data: Array.from(data) };
  }).then((pixels) => new Pixels(pixels));
}

export class Pixels {
  constructor({ width, height, data }) {
    Object.assign(this, { width, height, data });
  }

  at(x, y) {
    const i = (y * this.width + x) * 4;
    return { r: this.data[i], g: this.data[i + 1], b: this.data[i + 2] };
  }

  brightness(x, y) {
    const { r, g, b } = this.at(x, y);
    return Math.max(r, g, b);
  }

  // Pixels brighter than `threshold` in the rectangle (edges included),
  // their centre and their colour sums.
  lit({ left = 0, top = 0, right = this.width - 1, bottom = this.height - 1 } = {},
      threshold = 40) {
    let count = 0, x = 0, y = 0, r = 0, g = 0, b = 0;
    for (let row = top; row <= bottom; row++) {
      for (let column = left; column <= right; column++) {
        if (this.brightness(column, row) <= threshold) continue;
        const pixel = this.at(column, row);
        count++;
        x += column;
        y += row;
        r += pixel.r;
        g += pixel.g;
        b += pixel.b;
      }
    }
    return { count, x: x / count, y: y / count, r, g, b };
  }

  allBlack(area) {
    return this.lit(area, 0).count === 0;
  }
}

// Where window pixel (x, y) is on the page: its centre.
export async function pagePoint(page, x, y) {
  const box = await page.locator('canvas').boundingBox();
  const { width, height } = await page.evaluate(() => {
    const canvas = document.querySelector('canvas');
    return { width: canvas.width, height: canvas.height };
  });
  return { x: box.x + (x + 0.5) * box.width / width, y: box.y + (y + 0.5) * box.height / height };
}

// The native replay tool: $SMIRREL_REPLAY, or the release build's (run.sh
// builds it when it is missing).
export const replayTool = process.env.SMIRREL_REPLAY ||
    path.join(root, 'build/release/tools/replay/smirrel-replay');

// Runs the replay tool with `args`; its status, its standard error, and the
// last `keep` bytes of its standard output (the last frame, with --raw -).
export function runReplay(args, { env = {}, keep = 1 << 20 } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(replayTool, args, { env: { ...process.env, ...env },
                                            stdio: ['ignore', 'pipe', 'pipe'] });
    let tail = Buffer.alloc(0), stderr = '';
    child.stdout.on('data', (chunk) => {
      tail = Buffer.concat([tail, chunk]);
      if (tail.length > keep) tail = tail.subarray(tail.length - keep);
    });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.once('error', reject);
    child.once('close', (status) => resolve({ status, stderr, stdout: tail }));
  });
}

// The tool's last frame of `script` (a file or a link), blue, green, red,
// alpha bytes of 320 x 200 pixels.
export async function nativeLastFrame(script) {
  const kFrameBytes = 320 * 200 * 4;
  const { status, stderr, stdout } = await runReplay(['--raw', '-', script],
                                                     { keep: kFrameBytes });
  if (status !== 0 || stdout.length !== kFrameBytes)
    throw new Error(`smirrel-replay ${script}: status ${status}: ${stderr}`);
  return stdout;
}

// The columns and rows of `pixels` (the canvas) that differ from `frame`
// (the tool's buffer, 320 x 200), as a count and the first few.
export function frameDifferences(pixels, frame) {
  const differ = [];
  for (let y = 0; y < 200; y++) {
    for (let x = 0; x < 320; x++) {
      const i = (y * 320 + x) * 4, shown = pixels.at(x, y);
      if (shown.r !== frame[i + 2] || shown.g !== frame[i + 1] || shown.b !== frame[i])
        differ.push([x, y]);
    }
  }
  return { count: differ.length, first: differ.slice(0, 5) };
}

// Makes a clip with the page's "Make a clip" and saves its download as
// `file`: what the page said of it, and the milliseconds from the press to
// the download. `choices`: format ('mp4', 'webm' or 'gif'), scale, from and
// to (as typed, in seconds).
export async function makeClip(page, file, { format = 'mp4', scale = 1, from = '', to = '' } = {},
                               timeout = 120000) {
  await openClipBox(page);
  await page.selectOption('#clip-format', format);
  await page.selectOption('#clip-scale', String(scale));
  await page.fill('#clip-from', String(from));
  await page.fill('#clip-to', String(to));
  const started = Date.now();
  const download = page.waitForEvent('download', { timeout });
  // The press clears what the box said of the clip before; anything it
  // says now but that the clip is made is a refusal.
  await page.click('#clip-make');
  const refused = page.waitForFunction(() => {
    const said = document.getElementById('clip-said');
    return !said.hidden && !said.textContent.startsWith('The clip is made');
  }, null, { timeout }).then(async () => {
    throw new Error(await page.locator('#clip-said').textContent());
  });
  refused.catch(() => {});
  download.catch(() => {});
  const made = await Promise.race([download, refused]);
  const ms = Date.now() - started;
  await made.saveAs(file);
  await page.locator('#clip-running').waitFor({ state: 'hidden' });
  return { said: await page.locator('#clip-said').textContent(), ms, name: made.suggestedFilename() };
}

export async function openClipBox(page) {
  if (await page.locator('#clip-box').isHidden()) await page.click('.make-clip');
  await page.locator('#clip-box').waitFor();
}

// Keeps every job the page hands its clip workers in window.clipJobs, so a
// test can replay the very session the clip was made of.
export async function keepClipJobs(context) {
  await context.addInitScript(() => {
    window.clipJobs = [];
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function(message, ...rest) {
      if (message && message.job) window.clipJobs.push(message.job);
      return post.call(this, message, ...rest);
    };
  });
}

// The last clip job's session: {kind, text} (a script, or a link's
// fragment).
export async function lastClipSession(page) {
  return page.evaluate(() => {
    const job = window.clipJobs[window.clipJobs.length - 1];
    return { kind: job.kind, text: new TextDecoder().decode(job.bytes) };
  });
}

// Makes the page's VideoEncoder refuse `codecs` (their first letters, e.g.
// 'avc1'), as a browser without them does.
export async function refuseCodecs(context, codecs) {
  await context.addInitScript((codecs) => {
    if (typeof VideoEncoder === 'undefined') return;
    const check = VideoEncoder.isConfigSupported.bind(VideoEncoder);
    VideoEncoder.isConfigSupported = (config) =>
      codecs.some((codec) => config.codec.startsWith(codec)) ?
          Promise.resolve({ supported: false, config }) : check(config);
  }, codecs);
}
