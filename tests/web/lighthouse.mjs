// Lighthouse's performance figures of the page as web/serve.sh serves it,
// on its phone's settings (a slow phone and network, simulated) and its
// desktop ones, in Debian's Chromium: the score, the layout shift, and the
// paints and blocking time it is made of; each setting `--runs` times (5 by
// default), each run a fresh browser's first visit, and their medians.
// Printed, not checked: the machine is shared.
// Usage: node tests/web/lighthouse.mjs [--runs N]   (after web/build.sh)
import { runLighthouse, startServer } from './support.mjs';

const at = process.argv.indexOf('--runs');
const runs = at > 0 ? Number(process.argv[at + 1]) : 5;
if (!Number.isInteger(runs) || runs < 1) throw new Error('--runs takes a whole number above 0');
const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];

const server = await startServer();
try {
  for (const { name, desktop } of [{ name: 'phone', desktop: false },
                                   { name: 'desktop', desktop: true }]) {
    const seen = { score: [], cls: [], fcp: [], lcp: [], tbt: [] };
    for (let run = 0; run < runs; run++) {
      const { categories, figures } = await runLighthouse(server.address, { desktop });
      seen.score.push(categories.performance.score);
      for (const figure of ['cls', 'fcp', 'lcp', 'tbt']) seen[figure].push(figures[figure]);
    }
    const list = (values, digits) => values.map((value) => value.toFixed(digits)).join(', ');
    console.log(`[${name}] performance ${list(seen.score, 2)} (median ` +
                `${median(seen.score).toFixed(2)}); layout shift ${list(seen.cls, 3)} (median ` +
                `${median(seen.cls).toFixed(3)})`);
    console.log(`[${name}] median first paint ${median(seen.fcp).toFixed(0)} ms, largest ` +
                `paint ${median(seen.lcp).toFixed(0)} ms, blocking time ` +
                `${median(seen.tbt).toFixed(0)} ms`);
  }
} finally {
  await server.stop();
}
