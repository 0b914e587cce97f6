// The page's files kept for use without a network: each request goes to the
// network first (so a new build is what a visitor gets while online) and its
// answer is kept; offline the kept answer serves. Links to a moment and checks
// differ only in their query, so a kept page serves them all.
//
// Installed, the worker fetches nothing itself: the page, once it has loaded
// everything it needs, names what it fetched, and the worker keeps those
// answers from the browser's cache (the server lets it keep them and asks
// it to check back, never to fetch them whole again unchanged).
'use strict';

const CACHE = 'kestravo';

// The key a file is kept under: its address without the query or fragment.
function keyOf(url) {
  const key = new URL(url);
  key.search = '';
  key.hash = '';
  return key.href;
}

self.addEventListener('install', () => self.skipWaiting());

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('message', (event) => {
  const urls = (event.data && event.data.keep) || [];
  const port = event.ports[0];
  event.waitUntil(caches.open(CACHE).then((cache) => Promise.all(urls
    .filter((url) => new URL(url).origin === self.location.origin)
    .map((url) => fetch(new Request(keyOf(url), { cache: 'force-cache' }))
      .then((response) => {
        if (!response.ok) return null;
        // The page is also its folder's address.
        const folder = keyOf(url).endsWith('/index.html') ? keyOf(url).slice(0, -'index.html'.length) : null;
        return Promise.all([cache.put(keyOf(url), response.clone()), folder && cache.put(folder, response)]);
      }, () => null))))
    .then(() => { if (port) port.postMessage('kept'); }));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const kept = response.clone();
      caches.open(CACHE).then((cache) => cache.put(keyOf(request.url), kept));
    }
    return response;
  }).catch(() => caches.match(request, { ignoreSearch: true })
    .then((kept) => kept || Promise.reject(new Error(`${request.url} is not kept for offline use`)))));
});
