// SPDX-License-Identifier: MIT
// What an opened file holds, told by its content, never by its name: a file
// as it is, the file inside a gzip (the browser's DecompressionStream), or
// the members of a zip (fflate's streaming reader, bundled as fflate.js).
// Archives are hostile until read: each member is inflated with a running
// count and dropped as it passes the module limit (the sizes a header claims
// are not believed), the members read and the bytes inflated per archive are
// capped, archives inside archives are not opened, and a damaged archive
// keeps the members read before the fault. The page decides what plays.
import { Inflate, Unzip } from './fflate.js';
import { joinChunks, kMaxModuleBytes } from './links.js';

const kMaxMembers = 10000;
const kMaxArchiveBytes = 1024 * 1024 * 1024;
const kPiece = 16 * 1024;  // compressed bytes inflated at a time: at most ~16 MiB out

const kTooLarge = 'larger than 64 MiB inflated: not a module';
const isGzip = (head) => head.length >= 2 && head[0] === 0x1f && head[1] === 0x8b;
const isZip = (head) => head.length >= 4 && head[0] === 0x50 && head[1] === 0x4b &&
  ((head[2] === 3 && head[3] === 4) || (head[2] === 5 && head[3] === 6));  // a member, or an empty zip
const isArchive = (head) => isGzip(head) || isZip(head);

// Resolves to { files: [{ name, bytes }], problems: [line], archive }. `data`
// is a Blob (read in pieces, so a large zip is never held whole) or a
// Uint8Array. A plain or gzipped file is one file under its own name; a zip's
// members are named ARCHIVE/MEMBER, in name order, and `archive` is true.
// Throws for a plain file past the module limit.
export async function openFile(name, data) {
  const head = data instanceof Blob ? new Uint8Array(await data.slice(0, 4).arrayBuffer()) : data.subarray(0, 4);
  if (isGzip(head)) return gunzip(name, data instanceof Blob ? data : new Blob([data]));
  if (isZip(head)) return unzip(name, data instanceof Blob ? data : new Blob([data]));
  const size = data instanceof Blob ? data.size : data.length;
  if (size > kMaxModuleBytes) throw new Error('the file is too large to be a module (more than 64 MB)');
  const bytes = data instanceof Blob ? new Uint8Array(await data.arrayBuffer()) : data;
  return { files: [{ name, bytes }], problems: [] };
}

// The one file in a gzip, kept under the gzip's own name.
async function gunzip(name, blob) {
  const reader = blob.stream().pipeThrough(new DecompressionStream('gzip')).getReader();
  const chunks = [];
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > kMaxModuleBytes) {
        reader.cancel().catch(() => {});
        return { files: [], problems: [`${name}: ${kTooLarge}`] };
      }
      chunks.push(value);
    }
  } catch {
    return { files: [], problems: [`${name}: damaged: the compressed data is cut short or corrupt`] };
  }
  const bytes = joinChunks(chunks, size);
  if (isArchive(bytes.subarray(0, 4))) return { files: [], problems: [`${name}: an archive inside an archive is not opened`] };
  return { files: [{ name, bytes }], problems: [] };
}

// Decoders for the zip reader that stop at once when told to (fflate's own
// go on inflating after a terminate).
class Inflating {
  constructor() {
    this.stopped = false;
    this.inflate = new Inflate((data, final) => this.ondata(null, data, final));
  }
  push(chunk, final) {
    if (this.stopped) return;
    try {
      this.inflate.push(chunk, final);
    } catch (error) {
      this.stopped = true;
      this.ondata(error, null, false);
    }
  }
  terminate() { this.stopped = true; }
}
Inflating.compression = 8;

class Stored {
  push(chunk, final) { if (!this.stopped) this.ondata(null, chunk, final); }
  terminate() { this.stopped = true; }
}
Stored.compression = 0;

// Members packed some other way are passed over without being read.
function passedOver(method) {
  const decoder = class { push() {} terminate() {} };
  decoder.compression = method;
  return decoder;
}

