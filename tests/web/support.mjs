// The web build in a headless browser: the page's server, the browser, and
// what the tests read off the canvas.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';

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

// The servers started here end with this process, however it ends.
const children = new Set();
process.once('exit', () => children.forEach((child) => child.kill()));

// Starts `command` and resolves with its process and the first match of
// `pattern` in its output, which must come before it ends.
// Lines of the other stream go to stderr, less those matching `quiet`, which
// go to `heard` if given.
async function startAndRead(command, args, pattern,
                            { stream = 'stdout', quiet = null, heard = null, env = {} } = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'],
                                       env: { ...process.env, ...env } });
  children.add(child);
  child.once('exit', () => children.delete(child));
  const other = stream === 'stdout' ? child.stderr : child.stdout;
  let partial = '';
  other.on('data', (chunk) => {
    const all = (partial + chunk).split('\n');
    partial = all.pop();
    const lines = all.filter((line) => {
      if (!(quiet && quiet.test(line))) return line !== '';
      heard?.(line);
      return false;
    });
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

// Ends `child`; resolves once it has gone, so that nothing answers on its
// port any more.
function stopper(child) {
  const gone = new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once('exit', resolve);
  });
  return () => {
    child.kill();
    return gone;
  };
}

// The server that web/serve.sh runs, on a free port. `onAnswer`: called
// with { path, status, bytes } (the body's bytes as sent) for every answer.
export async function startServer({ onAnswer = null } = {}) {
  const { child, match } = await startAndRead(
      'python3', [path.join(root, 'web/serve.py'), site, '0'], /^(http:\/\/127\.0\.0\.1:\d+\/)\n/,
      onAnswer ? {
        env: { SMIRREL_SERVE_LOG: '1' }, quiet: /^\S+ \d{3} \d+$/,
        heard: (line) => {
          const [path, status, bytes] = line.split(' ');
          onAnswer({ path, status: Number(status), bytes: Number(bytes) });
        },
      } : {});
  return { address: match[1], stop: stopper(child) };
}

