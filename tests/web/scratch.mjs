import { readFileSync } from 'node:fs';
import { openProgram, startBrowser, startServer, watchedPage, until } from './support.mjs';
const server = await startServer();
const browser = await startBrowser();
try {
  const { page, problems } = await openProgram(browser.context, server.address);
  const script = readFileSync(process.argv[2], 'latin1');
  await page.evaluate(([s]) => { sessionStorage.setItem('smirrel-session-file', JSON.stringify({name: 'burst.txt', data: s})); location.reload(); }, [script]);
  await page.waitForFunction(() => window.smirrelStats && smirrelStats.frames > 0);
  await until(async () => await page.evaluate(() => !document.getElementById('session-end').hidden), 'end', 60000);
  console.log(await page.evaluate(() => [document.getElementById('session-text').textContent, document.getElementById('session-check').textContent, smirrelStats.frames]));
  const rec = await page.evaluate(() => new TextDecoder().decode(Module.smirrelRecording().bytes));
  console.log(rec.slice(0, 600)); console.log('...', rec.length);
  await page.screenshot({ path: '/tmp/i15w/shot.png' });
  console.log(problems);
} finally { await browser.stop(); server.stop(); }
