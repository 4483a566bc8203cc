// SPDX-License-Identifier: MIT
// Renders a song to a WAV file away from the page: the bytes `kwplay
// --render NAME.wav` writes (8-bit PCM, which WAV stores unsigned: each
// sample + 128, behind the 44-byte RIFF header), with progress reports. The
// page cancels by ending the worker.
//
//   in:  { bytes, wasm, frames }   frames: how many to render (one pass: info().lengthFrames)
//   out: { type: 'progress', done, total } ..., then { type: 'done', wav } or { type: 'error', message }
import { KwPlay, SAMPLE_RATE, CHANNELS, wavHeader } from './kwplay.js';

const kChunkFrames = 5 * SAMPLE_RATE;  // about 20 progress reports a minute of song
const kHeaderBytes = 44;

self.onmessage = async (event) => {
  const { bytes, wasm, frames } = event.data;
  let song = null;
  try {
    song = await KwPlay.load(bytes, { wasmBinary: wasm });
    const dataBytes = CHANNELS * frames;
    const wav = new Uint8Array(kHeaderBytes + dataBytes);
    wav.set(wavHeader(dataBytes));
    for (let done = 0; done < frames;) {
      const n = Math.min(kChunkFrames, frames - done);
      const samples = song.renderView(n);
      const out = wav.subarray(kHeaderBytes + CHANNELS * done, kHeaderBytes + CHANNELS * (done + n));
      for (let i = 0; i < samples.length; ++i) out[i] = samples[i] + 128;
      done += n;
      self.postMessage({ type: 'progress', done, total: frames });
    }
    self.postMessage({ type: 'done', wav: wav.buffer }, [wav.buffer]);
  } catch (error) {
    self.postMessage({ type: 'error', message: String(error.message || error) });
  } finally {
    if (song) song.free();
  }
};