// A plain static server with no headers of its own (Python's), serving
// `directory` on a free port of 127.0.0.1; its address is the root.
export async function startStaticServer(directory) {
  const { child, match } = await startAndRead(
      'python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', directory, '0'],
      /port (\d+)/, { quiet: /^\S+ - - \[.*\] "/ });
  return { address: `http://127.0.0.1:${match[1]}/`, stop: stopper(child) };
}

// For the tests of one file: the built site as a plain static host serves
// it, from before them, and a scratch folder; both go after them. Its
// `address` is the site's, `file(name)` a path in the folder.
export function servedSite(name) {
  let server = null;
  const fixture = {
    folder: mkdtempSync(path.join(tmpdir(), `smirrel-${name}-`)),
    get address() { return server.address; },
    file: (file) => path.join(fixture.folder, file),
  };
  before(async () => {
    server = await startStaticServer(site);
  });
  after(async () => {
    await server?.stop();
    rmSync(fixture.folder, { recursive: true, force: true });
  });
  return fixture;
}

// The engines the page is tested in, each from its Debian package, and how
// each is started. SMIRREL_WEB_ENGINES (a comma-separated list) picks some
// of them.
const kEngines = {
  chromium: { command: 'chromium', launch: chromiumOptions },
  firefox: { command: 'firefox-esr', launch: firefoxOptions },
};

export const engines = (() => {
  const asked = process.env.SMIRREL_WEB_ENGINES;
  if (asked === undefined) return Object.keys(kEngines);
  const names = asked.split(',').map((name) => name.trim()).filter(Boolean);
  const unknown = names.filter((name) => !Object.hasOwn(kEngines, name));
  if (!names.length || unknown.length) {
    throw new Error(`SMIRREL_WEB_ENGINES=${JSON.stringify(asked)}: ` +
                    `${unknown.length ? `no engine ${unknown.join(', ')}` : 'no engine named'}; ` +
                    `the engines are ${Object.keys(kEngines).join(', ')}`);
  }
  return names;
})();

// A test's name, saying which engine it ran in.
export const inEngine = (engine, name) => `[${engine}] ${name}`;

function chromiumOptions({ profile, outside }) {
  return {
    defaultViewport: { width: 1280, height: 720 },
    args: [
      '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--proxy-server=${outside.proxy}`,
      // Its sandbox refuses to start as root.
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
    ],
    userDataDir: profile,
  };
}

function firefoxOptions({ profile, outside, downloads, phone, clipboard }) {
  const [host, port] = outside.proxy.split(':');
  return {
    browser: 'firefox',
    userDataDir: profile,
    defaultViewport: phone ? { width: kPhone.width, height: kPhone.height }
                           : { width: 1280, height: 720 },
    extraPrefsFirefox: {
      // Downloads go straight to `downloads`, asking nothing.
      'browser.download.dir': downloads,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.start_downloads_in_tmp_dir': false,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.download.alwaysOpenPanel': false,
      'browser.helperApps.neverAsk.saveToDisk':
          'text/plain,application/x-smirrel-session,image/png,image/gif,video/mp4,video/webm',
      // The phone's finger, as the page's media queries see it (a coarse
      // pointer); the screen's size is the viewport's.
      ...(phone ? { 'ui.primaryPointerCapabilities': 1, 'ui.allPointerCapabilities': 1 } : {}),
      // The clipboard read without the menu that asks the person first.
      ...(clipboard ? { 'dom.events.testing.asyncClipboard': true } : {}),
      // Every address but this machine's goes through the outside server.
      'network.proxy.type': 1,
      'network.proxy.http': host,
      'network.proxy.http_port': Number(port),
      'network.proxy.ssl': host,
      'network.proxy.ssl_port': Number(port),
      'network.proxy.no_proxies_on': '',
      'network.trr.mode': 5,
      // No traffic of its own: portal and connectivity checks, updates,
      // reports, block lists, prefetches.
      'network.captive-portal-service.enabled': false,
      'network.connectivity-service.enabled': false,
      'network.dns.disablePrefetch': true,
      'network.prefetch-next': false,
      'app.update.auto': false,
      'app.update.enabled': false,
      'browser.safebrowsing.update.enabled': false,
      'datareporting.policy.dataSubmissionEnabled': false,
      'toolkit.telemetry.enabled': false,
      'extensions.blocklist.enabled': false,
      'extensions.getAddons.cache.enabled': false,
      'media.gmp-manager.updateEnabled': false,
      'browser.region.network.url': '',
    },
  };
}

// The world outside this machine as the browsers see it, one HTTP proxy:
// the home page (over TLS, with a certificate of its own that the
// browsers are told to accept), smirrel.test as this machine under a name
// that is not a secure origin, and nothing else (every other address is
// refused, so nothing leaves the machine).
async function startOutside() {
  const home = new URL(homePage);
  const keys = mkdtempSync(path.join(tmpdir(), 'smirrel-outside-'));
  let tls;
  try {
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2',
                             '-subj', `/CN=${home.hostname}`,
                             '-addext', `subjectAltName=DNS:${home.hostname}`,
                             '-keyout', path.join(keys, 'key.pem'),
                             '-out', path.join(keys, 'cert.pem')], { stdio: 'ignore' });
    tls = { key: readFileSync(path.join(keys, 'key.pem')),
            cert: readFileSync(path.join(keys, 'cert.pem')) };
  } finally {
    rmSync(keys, { recursive: true, force: true });
  }
  const homeServer = https.createServer(tls, (request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html' }).end('home');
  });
  const proxy = http.createServer((request, response) => {
    // A plain request through a proxy names its whole address.
    const address = new URL(request.url);
    if (address.hostname !== 'smirrel.test') {
      response.writeHead(403).end();
      return;
    }
    const forwarded = http.request(
        { host: '127.0.0.1', port: address.port || 80, method: request.method,
          path: address.pathname + address.search, headers: request.headers },
        (answer) => {
          response.writeHead(answer.statusCode, answer.headers);
          answer.pipe(response);
        });
    forwarded.on('error', () => response.destroy());
    request.pipe(forwarded);
  });
  const sockets = new Set();
  const track = (socket) => {
    sockets.add(socket);
    socket.once('close', () => sockets.delete(socket));
    socket.on('error', () => socket.destroy());
  };
  proxy.on('connection', track);
  homeServer.on('connection', track);
  proxy.on('connect', (request, socket, head) => {
    if (request.url !== `${home.hostname}:${home.port || 443}`) {
      socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
      return;
    }
    const tunnel = net.connect(homeServer.address().port, '127.0.0.1', () => {
      socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      tunnel.write(head);
      tunnel.pipe(socket);
      socket.pipe(tunnel);
    });
    track(tunnel);
    tunnel.once('close', () => socket.destroy());
    socket.once('close', () => tunnel.destroy());
  });
  const listen = (server) => new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  await Promise.all([listen(homeServer), listen(proxy)]);
  return {
    proxy: `127.0.0.1:${proxy.address().port}`,
    stop() {
      for (const socket of sockets) socket.destroy();
      return Promise.all([homeServer, proxy].map(
          (server) => new Promise((resolve) => server.close(resolve))));
    },
  };
}

