// The site as it is shared: a folder on a plain static host that sends no
// isolation headers, at the root or under a sub-path; offline after one
// visit; a new build taken whole or not at all; installable as a web app.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  appendFileSync, cpSync, mkdtempSync, readdirSync, readFileSync, rmSync, utimesSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import {
  appId, byRole, byText, canvasPixels, engines, homePage, inEngine, openProgram, pagePoint, reload,
  root, shown, site, startBrowser, startStaticServer, textOf, until, untilRunning,
  untilWorkerWhole, watchedPage,
} from './support.mjs';

const folders = [];
after(() => folders.forEach((folder) => rmSync(folder, { recursive: true, force: true })));

// A copy of the built site in a folder of its own, at `subPath` below the
// folder that the server serves; the copy's directory and the server's.
// Its files are dated an hour back, as a site put up earlier would be: the
// static server's Last-Modified counts whole seconds, and a build written
// in the second of the copy would be answered "304 Not Modified" to the
// browser's check for a new worker.
function copySite(subPath) {
  const top = mkdtempSync(path.join(tmpdir(), 'smirrel-site-'));
  folders.push(top);
  const directory = path.join(top, subPath);
  cpSync(site, directory, { recursive: true });
  const anHourAgo = Date.now() / 1000 - 3600;
  for (const entry of readdirSync(directory, { recursive: true }))
    utimesSync(path.join(directory, entry), anHourAgo, anHourAgo);
  return { top, directory };
}

// A new build of the site in `directory`: page.css sets --mark on the
// desktop, and the site's own build step stamps it. Its name. `dated`: the
// files' time, in seconds before now (an upload that keeps the dates its
// files had, or a rollback, can date a new build before the old one).
function rebuildWithMark(directory, { dated = null } = {}) {
  appendFileSync(path.join(directory, 'page.css'), '\n#desktop { --mark: rebuilt; }\n');
  const out = execFileSync('python3', [path.join(root, 'web/stamp_site.py'), directory],
                           { encoding: 'utf8' });
  if (dated !== null) {
    const time = Date.now() / 1000 - dated;
    for (const entry of readdirSync(directory, { recursive: true }))
      utimesSync(path.join(directory, entry), time, time);
  }
  return out.match(/build ([0-9a-f]+)/)[1];
}

// The build names of the files that the page and its workers asked for.
const askedBuilds = (page) => page.evaluate(() => {
  const names = performance.getEntriesByType('resource').map((entry) => entry.name)
      .filter((name) => name.includes('?v='));
  return [...new Set(names.map((name) => new URL(name).searchParams.get('v')))];
});

const buildOf = (page) => page.evaluate(
    () => document.querySelector('meta[name="smirrel-build"]').content);
const builtName = (directory) =>
  readFileSync(path.join(directory, 'index.html'), 'utf8').match(/\?v=([0-9a-f]+)/)[1];
const markOf = (page) => page.evaluate(
    () => getComputedStyle(document.getElementById('desktop')).getPropertyValue('--mark').trim());

// The page, and every file it and its workers asked for, are of `build`,
// with page.css's mark `mark` ('' before a rebuild).
async function expectBuild(page, build, mark) {
  assert.equal(await buildOf(page), build);
  assert.deepEqual(await askedBuilds(page), [build]);
  assert.equal(await markOf(page), mark);
}

// Cuts the network for good, once the pages load nothing more: the server
// ends and the browser goes offline.
async function cutNetwork(server, browser) {
  await browser.untilNetworkIdle();
  await server.stop();
  await browser.setOffline(true);
}

// Runs `body` with a fresh browser of `engine` (no service worker yet) and
// a plain static server of `top`; ends both however it goes.
async function withHost(engine, top, body) {
  const server = await startStaticServer(top);
  try {
    const browser = await startBrowser(engine);
    try {
      await body({ server, browser });
    } finally {
      await browser.stop();
    }
  } finally {
    await server.stop();
  }
}

