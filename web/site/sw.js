// The site's own service worker, scoped to the folder it is in, and
// registered as sw.js?v=BUILD: its address names the build it holds.
//
// The program's threads share memory, which a browser gives only to a
// cross-origin isolated page, and a plain static host sends no isolation
// headers: this worker answers for the site's files and adds them. It also
// keeps its build's files for use without a network, in a store of the
// build's own, each file checked against the build's list of hashes below.
// A visitor switches builds whole: a new worker installs only once every
// file of its build is in and matches, and until then the page and its
// files come from the build before. The very first build takes at install
// what the page needs to run, and the rest (the clip program, the muxer)
// when the page, idle, asks it to fill its store, or when they are first
// asked for. A page asks for its files as FILE?v=BUILD and gets those of
// its own build, so a page that started before a new build came in goes on
// with its own files.
'use strict';

// Written by web/stamp_site.py: the build's name, its files' SHA-256, and
// those of its files that the page fetches only once it runs.
const kBuildName = "dev";
const kBuild = {"files": {}, "later": []};

const kScope = new URL(self.registration.scope);
const kCachePrefix = `smirrel ${kScope.pathname} `;
// Each build's store holds its list too, so that any worker can check a
// file of a build that pages still run.
const kListKey = new URL('smirrel-build-list.json', kScope).href;
const kIsolation = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
};

const cacheName = (build) => kCachePrefix + build;
const siteUrl = (file) => new URL(file, kScope).href;

async function sha256(buffer) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', buffer));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// A file of `build` whose content has `hash`, as a response to keep. What
// the browser's cache holds is taken first (the page has just loaded most
// of the files, under these very addresses); a copy that does not match is
// fetched again from the host. A file that still does not match is not of
// this build: an upload under way, or another build's.
async function fetchChecked(file, build, hash) {
  const named = `${siteUrl(file)}?v=${encodeURIComponent(build)}`;
  const tries = [[named, 'force-cache'], [named, 'reload']];
  // The page itself was loaded at the folder's address.
  if (file === 'index.html') tries.unshift([kScope.href, 'force-cache']);
  let why = null;
  for (const [address, cache] of tries) {
    let response;
    try {
      response = await fetch(address, { cache, credentials: 'same-origin' });
    } catch (error) {
      why = error;
      continue;
    }
    if (!response.ok) {
      why = new Error(`${file}: HTTP ${response.status}`);
      continue;
    }
    const body = await response.arrayBuffer();
    if (await sha256(body) !== hash) {
      why = new Error(`${file} is not the one of build ${build}`);
      continue;
    }
    const type = response.headers.get('Content-Type');
    return new Response(body, { headers: type ? { 'Content-Type': type } : {} });
  }
  throw why;
}

// The list of `build`: this worker's own, or the one kept with the build.
async function listOf(build) {
  if (build === kBuildName) return kBuild;
  if (!await caches.has(cacheName(build))) return null;
  const kept = await caches.match(kListKey, { cacheName: cacheName(build) });
  return kept ? kept.json() : null;
}

// Fetches, checks and keeps those of `files` that the store of this build
// does not hold yet; all or none of them.
async function keepFiles(files) {
  const cache = await caches.open(cacheName(kBuildName));
  const missing = [];
  for (const file of files) if (!await cache.match(siteUrl(file))) missing.push(file);
  const responses = await Promise.all(
      missing.map((file) => fetchChecked(file, kBuildName, kBuild.files[file])));
  await Promise.all(missing.map((file, i) => cache.put(siteUrl(file), responses[i])));
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const named = new URL(self.location.href).searchParams.get('v');
    if (named !== kBuildName)
      throw new Error(`sw.js?v=${named} holds build ${kBuildName}: not installed under that name`);
    // An update switches whole: every file. The first build: what runs the
    // page; the rest follows.
    const first = !self.registration.active;
    const files = Object.keys(kBuild.files)
        .filter((file) => !first || !kBuild.later.includes(file));
    const fetched = await Promise.all(
        files.map((file) => fetchChecked(file, kBuildName, kBuild.files[file])));
    await caches.delete(cacheName(kBuildName));
    const cache = await caches.open(cacheName(kBuildName));
    await Promise.all(files.map((file, i) => cache.put(siteUrl(file), fetched[i])));
    await cache.put(kListKey, new Response(JSON.stringify(kBuild),
                                           { headers: { 'Content-Type': 'application/json' } }));
    await self.skipWaiting();
  })());
});

// Pages that this site's workers control already go on with this one. A
// page that started without a worker is not taken over: it has what it
// needs, and Firefox fails the first fetch of a page taken over so.
self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    // This build, and the one before it for pages still running it.
    const older = (await caches.keys())
        .filter((name) => name.startsWith(kCachePrefix) && name !== cacheName(kBuildName));
    await Promise.all(older.slice(0, -1).map((name) => caches.delete(name)));
    // No clients.claim(): a page that needs this worker's headers reloads
    // into it, and one that has them needs nothing of it until its next
    // visit. Firefox's claim waits for every worker of the page, and the
    // program's threads, blocked in Atomics.wait, never answer: activation
    // never ended, nor the page's fetches, nor a new worker's start (a
    // clip never came).
  })());
});

// The page, once idle: the rest of the build.
self.addEventListener('message', (event) => {
  if (event.data === 'fill') event.waitUntil(keepFiles(Object.keys(kBuild.files)).catch(() => {}));
});

function isolated(response) {
  if (response.type === 'opaque' || response.type === 'error') return response;
  const headers = new Headers(response.headers);
  for (const [name, value] of Object.entries(kIsolation)) headers.set(name, value);
  return new Response(response.body,
                      { status: response.status, statusText: response.statusText, headers });
}

// `file` of `build`: kept, or fetched, checked and kept; a file that does
// not match its build's list is answered with an error, never with another
// build's.
async function answer(request, file, build) {
  const kept = await caches.match(siteUrl(file), { cacheName: cacheName(build) });
  if (kept) return isolated(kept);
  const list = await listOf(build);
  if (!list) return isolated(await fetch(request));  // a build this site never kept
  if (!Object.hasOwn(list.files, file)) return fetch(request);
  try {
    const response = await fetchChecked(file, build, list.files[file]);
    const cache = await caches.open(cacheName(build));
    await cache.put(siteUrl(file), response.clone());
    return isolated(response);
  } catch (error) {
    return Response.error();
  }
}

async function page(request) {
  const kept = await caches.match(siteUrl('index.html'), { cacheName: cacheName(kBuildName) });
  return isolated(kept || await fetch(request));
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== kScope.origin ||
      !url.pathname.startsWith(kScope.pathname))
    return;
  let file;
  try {
    file = decodeURIComponent(url.pathname.slice(kScope.pathname.length));
  } catch (error) {
    return;  // not a name of ours: the network answers
  }
  if (file === '' || file.endsWith('/')) file += 'index.html';
  const build = url.searchParams.get('v');
  if (request.mode === 'navigate') {
    // The page of the build kept here, whatever the host has now; the
    // host's only if this store has lost it.
    if (file === 'index.html') event.respondWith(page(request));
    return;
  }
  if (build === null && !Object.hasOwn(kBuild.files, file)) return;  // not the site's
  event.respondWith(answer(request, file, build || kBuildName));
});