// A phone's screen: its size in CSS pixels, a finger for a pointer.
const kPhone = { width: 390, height: 844, isMobile: true, hasTouch: true };

// A browser of `engine`, headless, with a fresh profile of its own.
// `phone`: its pages are on a phone's screen. `clipboard`: the origin
// whose pages may read the clipboard without asking.
export async function startBrowser(engine, { phone = false, clipboard = null } = {}) {
  const { command, launch } = kEngines[engine];
  const executablePath = execFileSync('sh', ['-c', `command -v ${command}`], { encoding: 'utf8' })
      .trim();
  const outside = await startOutside();
  const profile = mkdtempSync(path.join(tmpdir(), `smirrel-${engine}-`));
  const downloads = mkdtempSync(path.join(tmpdir(), 'smirrel-downloads-'));
  const cleanUp = async () => {
    await outside.stop();
    for (const folder of [profile, downloads]) rmSync(folder, { recursive: true, force: true });
  };
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath, headless: true, acceptInsecureCerts: true, protocolTimeout: 60000,
      ...launch({ profile, outside, downloads, phone, clipboard }),
    });
    if (engine === 'chromium') {
      const context = browser.defaultBrowserContext();
      await context.setDownloadBehavior({ policy: 'allow', downloadPath: downloads });
      if (clipboard) {
        await context.overridePermissions(
            clipboard, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
      }
    }
    return new Session(engine, browser, { profile, downloads, phone }, cleanUp);
  } catch (error) {
    await browser?.close();
    await cleanUp();
    throw error;
  }
}

// One browser, and what the tests ask of it in the same words for every
// engine.
class Session {
  #browser;
  #cleanUp;
  #offline = false;
  #phone;

  constructor(engine, browser, { profile, downloads, phone }, cleanUp) {
    this.engine = engine;
    this.profile = profile;
    this.downloads = downloads;
    this.#browser = browser;
    this.#phone = phone;
    this.#cleanUp = cleanUp;
  }

