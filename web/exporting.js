// SPDX-License-Identifier: MIT
// Export to WAV: a Web Worker (export-worker.js) renders the song while the
// page keeps playing; this side starts it, passes its progress on, ends it
// on cancel and hands the file to the browser's downloads.
import { SAMPLE_RATE } from './kwplay.js';

// A WAV of this length is about 317 MB, what a tab may safely hold at once.
export const kMaxExportSeconds = 3600;

// Starts rendering `frames` frames of the module `bytes`; returns
// { done: Promise of the WAV's bytes (an ArrayBuffer), cancel() }. A cancelled
// export's promise resolves to null.
export function startExport(bytes, wasm, frames, onProgress) {
  const worker = new Worker(new URL('export-worker.js', import.meta.url), { type: 'module' });
  let finish;
  const done = new Promise((resolve, reject) => {
    finish = (error, wav) => {
      worker.terminate();
      if (error) reject(error); else resolve(wav);
    };
    worker.onmessage = ({ data }) => {
      if (data.type === 'progress') onProgress(data.done / data.total);
      else if (data.type === 'done') finish(null, data.wav);
      else finish(new Error(data.message));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      finish(new Error(event.message || 'the export stopped'));
    };
  });
  worker.postMessage({ bytes: bytes.slice(), wasm, frames });
  return { done, cancel: () => finish(null, null) };
}

// NAME.kwm becomes NAME.wav.
export function wavName(name) {
  const base = name.replace(/\.[^./\\]*$/, '') || 'song';
  return `${base}.wav`;
}

export function download(wav, name) {
  const url = URL.createObjectURL(new Blob([wav], { type: 'audio/wav' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

export const framesOf = (seconds) => Math.round(seconds * SAMPLE_RATE);
