// The site's own service worker, scoped to the folder it is in.
//
// The program's threads share memory, which a browser gives only to a
// cross-origin isolated page, and a plain static host sends no isolation
// headers: this worker answers for the site's files and adds them. It also
// keeps one build's files for use without a network. A build is installed
// whole: every file fetched afresh and checked against the hashes below,
// or none kept. A page asks for its files as FILE?v=BUILD and gets those of
// its own build, so a page that started before a new build came in goes on
// with its own files; the page itself comes from the network first, so the
// next visit after a new build starts that build.
'use strict';

// Written by web/stamp_site.py: the build's name and its files' SHA-256.
const kBuild = {"name": "dev", "files": {}};

const kScope = new URL(self.registration.scope);
const kCachePrefix = `smirrel ${kScope.pathname} `;
const kCacheName = kCachePrefix + kBuild.name;
const kIsolation = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
};

function siteUrl(file) {
  return new URL(file, kScope).href;
}

async function sha256(buffer) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', buffer));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

async function fetchChecked(file, hash) {
  const response = await fetch(siteUrl(file), { cache: 'no-store' });
  if (!response.ok) throw new Error(`${file}: HTTP ${response.status}`);
  const body = await response.arrayBuffer();
  if (await sha256(body) !== hash) throw new Error(`${file} is not the one of build ${kBuild.name}`);
  const type = response.headers.get('Content-Type');
  return new Response(body, { headers: type ? { 'Content-Type': type } : {} });
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const files = Object.entries(kBuild.files);
    // All of them first: a file that fails leaves this build out entirely.
    const responses = await Promise.all(files.map(([file, hash]) => fetchChecked(file, hash)));
    await caches.delete(kCacheName);
    const cache = await caches.open(kCacheName);
    await Promise.all(files.map(([file], i) => cache.put(siteUrl(file), responses[i])));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    // This build, and the one before it for pages still running it.
    const older = (await caches.keys())
        .filter((name) => name.startsWith(kCachePrefix) && name !== kCacheName);
    await Promise.all(older.slice(0, -1).map((name) => caches.delete(name)));
    // No clients.claim(): a page that needs this worker's headers reloads
    // into it, and one that has them needs nothing of it until its next
    // visit. Firefox's claim waits for every worker of the page, and the
    // program's threads, blocked in Atomics.wait, never answer: activation
    // never ended, nor the page's fetches, nor a new worker's start (a
    // clip never came).
  })());
});

function isolated(response) {
  if (response.type === 'opaque' || response.type === 'error') return response;
  const headers = new Headers(response.headers);
  for (const [name, value] of Object.entries(kIsolation)) headers.set(name, value);
  return new Response(response.body,
                      { status: response.status, statusText: response.statusText, headers });
}

function kept(file, build) {
  return caches.match(siteUrl(file), { cacheName: kCachePrefix + build });
}

async function answer(request, file, build) {
  if (request.mode === 'navigate') {
    // The network first, so that a new build starts at the next visit;
    // without one, the build kept here.
    let fresh = null;
    try {
      fresh = await fetch(request.url, { cache: 'no-store', credentials: 'same-origin' });
      if (fresh.ok) return isolated(fresh);
    } catch (error) {
      // No network: the kept copy below.
    }
    const copy = await kept(file, kBuild.name);
    if (copy) return isolated(copy);
    return fresh ? isolated(fresh) : Response.error();
  }
  const copy = await kept(file, build || kBuild.name);
  return isolated(copy || await fetch(request));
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
  event.respondWith(answer(request, file, url.searchParams.get('v')));
});