// The program in `page` answers a press on its canvas and its close box.
async function expectItRuns(page, problems) {
  assert.equal(await page.evaluate(() => crossOriginIsolated), true);
  const at = await pagePoint(page, 160, 100);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down();
  await until(async () => (await canvasPixels(page)).lit().count >= 50, 'particles after a press');
  await page.mouse.up();
  await page.locator(byRole('button', 'Close')).click();
  await shown(page, byRole('dialog', 'Smirrel'));
  assert.match(await textOf(await page.$('#alert-text')), /^FPS:\d+/);
  await page.keyboard.press('Enter');
  await shown(page, byText('Smirrel has ended.'));
  assert.deepEqual(problems, []);
}

// The site's kept builds, as its service worker names them.
const keptBuilds = (page) => page.evaluate(async () =>
  (await caches.keys()).map((name) => name.split(' ').pop()));

// Registers the worker of `build` as the page does when the host has a new
// one, and resolves with what became of it: 'redundant' (not installed) or
// 'activated'.
const installOutcome = (page, build) => page.evaluate(async (build) => {
  const registration = await navigator.serviceWorker.register(
      `sw.js?v=${encodeURIComponent(build)}`, { updateViaCache: 'none' });
  const worker = registration.installing || registration.waiting || registration.active;
  const settled = () => worker.state === 'redundant' || worker.state === 'activated';
  if (settled()) return worker.state;
  return new Promise((resolve) => worker.addEventListener('statechange', () => {
    if (settled()) resolve(worker.state);
  }));
}, build);

// The size a PNG's header gives, as a manifest writes it.
const pngSize = (bytes) => `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;

// What a shared link's preview reads is in the page's files: no browser.
describe('as a shared link', () => {
  test('a shared link shows a title, a description and the screenshot', () => {
    const head = readFileSync(path.join(site, 'index.html'), 'utf8').split('</head>')[0];
    const meta = (attribute, name) => {
      const tag = head.match(new RegExp(`<meta ${attribute}="${name}" content="([^"]*)">`));
      assert.ok(tag && tag[1], `no ${name} in the page's head`);
      return tag[1];
    };
    for (const [attribute, prefix] of [['property', 'og:'], ['name', 'twitter:']]) {
      assert.equal(meta(attribute, `${prefix}title`), 'Smirrel');
      assert.ok(meta(attribute, `${prefix}description`).length > 20);
      // An absolute address at the home page, of an image this site holds.
      const image = new URL(meta(attribute, `${prefix}image`));
      assert.equal(image.href, new URL('screenshot.png', homePage).href);
      const bytes = readFileSync(path.join(site, path.basename(image.pathname)));
      assert.deepEqual(bytes, readFileSync(path.join(root, 'docs/screenshot.png')));
    }
    assert.equal(meta('name', 'twitter:card'), 'summary_large_image');
    assert.equal(`${meta('property', 'og:image:width')}x${meta('property', 'og:image:height')}`,
                 pngSize(readFileSync(path.join(site, 'screenshot.png'))));
  });
});

