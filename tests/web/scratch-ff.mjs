import path from 'node:path';
import { makeClip, site, startStaticServer, root, runReplay, startBrowser, startServer, untilRunning, watchedPage } from './support.mjs';
const engine = process.argv[2] || 'firefox';
const out = process.argv[3] || '/tmp/clips-scratch';
const server = process.env.STATIC ? await startStaticServer(site) : await startServer();
const browser = await startBrowser(engine);
try {
  const made = await runReplay(['--link', path.join(root, 'bench/busy.txt'), '--site', server.address]);
  const { page, problems } = await watchedPage(browser);
  page.on('console', (m) => console.error('console:', m.type(), m.text()));
  await page.evaluateOnNewDocument(() => {
    const W = window.Worker;
    window.Worker = function(url, opts) { const w = new W(url, opts); w.addEventListener('message', (m) => { if (m.data && m.data.debug) console.log('DBG', m.data.debug); }); w.addEventListener('error', (e) => console.error('WORKERERR', url, e.message, e.filename, e.lineno, e.colno, String(e.error))); return w; };
    window.Worker.prototype = W.prototype;
  });
  await page.goto(String(made.stdout).trim());
  await untilRunning(page);
  const t = Date.now();
  const r = await makeClip(browser, page, path.join(out, `${engine}.mp4`), { format: 'mp4' }, 200000);
  console.log(engine, r.said, Date.now() - t, problems);
} finally { await browser.stop(); server.stop(); }
