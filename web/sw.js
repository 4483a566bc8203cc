// SPDX-License-Identifier: MIT
// The player's service worker: keeps the page, its scripts and the core in a
// cache named after the build, so the player opens offline after one visit.
// web/build writes the build's id and the site's files in place of the markers below; a new build
// is a new service worker with a new cache. It waits until the page asks it
// to take over (the "Update" button), then deletes the older caches, so a
// page never mixes files of two builds. Songs fetched by link are not kept.
const kBuild = '@KWPLAY_BUILD@';
const kCache = `kwplay-${kBuild}`;
const kFiles = ['./', '@KWPLAY_FILES@'];  // web/build lists them

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles.map((f) => new Request(f, { cache: 'reload' })))));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name.startsWith('kwplay-') && name !== kCache) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener('message', (event) => {
  if (event.data === 'take-over') self.skipWaiting();
  else if (event.data === 'build') event.source.postMessage({ build: kBuild });
});

// The player's own files from the cache (the page whatever its ?url=...);
// everything else goes to the network untouched.
const kScope = new URL('./', self.location.href);
self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== kScope.origin || !url.pathname.startsWith(kScope.pathname)) return;
  const file = url.pathname.slice(kScope.pathname.length) || './';
  if (!kFiles.includes(file)) return;
  const key = file === 'index.html' || request.mode === 'navigate' ? './' : file;
  event.respondWith(caches.open(kCache).then((cache) => cache.match(key)).then((hit) => hit || fetch(request)));
});
