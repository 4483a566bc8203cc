// SPDX-License-Identifier: MIT
// kwplay.js: plays four-voice tracker modules ("V.3", "V.2", "ZMQV") in the
// browser (or Node) with kwplay's public C library (kwplay.h) and its core
// compiled to WebAssembly. The stream is byte for byte what `kwplay --render`
// writes: 44100 frames a second, two channels (left first), signed 8-bit
// samples.
//
//   const song = await KwPlay.load(bytes);   // Uint8Array or ArrayBuffer
//   song.info();                              // { version, name, steps, ... }
//   const block = song.render(44100);         // Int8Array, 88200 samples
//   song.seek(30); song.mute(2, true); song.free();
//   song.setStereoSeparation(60); song.setGain(-6);  // the output stage
//   await song.setNormalize(true);            // to -18 LUFS (measures the song once)
//   song.loudness();                          // { integratedLufs, samplePeak, trackGainDb }
//   const floats = song.renderFloat(44100);   // Float32Array, 88200 samples
//   const wav = toWav(song.render(song.info().lengthFrames));  // one pass as a WAV file
//
// No global state but the WebAssembly instance, which every song shares. It
// never touches the DOM, so it also runs inside an AudioWorklet.
import createKwPlayCore from './kwplay-core.js';

export const SAMPLE_RATE = 44100;
export const CHANNELS = 2;

// Reasons a module is refused, by the library's KWPLAY_ERROR_* codes; the
// library's own texts (kwplay_error_message) are terser than a page wants.
const kMessages = {
  '-1': 'not a module: no data was given',
  '-2': 'not a module this player can read',
  '-3': 'out of memory',
  '-4': 'the player cannot load its core',
  '-5': 'the file is too large to be a module (more than 64 MB)',
  '-6': 'the module is cut short before its sound data: it cannot play',
  '-7': 'the 8-bit stream cannot carry the width or gain that is set: use renderFloat',
  '-8': 'not available in the browser build',
};

export class KwPlayError extends Error {
  constructor(code, message) {
    super(message || kMessages[code] || `error ${code}`);
    this.name = 'KwPlayError';
    this.code = code;
  }
}

const kMaxModuleBytes = 64 * 1024 * 1024;  // KWPLAY_MAX_MODULE_BYTES
const kMaxRenderFrames = 2 ** 30;          // KWPLAY_MAX_RENDER_FRAMES
// The KWPLAY_GROUP_* bits, lowest first, by the names kwplay --info gives them.
const kGroups = ['ADSR', 'LFO', 'EG', 'FX', 'MOD'];

// The fields of a kwplay_instrument in WebAssembly's layout (32-bit size_t
// and ints), in 32-bit words; the name is 25 bytes from byte 8.
const kInstrument = { size: 0, synthetic: 1, name: 8, length: 9, loopStart: 10, loopLength: 11, volume: 12, waveTable: 13, groups: 14 };
const kInstrumentBytes = 60;
const kScratchBytes = 64;  // one kwplay_instrument or a few ints
const kMaxScopeFrames = 4096;  // KWPLAY_MAX_SCOPE_FRAMES
const kNameBytes = 64;     // more than any name the library gives (24 or 25 characters)

// Text from a module is bytes, not always UTF-8: what is not becomes U+FFFD,
// one for each byte that starts no sequence and one for each sequence cut
// short (whose breaking byte is read again), as kwplay --info --json writes
// it. Written out here since an AudioWorklet has no TextDecoder.
export function decodeText(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length;) {
    const lead = bytes[i];
    if (lead < 0x80) {
      text += String.fromCharCode(lead);
      ++i;
      continue;
    }
    let more = -1, code = 0, low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) { more = 1; code = lead & 0x1f; }
    else if (lead >= 0xe0 && lead <= 0xef) {
      more = 2; code = lead & 0x0f;
      if (lead === 0xe0) low = 0xa0;   // no overlong forms
      if (lead === 0xed) high = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      more = 3; code = lead & 0x07;
      if (lead === 0xf0) low = 0x90;   // no overlong forms
      if (lead === 0xf4) high = 0x8f;  // nothing past U+10FFFF
    }
    if (more < 0) {  // a byte no sequence starts with
      text += '\ufffd';
      ++i;
      continue;
    }
    let j = i + 1;
    for (; more > 0 && j < bytes.length && bytes[j] >= low && bytes[j] <= high; ++j, --more) {
      code = (code << 6) | (bytes[j] & 0x3f);
      low = 0x80;
      high = 0xbf;
    }
    text += more > 0 ? '\ufffd' : String.fromCodePoint(code);
    i = j;
  }
  return text;
}