// The names of the members the central directory (at the archive's end)
// marks encrypted; null when the archive has no directory: it is cut short.
async function encryptedNames(blob) {
  const names = new Set();
  const tail = new Uint8Array(await blob.slice(Math.max(0, blob.size - 65557)).arrayBuffer());
  const view = new DataView(tail.buffer);
  let end = tail.length - 22;
  while (end >= 0 && view.getUint32(end, true) !== 0x06054b50) --end;
  if (end < 0) return null;
  const size = view.getUint32(end + 12, true), offset = view.getUint32(end + 16, true);
  if (size > kMaxModuleBytes || offset + size > blob.size) return names;
  const directory = new Uint8Array(await blob.slice(offset, offset + size).arrayBuffer());
  const entries = new DataView(directory.buffer);
  const utf8 = new TextDecoder();
  for (let at = 0; at + 46 <= directory.length && entries.getUint32(at, true) === 0x02014b50;) {
    const flags = entries.getUint16(at + 8, true), nameLength = entries.getUint16(at + 28, true);
    const nameBytes = directory.subarray(at + 46, at + 46 + nameLength);
    // Decoded as the streaming reader decodes names: UTF-8 when flagged, else one byte a letter.
    if (flags & 1) names.add(flags & 0x800 ? utf8.decode(nameBytes) : String.fromCharCode(...nameBytes));
    at += 46 + nameLength + entries.getUint16(at + 30, true) + entries.getUint16(at + 32, true);
  }
  return names;
}

async function unzip(name, blob) {
  const encrypted = await encryptedNames(blob);
  const cut = encrypted === null;
  const files = [];
  const problems = [];
  let members = 0;
  let inflated = 0;
  let stop = '';  // why the reading ended early: the archive's one line
  const reader = new Unzip((file) => {
    if (stop) return;
    const path = `${name}/${file.name}`;
    const passOver = (why) => {
      if (why) problems.push(`${path}: ${why}`);
      if (file.compression !== 0 && file.compression !== 8) reader.register(passedOver(file.compression));
      file.ondata = () => {};
      file.start();
      file.terminate();
    };
    if (++members > kMaxMembers) {
      stop = `${name}: more than ${kMaxMembers} members: the rest are not read`;
      return passOver('');
    }
    if (file.name.endsWith('/')) return passOver('');  // a folder
    if ((encrypted && encrypted.has(file.name)) || file.compression === 99) return passOver('encrypted, skipped');
    if (file.compression !== 0 && file.compression !== 8) return passOver(`packed with method ${file.compression}, which the page cannot read`);
    const chunks = [];
    let size = 0;
    file.ondata = (error, data, final) => {
      if (stop || size < 0) return;
      if (error) {
        stop = `${name}: damaged: ${error.message} in ${file.name}`;
        return;
      }
      size += data.length;
      inflated += data.length;
      if (inflated > kMaxArchiveBytes) {
        stop = `${name}: stopped after ${kMaxArchiveBytes >> 20} MiB inflated`;
        file.terminate();
      } else if (size > kMaxModuleBytes) {
        problems.push(`${path}: ${kTooLarge}`);
        size = -1;
        chunks.length = 0;
        file.terminate();
      } else {
        chunks.push(data);
        if (!final) return;
        const bytes = joinChunks(chunks, size);
        if (isArchive(bytes.subarray(0, 4))) problems.push(`${path}: an archive inside an archive is not opened`);
        else files.push({ name: path, bytes });
      }
    };
    file.start();
  });
  reader.register(Inflating);
  reader.register(Stored);
  const input = blob.stream().getReader();
  try {
    for (let done = false; !done && !stop;) {
      const next = await input.read();
      done = next.done;
      const chunk = done ? new Uint8Array(0) : next.value;
      for (let at = 0; at < chunk.length && !stop; at += kPiece) reader.push(chunk.subarray(at, at + kPiece), false);
      if (done) reader.push(new Uint8Array(0), true);
    }
  } catch (error) {
    // fflate's codes: 0, the data ends early; 13, the input ends inside a member.
    stop = `${name}: damaged: ${error.code === 0 || error.code === 13 ? 'cut short' : error.message}`;
  } finally {
    input.cancel().catch(() => {});
  }
  files.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  if (!stop && cut) stop = `${name}: damaged: cut short`;
  if (stop) problems.push(stop);
  return { files, problems, archive: true };
}