  async newPage() {
    const page = await this.#browser.newPage();
    // Chromium's phone is the page's: Firefox's is in its preferences.
    if (this.#phone && this.engine === 'chromium') await page.setViewport(kPhone);
    if (this.#offline) await page.setOfflineMode(true);
    return page;
  }

  // Pages of `origin` may not write to the clipboard, as in a browser that
  // denies it; false where the engine has no such setting (Firefox lets a
  // page write to it after any press).
  async denyClipboard(origin) {
    if (this.engine !== 'chromium') return false;
    await this.#browser.defaultBrowserContext().setPermission(
        origin, { permission: { name: 'clipboard-write' }, state: 'denied' });
    return true;
  }

  // Runs `action` and resolves with the file it downloads ({ name, bytes })
  // once the browser has written it whole. A file of a name already there
  // counts once it is written again: Chromium writes a second download of
  // the same name over the first (the page names a session by the second).
  // `timeout` (ms) for the download to start; `refused`, a probe that gives
  // why none comes (something truthy), fails it at once.
  async download(action, { timeout = 30000, refused = null } = {}) {
    const written = (file) => {
      try {
        return statSync(path.join(this.downloads, file)).mtimeMs;
      } catch {
        return null;  // gone meanwhile: a partial file renamed
      }
    };
    const before = new Map(readdirSync(this.downloads).map((file) => [file, written(file)]));
    await action();
    const partial = /\.(part|crdownload)$/;
    const deadline = Date.now() + timeout;
    // Firefox writes in place: the size holds once the download is over. It
    // may also write under a name of its own and rename the file once done:
    // a file gone meanwhile was not the download, which is looked for again.
    for (;;) {
      const name = await until(async () => {
        const why = refused && await refused();
        if (why) throw new Error(why);
        const files = readdirSync(this.downloads)
            .filter((file) => !before.has(file) || written(file) !== before.get(file));
        const done = files.filter((file) => !partial.test(file));
        return done.length === 1 && files.length === 1 && done[0];
      }, 'a download', Math.max(0, deadline - Date.now()));
      const file = path.join(this.downloads, name);
      let size = -1;
      const ended = await until(async () => {
        const now = statSync(file, { throwIfNoEntry: false });
        if (!now) return 'gone';
        const settled = now.size === size && now.size > 0;
        size = now.size;
        if (!settled) await new Promise((resolve) => setTimeout(resolve, 100));
        return settled && 'whole';
      }, `${name} written whole`);
      if (ended === 'gone') continue;
      let bytes = null;
      try {
        bytes = readFileSync(file);
      } catch (error) {
        if (error.code !== 'ENOENT') throw error;
      }
      // The name holds a moment longer: the download's own.
      await new Promise((resolve) => setTimeout(resolve, 200));
      if (bytes && statSync(file, { throwIfNoEntry: false })) return { name, bytes };
    }
  }

  // Once no page has had a request under way for half a second: what a
  // page still loads in the background (what it names for the browser to
  // fetch early, say) is not cut short by a network the test takes away.
  async untilNetworkIdle() {
    for (const page of await this.#browser.pages())
      await page.waitForNetworkIdle({ idleTime: 500, timeout: 60000 });
  }

  // The browser's network for every page, open and to come.
  async setOffline(offline) {
    this.#offline = offline;
    for (const page of await this.#browser.pages()) await page.setOfflineMode(offline);
  }

  // Runs `body` with the list of tabs that the pages open meanwhile (their
  // puppeteer targets), kept up to date.
  async withOpenedTabs(body) {
    const opened = [];
    const onTarget = (target) => {
      if (target.type() === 'page') opened.push(target);
    };
    this.#browser.on('targetcreated', onTarget);
    try {
      await body(opened);
    } finally {
      this.#browser.off('targetcreated', onTarget);
    }
  }

  // The browser's own reading of the page's web app manifest and its
  // installability check ({ errors, url, installabilityErrors }), where the
  // engine has them (Chromium); null elsewhere.
  async appManifest(page) {
    if (this.engine !== 'chromium') return null;
    const cdp = await page.createCDPSession();
    try {
      const { errors, url } = await cdp.send('Page.getAppManifest');
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      return { errors, url, installabilityErrors };
    } finally {
      await cdp.detach();
    }
  }

  // The port of Chromium's DevTools protocol, for tools that drive it
  // themselves (Lighthouse).
  debuggingPort() {
    if (this.engine !== 'chromium') throw new Error(`${this.engine} has no DevTools port`);
    return Number(new URL(this.#browser.wsEndpoint()).port);
  }

  async stop() {
    try {
      await this.#browser.close();
    } finally {
      await this.#cleanUp();
    }
  }
}

// A fresh page and the list of errors it reports.
export async function watchedPage(session) {
  const page = await session.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  return { page, problems };
}

// Runs `body` with a fresh browser of `engine` (a profile of its own, as
// startBrowser's `options` say), ended however it goes.
export async function withBrowser(engine, body, options) {
  const browser = await startBrowser(engine, options);
  try {
    return await body(browser);
  } finally {
    await browser.stop();
  }
}

// Runs `body` with a page of `address` in a fresh browser of `engine`, the
// program running in it, and then sees that the page reported no error.
export function withPage(engine, address, body, options) {
  return withBrowser(engine, async (browser) => {
    const { page, problems } = await watchedPage(browser);
    await page.goto(address);
    await untilRunning(page);
    await body(page, browser);
    assert.deepEqual(problems, []);
  }, options);
}

// Selectors for what a visitor sees: an element of `role` named `name` (any
// name if none), and the element whose text is `text`.
export const byRole = (role, name) =>
  `::-p-aria(${name === undefined ? '' : `[name=${JSON.stringify(name)}]`}[role="${role}"])`;
export const byText = (text) => `::-p-text(${JSON.stringify(text)})`;

// Until `selector` matches a visible element in `scope` (a page or an
// element); that element.
export const shown = (scope, selector) => scope.waitForSelector(selector, { visible: true });

export const textOf = (element) => element.evaluate((e) => e.textContent);
export const countOf = async (scope, selector) => (await scope.$$(selector)).length;

// Until `test`, run in `page` with `args`, gives something truthy; that.
// The page may reload while it is waited for (once on a first visit, to
// run under its service worker, and to play a file or leave a link): a
// look that a reload cuts off is taken again (Firefox reports such a cut
// with errors the protocol library does not know as one), and the last of
// those errors is told if the wait runs out.
export async function untilInPage(page, test, what, { timeout = 30000, args = [] } = {}) {
  let cut = null;
  const look = () => page.evaluate(test, ...args).catch((error) => {
    cut = error;
    return false;
  });
  try {
    return await until(look, what, timeout);
  } catch (error) {
    if (cut) error.message += ` (the last look failed: ${cut.message})`;
    throw error;
  }
}

// Until the program in `page` has painted its first frame.
export const untilRunning = (page) =>
  untilInPage(page, () => (window.smirrelStats?.frames ?? 0) > 0,
              'the program to paint its first frame');

// Runs `action`, which loads the page afresh (a button's reload, a file
// kept to be played), and waits for the program to run in the new page, not
// the old one, which shows its frames until the load replaces it.
export async function untilLoadedBy(page, action) {
  await Promise.all([page.waitForNavigation(), action()]);
  await untilRunning(page);
}

// Until the site's service worker in `page` is active, of `build` (any, if
// null), with no other on its way, and its store holds every file of its
// build (the page has it fill its store once it is idle).
export const untilWorkerWhole = (page, build = null) => page.waitForFunction(async (build) => {
  const registration = await navigator.serviceWorker.getRegistration();
  const active = registration?.active;
  const named = active && new URL(active.scriptURL).searchParams.get('v');
  if (!active || registration.installing || registration.waiting || (build && named !== build))
    return false;
  const store = (await caches.keys()).find((kept) => kept.endsWith(` ${named}`));
  if (!store) return false;
  const stored = (await (await caches.open(store)).keys()).map((request) => request.url);
  const list = JSON.parse(await (await caches.match(
      new URL('smirrel-build-list.json', registration.scope).href, { cacheName: store })).text());
  return Object.keys(list.files).every(
      (file) => stored.includes(new URL(file, registration.scope).href));
}, { polling: 200, timeout: 60000 }, build);

// Reloads `page` as its visitor would, and resolves when the new document
// has loaded. Not Chromium's own reload command: after the page has once
// reloaded itself into its service worker, that one loads the page as it
// was first fetched, past the worker.
export async function reload(page) {
  const [response] = await Promise.all([
    page.waitForNavigation(),
    page.evaluate(() => { setTimeout(() => location.reload()); }),
  ]);
  return response;
}

// A fresh page with the program running and its first frame painted.
export async function openProgram(session, address) {
  const { page, problems } = await watchedPage(session);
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

// The window's content as the canvas shows it, in window pixels. The bytes
// cross from the page as base64 text: a list of numbers that long takes
// seconds through some engines' protocols.
export async function canvasPixels(page) {
  const { width, height, base64 } = await page.evaluate(() => {
    const canvas = document.querySelector('canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = '';
    for (let at = 0; at < data.length; at += 0x8000)
      binary += String.fromCharCode.apply(null, data.subarray(at, at + 0x8000));
    return { width: canvas.width, height: canvas.height, base64: btoa(binary) };
  });
  return new Pixels({ width, height, data: Buffer.from(base64, 'base64') });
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
  const box = await (await page.$('canvas')).boundingBox();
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

// Sets the value of the field `selector` as typed there.
async function setField(page, selector, value) {
  await page.$eval(selector, (field, value) => {
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
}

// Whether the element `selector` matches is shown.
export const isShown = (page, selector) => page.$eval(selector, (e) => e.checkVisibility());

// Makes a clip with the page's "Make a clip" and saves its download as
// `file`: what the page said of it, and the milliseconds from the press to
// the download. `choices`: format ('mp4', 'webm' or 'gif'), scale, from and
// to (as typed, in seconds).
export async function makeClip(session, page, file,
                               { format = 'mp4', scale = 1, from = '', to = '' } = {},
                               timeout = 120000) {
  await openClipBox(page);
  await page.select('#clip-format', format);
  await page.select('#clip-scale', String(scale));
  await setField(page, '#clip-from', String(from));
  await setField(page, '#clip-to', String(to));
  let started;
  // The press clears what the box said of the clip before; anything it
  // says now but that the clip is made is a refusal.
  const made = await session.download(async () => {
    started = Date.now();
    await page.click('#clip-make');
  }, {
    timeout,
    refused: () => page.evaluate(() => {
      const said = document.getElementById('clip-said');
      return !said.hidden && !said.textContent.startsWith('The clip is made') && said.textContent;
    }),
  });
  const ms = Date.now() - started;
  writeFileSync(file, made.bytes);
  await page.waitForSelector('#clip-running', { hidden: true });
  return { said: await page.$eval('#clip-said', (e) => e.textContent), ms, name: made.name };
}

export async function openClipBox(page) {
  if (!await isShown(page, '#clip-box')) await page.click('.make-clip');
  await page.waitForSelector('#clip-box', { visible: true });
}

// Keeps every job `page` hands its clip workers in window.clipJobs, so a
// test can replay the very session the clip was made of. Before the page
// loads.
export async function keepClipJobs(page) {
  await page.evaluateOnNewDocument(() => {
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

// Makes the VideoEncoder of `page` refuse `codecs` (their first letters,
// e.g. 'avc1'), as a browser without them does. Before the page loads.
export async function refuseCodecs(page, codecs) {
  await page.evaluateOnNewDocument((codecs) => {
    if (typeof VideoEncoder === 'undefined') return;
    const check = VideoEncoder.isConfigSupported.bind(VideoEncoder);
    VideoEncoder.isConfigSupported = (config) =>
      codecs.some((codec) => config.codec.startsWith(codec)) ?
          Promise.resolve({ supported: false, config }) : check(config);
  }, codecs);
}

// What `page`'s browser encodes of the clip formats, as the page asks it:
// { mp4, webm }.
export function clipEncoders(page) {
  return page.evaluate(async () => {
    const encodes = async (codec) => {
      if (typeof VideoEncoder === 'undefined' || !VideoEncoder.isConfigSupported) return false;
      try {
        return !!(await VideoEncoder.isConfigSupported(
            { codec, width: 1280, height: 800, bitrate: 8e6, framerate: 60 })).supported;
      } catch {
        return false;
      }
    };
    return { mp4: await encodes('avc1.640028'), webm: await encodes('vp09.00.40.08') };
  });
}

// The pixels of a PNG of 8-bit RGB or RGBA (as the replay tool and the
// browsers write them): { width, height, rgb }, three bytes a pixel, alpha
// left out.
export function decodePng(bytes) {
  const kSignature = '89504e470d0a1a0a';
  if (bytes.subarray(0, 8).toString('hex') !== kSignature) throw new Error('not a PNG');
  let width = 0, height = 0, channels = 0;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const size = bytes.readUInt32BE(at), type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + size);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace !== 0)
        throw new Error(`a PNG of depth ${depth}, colour type ${colour}, interlace ${interlace}`);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + size;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * channels);
  const paeth = (a, b, c) => {
    const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? out[y * stride + x - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      const predicted = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      if (predicted === undefined) throw new Error(`PNG filter ${filter}`);
      out[y * stride + x] = (value + predicted) & 0xff;
    }
  }
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++) out.copy(rgb, i * 3, i * channels, i * channels + 3);
  return { width, height, rgb };
}

// Keeps every text the page's notice shows in window.noticesSaid, across
// the page's reloads. Before the page loads.
export async function keepNotices(page) {
  await page.evaluateOnNewDocument(() => {
    window.noticesSaid = [];
    document.addEventListener('DOMContentLoaded', () => {
      const notice = document.getElementById('notice');
      const keep = () => window.noticesSaid.push(notice.textContent);
      keep();
      new MutationObserver(keep).observe(notice, { childList: true, characterData: true,
                                                   subtree: true });
    });
  });
}

export const noticesSaid = (page) => page.evaluate(() => window.noticesSaid);
export const noticeOf = async (page) => page.$eval('#notice', (e) => e.textContent);

// Lighthouse (tests/web's lock file) on `address` in a fresh Chromium, with
// its phone's settings or, `desktop`, its desktop ones, for `categories`
// (the four by default): its report's categories ({ id: { score, failed:
// [audit titles] } }) and its figures.
export async function runLighthouse(address, {
  desktop = false, categories: asked = ['performance', 'accessibility', 'best-practices', 'seo'],
} = {}) {
  const { default: lighthouse } = await import('lighthouse');
  const config = desktop ? (await import('lighthouse/core/config/desktop-config.js')).default
                         : undefined;
  const browser = await startBrowser('chromium');
  let lhr;
  try {
    ({ lhr } = await lighthouse(address, {
      port: browser.debuggingPort(), output: 'json', logLevel: 'error',
      onlyCategories: asked,
    }, config));
  } finally {
    await browser.stop();
  }
  if (lhr.runtimeError) throw new Error(`Lighthouse: ${lhr.runtimeError.message}`);
  const categories = {};
  for (const [id, category] of Object.entries(lhr.categories)) {
    const failed = category.auditRefs
        .map((ref) => lhr.audits[ref.id])
        .filter((audit) => audit.score !== null && audit.score < 1 &&
                           audit.scoreDisplayMode !== 'informative' &&
                           audit.scoreDisplayMode !== 'manual' &&
                           audit.scoreDisplayMode !== 'notApplicable')
        .map((audit) => `${audit.id}: ${audit.title} (${audit.score})`);
    categories[id] = { score: category.score, failed };
  }
  const figure = (id) => lhr.audits[id]?.numericValue;
  return {
    categories,
    figures: { fcp: figure('first-contentful-paint'), lcp: figure('largest-contentful-paint'),
               tbt: figure('total-blocking-time'), cls: figure('cumulative-layout-shift'),
               speedIndex: figure('speed-index') },
  };
}