const kWavHeaderBytes = 44;

// The 44-byte header of an 8-bit stereo WAV file at 44100 frames a second
// whose samples take `dataBytes` bytes: the header `kwplay --render NAME.wav`
// writes.
export function wavHeader(dataBytes) {
  const header = new Uint8Array(kWavHeaderBytes);
  const view = new DataView(header.buffer);
  const text = (at, s) => { for (let i = 0; i < s.length; ++i) view.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);                      // the format block's size
  view.setUint16(20, 1, true);                       // PCM
  view.setUint16(22, CHANNELS, true);
  view.setUint32(24, SAMPLE_RATE, true);
  view.setUint32(28, SAMPLE_RATE * CHANNELS, true);  // bytes a second
  view.setUint16(32, CHANNELS, true);                // bytes a frame
  view.setUint16(34, 8, true);                       // bits a sample
  text(36, 'data');
  view.setUint32(40, dataBytes, true);
  return header;
}

// A whole WAV file of rendered samples (an Int8Array from render): 8-bit WAV
// stores each sample + 128.
export function toWav(samples) {
  const wav = new Uint8Array(kWavHeaderBytes + samples.length);
  wav.set(wavHeader(samples.length));
  for (let i = 0; i < samples.length; ++i) wav[kWavHeaderBytes + i] = samples[i] + 128;
  return wav;
}

let corePromise = null;

const kCoreFile = 'kwplay-core.wasm';
const inNode = typeof process === 'object' && !!(process.versions && process.versions.node) && typeof window === 'undefined';

// Loads the WebAssembly core once. Options: wasmBinary (the bytes of
// kwplay-core.wasm, where the module cannot fetch it beside itself, as in a
// worklet). Node reads the file beside this one.
async function loadCore(options = {}) {
  if (!corePromise) corePromise = startCore(options).catch((error) => {
    corePromise = null;
    throw error;
  });
  return corePromise;
}

async function startCore(options) {
  const settings = {};
  let wasmBinary = options.wasmBinary;
  if (!wasmBinary && inNode) {
    try {
      const { readFile } = await import('node:fs/promises');
      wasmBinary = await readFile(new URL(kCoreFile, import.meta.url));
    } catch (error) {
      throw new KwPlayError(-4, `${kCoreFile} cannot be read beside kwplay.js (${error.message}): pass its bytes as options.wasmBinary`);
    }
  }
  if (wasmBinary) {
    settings.wasmBinary = wasmBinary;
    settings.locateFile = (file) => file;  // nothing is fetched
  }
  let core;
  try {
    core = await createKwPlayCore(settings);
  } catch (error) {
    throw new KwPlayError(-4, `the player's core (${kCoreFile}) cannot be loaded (${error.message || error}): ` +
      'serve it beside kwplay.js or pass its bytes as options.wasmBinary');
  }
  // Room for the library's out-parameters, shared by every song: calls never
  // overlap on one thread.
  core.kwScratch = core._malloc(kScratchBytes);
  if (!core.kwScratch) throw new KwPlayError(-3);
  return core;
}

// The NUL-terminated text at `pointer` in the core's memory (at most `limit` bytes).
function cString(core, pointer, limit) {
  const bytes = new Uint8Array(core.HEAP8.buffer, pointer, Math.min(limit, core.HEAP8.length - pointer));
  const end = bytes.indexOf(0);
  return decodeText(end < 0 ? bytes : bytes.subarray(0, end));
}

function asBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError('KwPlay.load needs a Uint8Array or an ArrayBuffer');
}

// A number argument within [low, high], checked as checkVoice checks voices.
function checkRange(value, low, high, what) {
  if (typeof value !== 'number') throw new TypeError(`${what} is a number from ${low} to ${high}, not ${typeof value}`);
  if (!(value >= low && value <= high)) throw new RangeError(`${what} is from ${low} to ${high}, not ${value}`);
}

// The crossfeed levels by the names the native program and kwplaydec use (KWPLAY_CROSSFEED_*).
const kCrossfeeds = ['off', 'default', 'cmoy', 'jmeier'];

// kwplay_loudness in WebAssembly's layout: three doubles.
const kLoudnessDoubles = 3;

// Loudness figures as kwplay.js gives them: silence is -Infinity LUFS.
function checkLoudness(figures) {
  if (typeof figures !== 'object' || figures === null) throw new TypeError('loudness figures are an object { integratedLufs, samplePeak }');
  const { integratedLufs, samplePeak } = figures;
  if (typeof integratedLufs !== 'number' || typeof samplePeak !== 'number') throw new TypeError('integratedLufs and samplePeak are numbers');
  if (!(integratedLufs === -Infinity || (integratedLufs >= -80 && Number.isFinite(integratedLufs))))
    throw new RangeError(`integratedLufs is -Infinity (silence) or from -80 up, not ${integratedLufs}`);
  if (!(samplePeak >= 0 && samplePeak <= 1)) throw new RangeError(`samplePeak is from 0 to 1, not ${samplePeak}`);
}

function checkVoice(voice) {
  if (typeof voice !== 'number') throw new TypeError(`a voice is a number from 0 to 3, not ${typeof voice}`);
  if (!Number.isInteger(voice) || voice < 0 || voice > 3) throw new RangeError(`voices are 0 to 3, not ${voice}`);
}

class Song {
  constructor(core, handle) {
    this._core = core;
    this._handle = handle;
    this._buffer = 0;        // render scratch space in the core's memory
    this._bufferBytes = 0;
    this._width = 100;       // the output stage, as last set
    this._gainDb = 0;
    this._crossfeed = 'off';
    this._normalize = false;
  }

  // Scratch space of at least `bytes` in the core's memory.
  _scratch(bytes) {
    const c = this._core;
    if (bytes > this._bufferBytes) {
      if (this._buffer) c._free(this._buffer);
      this._buffer = c._malloc(bytes);
      this._bufferBytes = this._buffer ? bytes : 0;
      if (!this._buffer) throw new KwPlayError(-3);
    }
    return this._buffer;
  }

  _live() {
    if (!this._handle) throw new Error('this song has been freed');
    return this._handle;
  }

  // The module's details; lengths are one pass through the song.
  info() {
    const c = this._core, h = this._live();
    const instruments = [];
    for (let n = 1; n <= 15; ++n) {
      c.HEAP32[(c.kwScratch >> 2) + kInstrument.size] = kInstrumentBytes;
      c._kwplay_get_instrument(h, n, c.kwScratch);
      const word = (field) => c.HEAP32[(c.kwScratch >> 2) + kInstrument[field]];
      const synthetic = word('synthetic') === 1;
      instruments.push({
        number: n,
        synthetic,
        name: cString(c, c.kwScratch + kInstrument.name, 25),
        length: word('length'),
        loopStart: word('loopStart'),
        loopLength: word('loopLength'),
        volume: word('volume'),
        waveTable: word('waveTable'),
        groups: kGroups.filter((_, bit) => word('groups') >> bit & 1),
      });
    }
    return {
      version: c.UTF8ToString(c._kwplay_get_format(h)),
      name: cString(c, c._kwplay_get_name(h), kNameBytes),
      steps: c._kwplay_get_steps(h),
      patterns: c._kwplay_get_patterns(h),
      synthTables: c._kwplay_get_synth_tables(h),
      lengthTicks: Number(c._kwplay_get_length_ticks(h)),
      lengthFrames: Number(c._kwplay_get_length_frames(h)),
      length: c._kwplay_get_length_seconds(h),
      lengthCapped: c._kwplay_get_length_capped(h) === 1,
      missingBytes: Number(c._kwplay_get_missing_bytes(h)),
      instruments,
    };
  }

