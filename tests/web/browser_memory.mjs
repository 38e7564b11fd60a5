// The resident memory of a browser started by support.mjs, for the clip
// tests and bench/page_clips.mjs.
import { readdirSync, readFileSync } from 'node:fs';

// The resident memory of the browser with `profile` and all its
// processes, in MiB: the one whose command line names the profile and
// every process below it (a browser's content processes do not name it).
export function browserMemory(profile) {
  const parents = new Map(), rss = new Map(), roots = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      parents.set(pid, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      rss.set(pid, Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] || 0));
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(profile)) roots.push(pid);
    } catch {
      // gone meanwhile
    }
  }
  const inBrowser = (pid) => {
    for (let at = pid, hops = 0; at && at !== '0' && hops < 64; at = parents.get(at), hops++)
      if (roots.includes(at)) return true;
    return false;
  };
  let kilobytes = 0;
  for (const [pid, size] of rss) if (inBrowser(pid)) kilobytes += size;
  return kilobytes / 1024;
}
