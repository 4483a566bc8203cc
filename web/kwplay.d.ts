// SPDX-License-Identifier: MIT
// The types of kwplay.js (the ES module over kwplay's WebAssembly core), for
// TypeScript and editors. web/README.md describes each call.

/** Frames a second of every stream: 44100. */
export declare const SAMPLE_RATE: 44100;
/** Channels of every stream, left first: 2. */
export declare const CHANNELS: 2;

/** A refused module or call: `code` is the library's KWPLAY_ERROR_* code. */
export declare class KwPlayError extends Error {
  constructor(code: number, message?: string);
  readonly name: 'KwPlayError';
  readonly code: number;
}

/** Module text (bytes, not always UTF-8) as `kwplay --info --json` writes it. */
export declare function decodeText(bytes: Uint8Array): string;

/** The 44-byte header of an 8-bit stereo 44100 Hz WAV file of `dataBytes` bytes of samples. */
export declare function wavHeader(dataBytes: number): Uint8Array;

/** A whole WAV file of rendered samples: the bytes `kwplay --render NAME.wav` writes for them. */
export declare function toWav(samples: Int8Array): Uint8Array;

/** The sound groups a synthetic instrument switches on. */
export type SoundGroup = 'ADSR' | 'LFO' | 'EG' | 'FX' | 'MOD';

export interface Instrument {
  number: number;
  synthetic: boolean;
  name: string;
  length: number;
  loopStart: number;
  loopLength: number;
  volume: number;
  waveTable: number;
  groups: SoundGroup[];
}

export interface SongInfo {
  /** "V.3", "V.2" or "ZMQV". */
  version: string;
  name: string;
  steps: number;
  patterns: number;
  synthTables: number;
  lengthTicks: number;
  lengthFrames: number;
  /** One pass through the song, in seconds. */
  length: number;
  lengthCapped: boolean;
  missingBytes: number;
  instruments: Instrument[];
}

export interface SequencerPosition {
  step: number;
  row: number;
  speed: number;
}

export type Crossfeed = 'off' | 'default' | 'cmoy' | 'jmeier';

/** One pass's loudness as EBU R128 measures it (libebur128), without the output stage. */
export interface Loudness {
  /** Integrated loudness in LUFS; -Infinity for a silent song. */
  integratedLufs: number;
  /** The largest sample, 1 = full scale. */
  samplePeak: number;
  /** ReplayGain 2.0: to -18 LUFS, lowered so the peak stays within full scale; 0 when silent. */
  trackGainDb: number;
}

export interface LoadOptions {
  /** The bytes of kwplay-core.wasm, where it cannot be read beside kwplay.js. */
  wasmBinary?: ArrayBuffer | Uint8Array;
}

/** An open song; KwPlay.load makes them. */
declare class Song {
  private constructor();
  info(): SongInfo;
  /** The next `frames` frames, left then right, as signed 8-bit samples. */
  render(frames: number): Int8Array;
  /** The same as a view that the next call on any song overwrites. */
  renderView(frames: number): Int8Array;
  renderFloat(frames: number): Float32Array;
  renderFloatView(frames: number): Float32Array;
  setStereoSeparation(percent: number): void;
  setGain(db: number): void;
  stageOn(): boolean;
  /** Adds the song's track gain; measures the song first unless it was measured or given its figures. */
  setNormalize(on: boolean): Promise<void>;
  /** Measures the song on the first call (about 1 ms of work a second of song) and keeps the figures. */
  loudness(): Loudness;
  /** Takes figures measured for another song of the same bytes as this one's own; trackGainDb is worked out. */
  setLoudness(figures: Pick<Loudness, 'integratedLufs' | 'samplePeak'> & Partial<Loudness>): void;
  setCrossfeed(level: Crossfeed): Promise<void>;
  static toFloat(samples: Int8Array, left: Float32Array, right: Float32Array): void;
  seek(seconds: number): void;
  seekFrame(frame: number): void;
  position(): number;
  positionFrame(): number;
  sequencer(): SequencerPosition;
  mute(voice: number, on: boolean): void;
  muted(voice: number): boolean;
  levels(): number[];
  /** Row `row` (0..15) of step `step` as the console's pattern view prints it; row -1 is the step's header line. */
  patternText(step: number, row: number): string;
  /** Turns the voice scopes on or off; off, rendering pays nothing for them. */
  voiceScopes(on: boolean): void;
  /** The last `frames` frames rendered (up to 4096) of voice 0..3 alone, interleaved left and right. */
  voiceSamples(voice: number, frames: number): Int8Array;
  free(): void;
}
export type { Song };

export interface KwPlayApi {
  readonly SAMPLE_RATE: 44100;
  readonly CHANNELS: 2;
  /** Loads the WebAssembly core ahead of the first song. */
  init(options?: LoadOptions): Promise<unknown>;
  /** Opens a module from its bytes, which are copied. */
  load(data: Uint8Array | ArrayBuffer | ArrayBufferView, options?: LoadOptions): Promise<Song>;
}

export declare const KwPlay: KwPlayApi;
export default KwPlay;