  // The next `frames` frames of the stream (2 * frames samples, left then
  // right), as a view into the core's memory that the next call on any song
  // overwrites: for players that copy it at once.
  renderView(frames) {
    const c = this._core;
    return this._renderInto(frames, Int8Array, kMaxRenderFrames, (h, buffer, n) => c._kwplay_render_s8(h, buffer, n));
  }

  // The next `frames` frames through the output stage as floats (left then
  // right; the exact sample / 128 while the stage is off), as a view that the
  // next call on any song overwrites. Fewer at once than renderView: eight
  // bytes a frame must stay within the core's 32-bit memory.
  renderFloatView(frames) {
    const c = this._core;
    return this._renderInto(frames, Float32Array, kMaxRenderFrames / 4, (h, buffer, n) => c._kwplay_render_f32(h, buffer, n));
  }

  // Renders through `render(handle, buffer, BigInt frames)` into scratch
  // space and views it as `Type` (two samples a frame).
  _renderInto(frames, Type, most, render) {
    const c = this._core, h = this._live();
    frames = Math.floor(frames);
    if (!(frames >= 0)) throw new RangeError('render needs a number of frames from 0');
    // The library refuses more too, but only after this much memory was sought.
    if (frames > most) throw new RangeError(`render cannot make ${frames} frames at once`);
    if (frames === 0) return new Type(0);  // the library refuses a buffer it would not need
    const buffer = this._scratch(2 * Type.BYTES_PER_ELEMENT * frames);
    // Never short: the song was opened to play for ever.
    const result = Number(render(h, buffer, BigInt(frames)));
    if (result === -1) throw new RangeError(`render cannot make ${frames} frames at once`);
    if (result < 0) throw new KwPlayError(result);
    return new Type(c.HEAP8.buffer, buffer, 2 * frames);
  }

  // The same in a new Float32Array.
  renderFloat(frames) {
    return this.renderFloatView(frames).slice();
  }

  // The output stage after the exact stream: per frame, with l and r the
  // samples / 128, m = (l + r) / 2, d = (l - r) / 2 * percent / 100, left
  // m + d, right m - d, both times 10^(db / 20). A change glides in over one
  // tick (882 frames). While it is on, only renderFloat plays.
  // Stereo width in percent: 0 (mono) to 200; 100 is the song's own panning.
  setStereoSeparation(percent) {
    checkRange(percent, 0, 200, 'the stereo separation');
    const result = this._core._kwplay_set_stereo_separation(this._live(), percent);
    if (result < 0) throw new KwPlayError(result);
    this._width = percent;
  }

  // Gain in dB, from -60 to +12.
  setGain(db) {
    checkRange(db, -60, 12, 'the gain');
    const result = this._core._kwplay_set_gain(this._live(), db);
    if (result < 0) throw new KwPlayError(result);
    this._gainDb = db;
  }

  // Whether any setting is away from its default (the 8-bit stream is then refused).
  stageOn() {
    return this._width !== 100 || this._gainDb !== 0 || this._crossfeed !== 'off' || this._normalize;
  }

  // Loudness normalising: adds the song's ReplayGain 2.0 track gain (to -18
  // LUFS, held so the peak stays within full scale). Turning it on measures
  // the song first unless it was measured or given its figures (setLoudness):
  // about 1 ms of work a second of song here, on this thread, so a player
  // whose audio must not stall measures another song of the same bytes
  // elsewhere and hands the figures over.
  async setNormalize(on) {
    const handle = this._live();
    if (typeof on !== 'boolean') throw new TypeError(`normalising is on (true) or off (false), not ${typeof on}`);
    const result = this._core._kwplay_set_normalize(handle, on ? 1 : 0);
    if (result < 0) throw new KwPlayError(result);
    this._normalize = on;
  }