for (const engine of engines) describe(`[${engine}]`, () => {
  const named = (name) => inEngine(engine, name);

  describe('on a plain static host', () => {
    for (const { name, subPath } of [{ name: 'at the root', subPath: '' },
                                     { name: 'under a sub-path', subPath: 'smirrel/' }]) {
      test(named(`${name}: reloads once into its service worker and runs`), async () => {
        const { top } = copySite(subPath);
        await withHost(engine, top, async ({ server, browser }) => {
          const { page, problems } = await watchedPage(browser);
          let loads = 0;
          page.on('load', () => loads++);
          const first = await page.goto(server.address + subPath);
          assert.equal(first.headers()['cross-origin-opener-policy'], undefined);
          await untilRunning(page);
          assert.equal(loads, 2, 'one reload into the service worker');
          const worker = await page.evaluate(async () => {
            const registration = await navigator.serviceWorker.ready;
            return { scope: registration.scope,
                   script: navigator.serviceWorker.controller.scriptURL };
          });
          // Registered under its build's name.
          assert.deepEqual(worker, {
            scope: server.address + subPath,
            script: `${server.address}${subPath}sw.js?v=${builtName(path.join(top, subPath))}`,
          });
          await expectItRuns(page, problems);
        });
      });
    }

    test(named('without service workers (an insecure address) says so in one sentence'),
         async () => {
      const { top } = copySite('');
      await withHost(engine, top, async ({ server, browser }) => {
        const { page, problems } = await watchedPage(browser);
        const requested = [];
        page.on('request', (request) => requested.push(new URL(request.url()).pathname));
        await page.goto(server.address.replace('127.0.0.1', 'smirrel.test'));
        const status = await shown(page, byRole('status'));
        await page.waitForFunction((e) => e.textContent.includes('no service worker'),
                                   { polling: 100 }, status);
        const text = await textOf(status);
        assert.match(text, /https/);
        assert.match(text, /localhost/);
        assert.match(text, /web\/serve\.sh/);
        assert.equal(text.match(/[.!?](\s|$)/g).length, 1, `not one sentence: ${text}`);
        assert.equal(await page.evaluate(() => isSecureContext), false);
        // Nor does the program start: its files are asked for once at most
        // (the page names them for the browser to fetch early), and none runs.
        assert.equal(await page.evaluate(() => typeof createSmirrel), 'undefined');
        for (const file of ['/smirrel.js', '/smirrel.wasm', '/smirrel.worker.js'])
          assert.ok(requested.filter((asked) => asked === file).length <= 1,
                    `requested ${requested}`);
        assert.deepEqual(problems, []);
      });
    });
  });

  describe('offline and new builds', () => {
    test(named('after one visit, runs with the network gone'), async () => {
      const { top, directory } = copySite('smirrel/');
      await withHost(engine, top, async ({ server, browser }) => {
        const address = `${server.address}smirrel/`;
        const { page, problems } = await openProgram(browser, address);
        // Idle, the page has had its worker store the rest of the build.
        await untilWorkerWhole(page, builtName(directory));
        await cutNetwork(server, browser);
        // The same tab reloaded, and a new one.
        await reload(page);
        await untilRunning(page);
        await expectItRuns(page, problems);
        const other = await openProgram(browser, address);
        await expectItRuns(other.page, other.problems);
      });
    });

    // A new build whose files are dated after the old one's, and one dated
    // before it (an upload that keeps its files' dates, a rollback): the
    // browser's own check of sw.js may be told "304 Not Modified" then.
    for (const { name, dated } of [{ name: 'dated after the old one', dated: 0 },
                                   { name: 'dated before the old one', dated: 7200 }]) {
      test(named(`a rebuilt site ${name} is taken whole once it is all in, online and offline`),
           async () => {
        const { top, directory } = copySite('');
        const oldBuild = builtName(directory);
        await withHost(engine, top, async ({ server, browser }) => {
          const first = await openProgram(browser, server.address);
          await expectBuild(first.page, oldBuild, '');
          await untilWorkerWhole(first.page, oldBuild);

          const newBuild = rebuildWithMark(directory, { dated });
          assert.notEqual(newBuild, oldBuild);
          // The next visit runs the build kept, whole, and has the new one
          // fetched and checked; the one after runs the new one, whole.
          const second = await openProgram(browser, server.address);
          await expectBuild(second.page, oldBuild, '');
          await untilWorkerWhole(second.page, newBuild);
          assert.deepEqual((await keptBuilds(second.page)).sort(), [newBuild, oldBuild].sort());
          const { page, problems } = await openProgram(browser, server.address);
          await expectBuild(page, newBuild, 'rebuilt');

          await cutNetwork(server, browser);
          await reload(page);
          await untilRunning(page);
          await expectBuild(page, newBuild, 'rebuilt');
          await expectItRuns(page, problems);
          assert.deepEqual(first.problems, []);
          assert.deepEqual(second.problems, []);
        });
      });
    }

    test(named('a visit during an upload that is not over keeps the build before, online and ' +
               'offline, and takes the new one once it is all in'), async () => {
      const { top, directory } = copySite('');
      const oldBuild = builtName(directory);
      await withHost(engine, top, async ({ server, browser }) => {
        const first = await openProgram(browser, server.address);
        await untilWorkerWhole(first.page, oldBuild);

        // A host caught half-way through an upload: the new page and
        // worker, an old page.css.
        const css = path.join(directory, 'page.css');
        const oldCss = readFileSync(css);
        const newBuild = rebuildWithMark(directory);
        const newCss = readFileSync(css);
        writeFileSync(css, oldCss);

        const online = await openProgram(browser, server.address);
        await expectBuild(online.page, oldBuild, '');
        assert.equal(await installOutcome(online.page, newBuild), 'redundant');
        assert.deepEqual(await keptBuilds(online.page), [oldBuild]);
        await expectItRuns(online.page, online.problems);

        await browser.untilNetworkIdle();
        await browser.setOffline(true);
        const offline = await openProgram(browser, server.address);
        await expectBuild(offline.page, oldBuild, '');
        await expectItRuns(offline.page, offline.problems);
        await browser.setOffline(false);

        // The upload is over.
        writeFileSync(css, newCss);
        const later = await openProgram(browser, server.address);
        await expectBuild(later.page, oldBuild, '');
        await untilWorkerWhole(later.page, newBuild);
        const { page, problems } = await openProgram(browser, server.address);
        await expectBuild(page, newBuild, 'rebuilt');
        await expectItRuns(page, problems);
        assert.deepEqual(first.problems, []);
        assert.deepEqual(later.problems, []);
      });
    });
  });

  describe('as a web app', () => {
    test(named('the manifest has the application id and icons of 192 and 512 px, and the ' +
               'browser reads it (Chromium finds the page installable)'), async () => {
      const manifest = JSON.parse(readFileSync(path.join(site, 'manifest.webmanifest'), 'utf8'));
      assert.equal(manifest.name, 'Smirrel');
      assert.equal(manifest.id, appId);
      assert.ok(['standalone', 'fullscreen'].includes(manifest.display), manifest.display);
      const pngs = manifest.icons.filter((icon) => icon.type === 'image/png');
      for (const icon of pngs) {
        // Named with the build, as every file the page asks for is.
        assert.match(icon.src, /\?v=[0-9a-f]+$/);
        const bytes = readFileSync(path.join(site, icon.src.split('?')[0]));
        assert.equal(pngSize(bytes), icon.sizes, `${icon.src} is not as large as it says`);
      }
      assert.deepEqual(pngs.map((icon) => icon.sizes).sort(), ['192x192', '512x512']);
      // Session files open with it once it is installed, in a window of
      // their own (the one drawn in stays).
      assert.deepEqual(manifest.file_handlers, [
        { action: './', accept: { 'application/x-smirrel-session': ['.smirrel'] } }]);
      assert.deepEqual(manifest.launch_handler, { client_mode: 'navigate-new' });

      // The browser's own reading of it and its installability check where
      // the engine has them (Firefox has neither: the link the page gives),
      // and every icon, the page's included, served.
      const { top } = copySite('smirrel/');
      await withHost(engine, top, async ({ server, browser }) => {
        const { page } = await openProgram(browser, `${server.address}smirrel/`);
        const reading = await browser.appManifest(page);
        if (reading) {
          assert.deepEqual(reading.errors, []);
          assert.deepEqual(reading.installabilityErrors, []);
        }
        const url = reading?.url ?? await page.evaluate(
            () => document.querySelector('link[rel="manifest"]').href);
        assert.match(url, /\/smirrel\/manifest\.webmanifest\?v=[0-9a-f]+$/);
        // The manifest this engine gets has the file handler, its action
        // within the page's scope.
        const read = await page.evaluate(async (address) => (await fetch(address)).json(), url);
        assert.deepEqual(read.file_handlers, manifest.file_handlers);
        assert.ok(new URL(read.file_handlers[0].action, url).href.startsWith(
            new URL(read.scope, url).href));

        const hrefs = await page.evaluate(() => [...document.querySelectorAll(
            'link[rel="icon"], link[rel="apple-touch-icon"]')].map((link) => link.href));
        const icons = [...manifest.icons.map((icon) => new URL(icon.src, url).href), ...hrefs];
        const served = await page.evaluate(
            (addresses) => Promise.all(addresses.map(async (href) => {
              const response = await fetch(href);
              return { href, ok: response.ok, type: response.headers.get('Content-Type') };
            })), icons);
        for (const answer of served) {
          assert.ok(answer.ok && /^image\/(png|svg\+xml)/.test(answer.type),
                    JSON.stringify(answer));
        }
        assert.ok(hrefs.some((href) => /\/favicon\.png\?v=/.test(href)), hrefs.join(' '));
      });
    });
  });
});
