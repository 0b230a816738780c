// The static page's service worker: keeps every file of the build, so that
// after one visit the page works offline. It is registered by the browser
// engine only (web/engine/browser.js); scripts/web/page.js fills in BUILD.
'use strict';

// The build's files, relative to this script, and a version from their
// contents: a new build is a new cache.
const BUILD = { version: 'dev', files: [] };
const CACHE = `quorvel-${BUILD.version}`;
const PREFIX = 'quorvel-';

self.addEventListener('install', (event) => {
  // Every file or none: a cache with a hole would fail offline later.
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(BUILD.files.map((file) => new Request(new URL(file, self.location), { cache: 'reload' })))));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

// The files loaded on first use (the engine with text, the fonts): kept
// once fetched, so that they too work offline after that use.
const ON_DEMAND = new Set((BUILD.onDemand ?? []).map((file) => new URL(file, self.location).href));

// Cache first: a file of this build from the cache, anything else (or a
// file the cache lost) from the network.
self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    const hit = await cache.match(request, { ignoreSearch: true })
      ?? (request.mode === 'navigate' ? await cache.match(new URL('./', self.location)) : undefined);
    if (hit) return hit;
    const url = new URL(request.url);
    url.search = '';
    if (!ON_DEMAND.has(url.href)) return fetch(request);
    const res = await fetch(request);
    if (res.ok) await cache.put(url.href, res.clone());
    return res;
  })());
});