  // The loudness of one pass from the start, all voices sounding, without the
  // output stage, as EBU R128 measures it (libebur128, as the native player):
  // { integratedLufs (-Infinity when silent), samplePeak (1 is full scale),
  // trackGainDb (ReplayGain 2.0) }. Measured on the first call (or by
  // setNormalize) and kept.
  loudness() {
    const c = this._core;
    const result = c._kwplay_get_loudness(this._live(), c.kwScratch);
    if (result < 0) throw new KwPlayError(result);
    const [integratedLufs, samplePeak, trackGainDb] = new Float64Array(c.HEAP8.buffer, c.kwScratch, kLoudnessDoubles);
    return { integratedLufs, samplePeak, trackGainDb };
  }

  // Takes figures that loudness() gave for another song of the same bytes
  // (one in a worker, say) as this song's own, so loudness() and
  // setNormalize(true) answer at once, without measuring here. The track gain
  // is worked out from integratedLufs and samplePeak.
  setLoudness(figures) {
    const c = this._core, h = this._live();
    checkLoudness(figures);
    new Float64Array(c.HEAP8.buffer, c.kwScratch, kLoudnessDoubles).set([figures.integratedLufs, figures.samplePeak, 0]);
    const result = c._kwplay_set_loudness(h, c.kwScratch);
    if (result < 0) throw new KwPlayError(result);
  }

  // Headphone crossfeed by name ('off', 'default', 'cmoy', 'jmeier'), the
  // same filter as the native library's.
  async setCrossfeed(level) {
    const handle = this._live();
    if (!kCrossfeeds.includes(level)) throw new RangeError(`crossfeed is one of ${kCrossfeeds.join(', ')}, not ${level}`);
    const result = this._core._kwplay_set_crossfeed(handle, kCrossfeeds.indexOf(level));
    if (result < 0) throw new KwPlayError(result);
    this._crossfeed = level;
  }

  // The next `frames` frames of the stream, in a new Int8Array.
  render(frames) {
    return this.renderView(frames).slice();
  }

  // The same samples as floats (sample / 128), as Web Audio plays them.
  static toFloat(samples, left, right) {
    for (let i = 0, n = samples.length >> 1; i < n; ++i) {
      left[i] = samples[2 * i] / 128;
      right[i] = samples[2 * i + 1] / 128;
    }
  }

  // Moves so that the next frame rendered is the one an uninterrupted play
  // from the start gives at `seconds` (rounded to a frame).
  seek(seconds) {
    this._seeked(this._core._kwplay_seek_seconds(this._live(), seconds), `${seconds} s`);
  }

  seekFrame(frame) {
    const h = this._live();
    frame = Math.round(frame);
    if (!Number.isSafeInteger(frame)) throw new RangeError(`cannot seek to frame ${frame}`);
    this._seeked(this._core._kwplay_seek_frame(h, BigInt(frame)), `frame ${frame}`);
  }

  _seeked(result, where) {
    if (result === -1) throw new RangeError(`cannot seek to ${where}`);
    if (result < 0) throw new KwPlayError(result);
  }

  // Seconds from the start of the song to the next frame rendered.
  position() {
    return this.positionFrame() / SAMPLE_RATE;
  }

  positionFrame() {
    return Number(this._core._kwplay_get_position_frames(this._live()));
  }

  // Where the sequencer stands after the last tick rendered, as kwplay's
  // status line shows it: { step, row, speed }.
  sequencer() {
    const c = this._core;
    const p = c.kwScratch;
    c._kwplay_get_sequencer(this._live(), p, p + 4, p + 8);
    const [step, row, speed] = c.HEAP32.subarray(p >> 2, (p >> 2) + 3);
    return { step, row, speed };
  }

