// SPDX-License-Identifier: MIT
// The playlist kept in the browser's storage (IndexedDB), so a reload or the
// next visit finds it again: the songs' bytes (store 'songs', one record a
// song) and the order with the song shown (store 'list', one record). Songs
// that came by link are not kept: the page's address names them. The bytes
// kept stay within kStoreBudget; a song past it plays for this visit only.
// Storage may be missing or refused (private windows): every call then does
// nothing, and the page works as before.

export const kStoreBudget = 64 * 1024 * 1024;

const kDatabase = 'kwplay';
let opening = null;

function request(r) {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

function open() {
  if (!opening) {
    opening = new Promise((resolve) => {
      if (typeof indexedDB === 'undefined') return resolve(null);
      const r = indexedDB.open(kDatabase, 1);
      r.onupgradeneeded = () => {
        r.result.createObjectStore('songs');
        r.result.createObjectStore('list');
      };
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => resolve(null);
      r.onblocked = () => resolve(null);
    });
  }
  return opening;
}

async function transaction(stores, fn) {
  const db = await open();
  if (!db) return undefined;
  try {
    const t = db.transaction(stores, 'readwrite');
    const result = await fn(...stores.map((s) => t.objectStore(s)));
    await new Promise((resolve, reject) => {
      t.oncomplete = resolve;
      t.onerror = t.onabort = () => reject(t.error);
    });
    return result;
  } catch {
    return undefined;
  }
}

// The kept list: { songs: [{ id, name, bytes }] in order, current (an id or null) },
// or null when nothing is kept.
export async function loadList() {
  const result = await transaction(['songs', 'list'], async (songs, list) => {
    const order = await request(list.get('order'));
    if (!order) return null;
    const kept = [];
    for (const id of order.ids) {
      const song = await request(songs.get(id));
      if (song) kept.push({ id, name: song.name, bytes: song.bytes });
    }
    return { songs: kept, current: order.current };
  });
  return result || null;
}

// Keeps `entries` (those with an id: the others are not kept) in their order.
// New songs' bytes are written while the budget lasts; returns the entries
// that did not fit.
export async function saveList(entries, current) {
  const left = [];
  await transaction(['songs', 'list'], async (songs, list) => {
    const keys = new Set(await request(songs.getAllKeys()));
    const wanted = new Set();
    let used = 0;
    for (const entry of entries) {
      if (entry.id === undefined) continue;
      if (used + entry.bytes.length > kStoreBudget) {
        left.push(entry);
        continue;
      }
      used += entry.bytes.length;
      wanted.add(entry.id);
      if (!keys.has(entry.id)) songs.put({ name: entry.name, bytes: entry.bytes }, entry.id);
    }
    for (const id of keys) if (!wanted.has(id)) songs.delete(id);
    list.put({ ids: entries.filter((e) => wanted.has(e.id)).map((e) => e.id), current: wanted.has(current) ? current : null }, 'order');
  });
  return left;
}
