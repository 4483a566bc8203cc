// SPDX-License-Identifier: MIT
// Songs by address: the page's own address names them (?url=A&url=B, the
// song playing as &song=N, where it stands as &start=TIME), and the modules
// are fetched from wherever they are served, when that server lets other
// sites read them (CORS). Everything here is about addresses and downloads;
// the page decides what to play.

export const kMaxModuleBytes = 64 * 1024 * 1024;  // KWPLAY_MAX_MODULE_BYTES
const kMaxLinks = 100;  // songs one address may name

const tooLarge = 'larger than 64 MB, the most a module can be: the download was stopped';

// Seconds, or m:ss[.cc] as kwplay's --start takes them; NaN for anything else.
export function parseTime(text) {
  const match = /^(?:(\d{1,6}):)?(\d{1,8}(?:\.\d*)?)$/.exec(String(text).trim());
  if (!match) return NaN;
  const minutes = match[1] === undefined ? 0 : Number(match[1]);
  const seconds = Number(match[2]);
  if (match[1] !== undefined && seconds >= 60) return NaN;
  return 60 * minutes + seconds;
}

// What the page's address asks for: the songs' addresses as written, which
// one plays (0-based) and from where (seconds, or NaN when the time is not one).
export function readAddress(search) {
  const params = new URLSearchParams(search);
  const urls = params.getAll('url').filter((url) => url.trim() !== '').slice(0, kMaxLinks);
  const song = Number(params.get('song'));
  const start = params.has('start') ? parseTime(params.get('start')) : 0;
  return {
    urls,
    song: Number.isInteger(song) && song >= 1 && song <= urls.length ? song - 1 : 0,
    start,
    startText: params.get('start'),
  };
}

// The query that brings the page back to `song` (an index into `urls`) at `seconds`.
export function addressFor(urls, song, seconds) {
  const params = new URLSearchParams();
  for (const url of urls) params.append('url', url);
  if (song > 0) params.set('song', String(song + 1));
  if (seconds >= 1) params.set('start', String(Math.floor(seconds)));
  const query = params.toString();
  return query ? `?${query}` : '';
}

// A short name for a song known by its address: the file's name in it.
export function nameOfUrl(url) {
  try {
    const parsed = new URL(url, location.href);
    const last = parsed.pathname.split('/').filter(Boolean).pop();
    return last ? decodeURIComponent(last) : parsed.host;
  } catch {
    return url;
  }
}

// The module at `url` as bytes. Refuses addresses that are not http(s), an
// answer other than 2xx, and a body beyond kMaxModuleBytes, which stops the
// download as soon as it passes the limit. Errors say which it was.
export async function fetchModule(url) {
  let address;
  try {
    address = new URL(url, location.href);
  } catch {
    throw new Error('not a web address');
  }
  if (address.protocol !== 'http:' && address.protocol !== 'https:') throw new Error('only http and https addresses are fetched');
  let response;
  try {
    response = await fetch(address, { mode: 'cors', credentials: 'omit' });
  } catch {
    throw new Error(await whyUnfetched(address));
  }
  if (!response.ok) {
    response.body?.cancel();
    throw new Error(`the server answered ${response.status}${response.statusText ? ` ${response.statusText}` : ''}`);
  }
  if (Number(response.headers.get('Content-Length')) > kMaxModuleBytes) {
    response.body?.cancel();
    throw new Error(tooLarge);
  }
  if (!response.body) return new Uint8Array(await response.arrayBuffer());
  const reader = response.body.getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > kMaxModuleBytes) {
      await reader.cancel();
      throw new Error(tooLarge);
    }
    chunks.push(value);
  }
  return joinChunks(chunks, size);
}

// The chunks a stream gave, `size` bytes in all, as one array.
export function joinChunks(chunks, size) {
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

// A fetch that fails says nothing of why: the network, or a server that does
// not let other sites read its answer. A request that asks to read nothing
// (no-cors) tells them apart; it is stopped as soon as the server answers.
async function whyUnfetched(address) {
  const controller = new AbortController();
  try {
    await fetch(address, { mode: 'no-cors', credentials: 'omit', signal: controller.signal });
    controller.abort();
    return 'the server does not let other sites read it (its answer has no CORS header for this page)';
  } catch {
    return 'it could not be fetched (no connection, or no server at that address)';
  }
}
