// The page's service worker: after the first visit the game starts and plays with no
// network. Every file the game plays with (all but the icons) of one build is cached under
// that build's digest and served from there; a new build is fetched whole in the background
// and takes over only at the next start, when no page of the old one is open, so a page
// never mixes two builds' files.
// The build writes BUILD and FILES in (webhost/service_worker.cmake).
'use strict';
const BUILD = '@BUILD@';
const FILES = [@FILES@];
const CACHE = 'hoplark-' + BUILD;

// no-cache: revalidated with the server, never an older copy from the HTTP cache. The page
// itself is asked for as the visit asked for it ('./'), so that its copy is a revalidation too.
function keep(cache, name) {
  return fetch(new Request(name === 'index.html' ? './' : name, { cache: 'no-cache' }))
    .then((response) => {
      if (!response.ok) throw new Error(name + ': ' + response.status);
      return cache.put(name, response);
    });
}

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) =>
    Promise.all(FILES.map((name) => keep(cache, name)))));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys().then((keys) => Promise.all(keys
    .filter((key) => key.startsWith('hoplark-') && key !== CACHE)
    .map((key) => caches.delete(key)))));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  // The board and anything else elsewhere go to the network as they are.
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  const name = request.mode === 'navigate' ? 'index.html' : url.pathname.split('/').pop();
  if (!FILES.includes(name)) return;
  event.respondWith(caches.open(CACHE).then((cache) => cache.match(name))
    .then((hit) => hit || fetch(request)));
});