  // Silences voice 0..3 (it keeps its place in the song) or lets it sound again.
  mute(voice, on) {
    checkVoice(voice);
    const c = this._core, h = this._live();
    const mask = c._kwplay_get_mute_mask(h);
    c._kwplay_set_mute_mask(h, on ? mask | (1 << voice) : mask & ~(1 << voice));
  }

  muted(voice) {
    checkVoice(voice);
    return (this._core._kwplay_get_mute_mask(this._live()) >> voice & 1) === 1;
  }

  // The volume (0..64) each voice sounded at in the last block rendered.
  levels() {
    const h = this._live();
    return [0, 1, 2, 3].map((v) => this._core._kwplay_get_voice_level(h, v));
  }

  // Row `row` (0..15) of step `step` as kwplay's pattern view prints it for
  // a row not being heard (the view marks the row heard with '>' in place of
  // the first space); row -1 is the step's header line.
  patternText(step, row) {
    const c = this._core, h = this._live();
    if (!Number.isInteger(step) || !Number.isInteger(row)) throw new TypeError('a step and a row are whole numbers');
    const bytes = 128;  // a row is 59 characters
    const text = this._scratch(bytes);
    const length = c._kwplay_get_pattern_text(h, step, row, text, bytes);
    if (length < 0) throw new RangeError(`there is no row ${row} of step ${step}`);
    return cString(c, text, bytes);
  }

  // Turns the voice scopes on (true) or off: while on, voiceSamples gives
  // each voice's own last frames; off, rendering pays nothing for them.
  voiceScopes(on) {
    if (typeof on !== 'boolean') throw new TypeError(`the voice scopes are on (true) or off (false), not ${typeof on}`);
    const result = this._core._kwplay_set_voice_scopes(this._live(), on ? 1 : 0);
    if (result < 0) throw new KwPlayError(result);
  }

  // The last `frames` frames rendered (up to 4096) of voice 0..3 alone, as
  // kwplay --solo plays them, in a new Int8Array (left, right): fewer right
  // after the scopes came on or a seek, none while they are off.
  voiceSamples(voice, frames) {
    checkVoice(voice);
    frames = Math.floor(frames);
    if (!(frames >= 0 && frames <= kMaxScopeFrames)) throw new RangeError(`voice samples are 0 to ${kMaxScopeFrames} frames, not ${frames}`);
    const c = this._core;
    const buffer = this._scratch(Math.max(2 * frames, 1));
    const got = Number(c._kwplay_get_voice_samples(this._live(), voice, buffer, BigInt(frames)));
    if (got < 0) throw new KwPlayError(got);
    return new Int8Array(c.HEAP8.buffer, buffer, 2 * got).slice();
  }

  // Releases the song; it cannot be used afterwards. Safe to call twice.
  free() {
    if (!this._handle) return;
    this._core._kwplay_close(this._handle);
    if (this._buffer) this._core._free(this._buffer);
    this._handle = 0;
    this._buffer = 0;
    this._bufferBytes = 0;
  }
}

export const KwPlay = {
  SAMPLE_RATE,
  CHANNELS,

  // Loads the WebAssembly core ahead of the first song (optional).
  init: loadCore,

  // Opens a module from its bytes, which are copied. Rejects with a
  // KwPlayError when they are not a module this player can read.
  async load(data, options = {}) {
    const bytes = asBytes(data);
    if (bytes.length > kMaxModuleBytes) throw new KwPlayError(-5);
    const core = await loadCore(options);
    const input = core._malloc(Math.max(bytes.length, 1));
    if (!input) throw new KwPlayError(-3);
    core.HEAP8.set(new Int8Array(bytes.buffer, bytes.byteOffset, bytes.length), input);
    const handle = core._kwplay_open_memory(input, bytes.length, core.kwScratch);
    core._free(input);
    if (!handle) throw new KwPlayError(core.HEAP32[core.kwScratch >> 2]);
    // A page plays on until it stops; the library's default is one pass.
    core._kwplay_set_passes(handle, 0);
    return new Song(core, handle);
  },
};

export default KwPlay;
