// SPDX-License-Identifier: MIT
// Measures songs' loudness away from the page and from the audio worklet: a
// pass of a song takes a noticeable time to measure, which neither may spend.
// Each song is opened here from the same bytes the worklet plays, measured
// (kwplay.js loudness(), libebur128 as the native player measures) and freed.
//
//   in:  { id, bytes, wasm }
//   out: { id, loudness: { integratedLufs, samplePeak, trackGainDb } } or { id, error }
import { KwPlay } from './kwplay.js';

self.onmessage = async ({ data }) => {
  const { id, bytes, wasm } = data;
  let song = null;
  try {
    song = await KwPlay.load(bytes, { wasmBinary: wasm });
    self.postMessage({ id, loudness: song.loudness() });
  } catch (error) {
    self.postMessage({ id, error: String(error.message || error) });
  } finally {
    if (song) song.free();
  }
};
