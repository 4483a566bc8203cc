// SPDX-License-Identifier: MIT
// Songs' loudness for normalising, measured in a Web Worker
// (loudness-worker.js) so neither the page nor the audio worklet stalls; the
// page hands the figures to the worklet's song (kwplay.js setLoudness). One
// worker serves the page, started on the first request.

let worker = null;
let lastId = 0;
const waiting = new Map();  // requests by id: { resolve, reject }

function start() {
  worker = new Worker(new URL('loudness-worker.js', import.meta.url), { type: 'module' });
  worker.onmessage = ({ data }) => {
    const request = waiting.get(data.id);
    if (!request) return;
    waiting.delete(data.id);
    if (data.error !== undefined) request.reject(new Error(data.error));
    else request.resolve(data.loudness);
  };
  worker.onerror = (event) => {
    // The worker is lost (it could not start): every request waiting fails,
    // and the next one starts a new worker.
    event.preventDefault();
    for (const request of waiting.values()) request.reject(new Error(event.message || 'the loudness could not be measured'));
    waiting.clear();
    worker.terminate();
    worker = null;
  };
}

// The loudness of one pass of the module `bytes` (a Uint8Array, copied):
// a Promise of { integratedLufs, samplePeak, trackGainDb }.
export function measureLoudness(bytes, wasm) {
  if (!worker) start();
  const id = ++lastId;
  const done = new Promise((resolve, reject) => waiting.set(id, { resolve, reject }));
  worker.postMessage({ id, bytes: bytes.slice(), wasm });
  return done;
}

// "-12.4 LUFS, track gain -5.59 dB" with typographic minus signs.
export function describeLoudness({ integratedLufs, samplePeak, trackGainDb }) {
  const signed = (x, digits) => `${x > 0 ? '+' : x < 0 ? '\u2212' : ''}${Math.abs(x).toFixed(digits)}`;
  if (!Number.isFinite(integratedLufs)) return 'silent';
  return `${signed(integratedLufs, 1)} LUFS, peak ${samplePeak.toFixed(3)}, track gain ${signed(trackGainDb, 2)} dB`;
}
