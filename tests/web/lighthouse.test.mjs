// Lighthouse's audits of the page as web/serve.sh serves it, on its phone's
// settings and its desktop ones, in Debian's Chromium (Lighthouse drives
// Chromium alone): accessibility, best practices and SEO must pass whole.
// Its performance figures are a benchmark's (lighthouse.mjs), not a test's.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { engines, inEngine, runLighthouse, startServer } from './support.mjs';

describe(inEngine('chromium', 'Lighthouse'), { skip: !engines.includes('chromium') }, () => {
  let server;

  before(async () => {
    server = await startServer();
  });

  after(async () => {
    await server?.stop();
  });

  for (const { name, desktop } of [{ name: 'on a phone', desktop: false },
                                   { name: 'on a desktop', desktop: true }]) {
    test(inEngine('chromium',
                  `finds nothing to mend in accessibility, best practices and SEO ${name}`),
         async () => {
      // Without performance, whose trace a loaded machine can spoil
      // ("NO_NAVSTART"): its figures are the benchmark's.
      const audited = ['accessibility', 'best-practices', 'seo'];
      const { categories } = await runLighthouse(server.address, { desktop, categories: audited });
      for (const id of audited) {
        assert.deepEqual(categories[id].failed, [], id);
        assert.equal(categories[id].score, 1, id);
      }
    });
  }
});
