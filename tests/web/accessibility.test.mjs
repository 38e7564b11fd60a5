// axe-core (tests/web's lock file) on every state of the page: drawing, a
// notice, the clip box, the link to copy, a shared session playing and
// ended, a refused link, the closing alert and the ended page; in every
// engine, on a desktop's screen and a phone's.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  byRole, engines, inEngine, noticeOf, pagePoint, root, runReplay, shown, startBrowser,
  startServer, until, untilRunning, watchedPage,
} from './support.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'),
                               'utf8');

let server, link;
before(async () => {
  server = await startServer();
  const made = await runReplay(['--link', path.join(root, 'scripts/demo/burst.txt'), '--site',
                                server.address]);
  assert.equal(made.status, 0, made.stderr);
  link = String(made.stdout).trim();
});
after(async () => {
  await server?.stop();
});

// axe's violations of WCAG 2.1 A and AA and its best practices on the page
// as it is now, as "rule: target" lines. axe goes in through the driver,
// as the page's own policy lets no script in.
async function violations(page) {
  if (!await page.evaluate(() => !!window.axe)) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const results = await window.axe.run(document, {
      runOnly: { type: 'tag',
                 values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
    });
    return results.violations.flatMap((violation) => violation.nodes.map(
        (node) => `${violation.id}: ${node.target.join(' ')}`));
  });
}

async function open(browser, address) {
  const { page, problems } = await watchedPage(browser);
  // Share offers the link in its box, as where the clipboard is kept from
  // the page.
  await page.evaluateOnNewDocument(() => {
    if (navigator.clipboard)
      navigator.clipboard.writeText = () => Promise.reject(new Error('not allowed'));
  });
  await page.goto(address);
  await untilRunning(page);
  return { page, problems };
}

for (const engine of engines) describe(`[${engine}]`, () => {
  const named = (name) => inEngine(engine, name);

  for (const phone of [false, true]) {
    test(named(`axe finds nothing in any state of the page${phone ? ' on a phone' : ''}`),
         async () => {
      const browser = await startBrowser(engine, { phone });
      try {
        const found = {};
        const look = async (page, state) => {
          found[state] = await violations(page);
        };

        const { page, problems } = await open(browser, server.address);
        await look(page, 'the page, fresh');
        const at = await pagePoint(page, 160, 100);
        await page.mouse.move(at.x, at.y);
        await page.mouse.down();
        await look(page, 'drawing');
        await page.mouse.up();
        await (await page.$(byRole('button', 'Watch'))).click();
        await look(page, 'watching');
        await (await page.$(byRole('button', 'Save session'))).click();
        await until(async () => /^The session is saved/.test(await noticeOf(page)), 'a notice');
        await look(page, 'a notice');
        await (await page.$(byRole('button', 'Make a clip…'))).click();
        await shown(page, '#clip-box');
        await look(page, 'the clip box');
        await page.keyboard.press('Escape');
        await (await page.$(byRole('button', 'Share'))).click();
        await shown(page, '#link-box');
        await look(page, 'the link to copy');
        await page.keyboard.press('Escape');
        await page.locator(byRole('button', 'Close')).click();
        await shown(page, byRole('dialog', 'Smirrel'));
        await look(page, 'the closing alert');
        await page.keyboard.press('Enter');
        await shown(page, '#ended');
        await look(page, 'the ended page');
        await page.close();

        const played = await open(browser, link);
        await look(played.page, 'a shared session playing');
        await played.page.waitForFunction(
            () => /has ended\.$/.test(document.getElementById('notice').textContent),
            { polling: 100, timeout: 60000 });
        await look(played.page, 'a shared session ended');
        await played.page.close();

        const refused = await open(browser, server.address + '#v1.AB<b>');
        await until(async () => /cannot be played/.test(await noticeOf(refused.page)),
                    'the refusal');
        await look(refused.page, 'a refused link');
        await refused.page.close();

        for (const state of Object.keys(found)) assert.deepEqual(found[state], [], state);
        assert.deepEqual([...problems, ...played.problems, ...refused.problems], []);
      } finally {
        await browser.stop();
      }
    });
  }
});
