// The page's address: what it asks for, and the address of a link to a moment.
// Each parameter may stand in the query or in the fragment after '#', where
// long key scripts and texts go, since a server never sees it:
//   ?program=NAME                      starts the program as a click on it does
//   ?program=NAME&keys=SCRIPT&stop=N   runs unpaced to frame N and reports its hash
//   ?program=NAME&keys=SCRIPT&frame=N  replays to frame N and pauses there (a link to a moment)
//   any of them with &machine=NAME: on another PC than the default (docs/machines.md),
//   and with &text=BASE64URL: the intro's scroller with that UTF-8 text (as --text)
//   ?bench=1                           measures the machine's speed
//   ?filter=sharp|integer|smooth, ?touch=1 (the on-screen keys without a touch screen)

// The address's parameters: the query's, and the fragment's over them.
export function readAddress(location = window.location) {
  const params = new URLSearchParams(location.search);
  for (const [key, value] of new URLSearchParams(location.hash.slice(1))) params.set(key, value);
  return params;
}

// A key script in an address as typed: ':' ',' '+' stay as they are.
export function scriptForUrl(script) {
  return encodeURIComponent(script).replace(/%3A/gi, ':').replace(/%2C/gi, ',').replace(/%2B/gi, '+');
}

export function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Text as base64url of its UTF-8 bytes, and back.
export function textForUrl(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
export function textFromUrl(encoded) {
  return new TextDecoder('utf-8', { fatal: true }).decode(base64Bytes(encoded.replace(/-/g, '+').replace(/_/g, '/')));
}

// The page's own address to put in a link: the served page's, also from
// the single file opened from the disk when its maker was told it.
export function pageAddress(embedded) {
  if (window.location.protocol === 'file:' && embedded && embedded.pageUrl) return new URL(embedded.pageUrl);
  return new URL(window.location.href);
}
