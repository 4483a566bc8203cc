// SPDX-License-Identifier: MIT
// The web player's audio: an AudioWorklet processor with the WebAssembly core
// inside it, so the mix keeps time however busy the page is. It renders the
// exact stream 128 frames at a time, plays each sample as sample / 128, and
// tells the page where the song is, how loud each voice is and what the last
// frames looked like. A song plays one pass, then the worklet falls silent
// and says so ('ended'): the page decides what comes next. Seeks are made a
// few seconds of song at a time, within a small share of each render
// quantum, so a long one never stalls the audio. With the volume or width
// away from its default, or normalising on, the song plays through the
// library's output stage (render_f32), which the page's controls set. The
// worklet never measures a song's loudness (a pass takes a noticeable time):
// the page measures it elsewhere and hands the figures over, and until they
// come the song plays at its own level. While the page shows its
// pattern view or voice scopes, the worklet also reports each block it plays
// with the context frame it starts at (the page knows which frame is at the
// speaker now), and with the scopes shown each voice's samples of them.
import { KwPlay } from './kwplay.js';

const kStatusFrames = 2048;  // about 21 reports a second
const kSeekStepFrames = 5 * 44100;  // about half a millisecond of work
const kSeekBudgetMs = 1;            // of the 2.9 ms a 128-frame quantum lasts
const kMaxSeekFrames = 24 * 3600 * 44100;  // KWPLAY_MAX_SEEK_FRAMES
const kViewBlocks = 8;   // blocks in a report to the views: about 43 reports a second
const kBlockFields = 5;  // context frame, song frame, frames, then the step and row after it

// Copies n samples to `to` from `at`, between the 8-bit (sample) and float
// (sample / 128) forms as the two arrays need; floats into 8 bits are rounded
// and held within -128..127 (the scope, or a tap begun before the stage came on).
function copySamples(from, to, at, n) {
  if ((from instanceof Float32Array) === (to instanceof Float32Array)) {
    to.set(from.subarray(0, n), at);
  } else if (to instanceof Float32Array) {
    for (let i = 0; i < n; ++i) to[at + i] = from[i] / 128;
  } else {
    for (let i = 0; i < n; ++i) to[at + i] = Math.max(-128, Math.min(127, Math.round(from[i] * 128)));
  }
}

class KwPlayProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.song = null;
    this.playing = false;
    this.passFrames = 0;     // one pass of the song
    this.passEnd = 0;        // where the pass playing ends
    this.seekTarget = -1;    // the frame a seek in progress goes to
    this.seekQuanta = 0;
    this.epoch = 0;          // of the last song or seek the page sent: its reports say it
    this.ready = KwPlay.init({ wasmBinary: options.processorOptions.wasm });
    this.scope = new Int8Array(2 * kStatusFrames);
    this.scopeFill = 0;
    this.tap = null;  // frames the page asked to receive as rendered
    this.tapFill = 0;
    this.views = { pattern: false, scopes: false };  // what the page shows
    this.stage = { width: 100, gain: 0, normalize: false };  // as the page's controls last said
    this.measured = false;  // whether the song has its loudness figures
    this.viewBlocks = new Float64Array(kViewBlocks * kBlockFields);
    this.viewCount = 0;   // blocks waiting to be reported
    this.viewFrames = 0;  // the frames they hold
    this.queue = Promise.resolve();
    // Messages are handled one after the other, each after the core is ready.
    this.port.onmessage = (event) => {
      this.queue = this.queue.then(() => this.ready).then(() => this.handle(event.data))
        .catch((error) => this.port.postMessage({ type: 'error', id: event.data.id, message: String(error.message || error) }));
    };
  }

  async handle(message) {
    switch (message.type) {
      case 'load': {
        const song = await KwPlay.load(message.bytes);
        if (this.song) this.song.free();
        this.song = song;
        this.passFrames = this.passEnd = song.info().lengthFrames;
        this.epoch = this.songId = message.epoch;
        this.seekTarget = -1;
        this.scopeFill = 0;
        this.viewCount = this.viewFrames = 0;
        if (message.views) this.views = message.views;
        song.voiceScopes(this.views.scopes);
        for (let v = 0; v < 4; ++v) if (message.muted && message.muted[v]) song.mute(v, true);
        this.measured = !!message.loudness;
        if (this.measured) song.setLoudness(message.loudness);
        await this.setStage(message.stage || this.stage);
        if (message.tap) this.startTap(message.tap);
        this.port.postMessage({ type: 'loaded', id: message.id, info: song.info() });
        if (!this.playing) this.markStill();
        break;
      }
      case 'play':
        this.playing = message.on;
        break;
      case 'seek':
        if (!this.song) break;
        this.epoch = message.epoch;
        // The page seeks within the first pass; later passes are for the tests.
        this.seekTarget = Math.min(Math.max(0, Math.round(message.seconds * 44100)), kMaxSeekFrames);
        this.passEnd = Math.max(this.passFrames, Math.ceil(this.seekTarget / Math.max(1, this.passFrames)) * this.passFrames);
        this.seekQuanta = 0;
        this.stepSeek();
        break;
      case 'mute':
        if (this.song) this.song.mute(message.voice, message.on);
        break;
      case 'tap':
        this.startTap(message.frames);
        break;
      case 'views':
        this.views = message.views;
        if (this.song) this.song.voiceScopes(this.views.scopes);
        if (this.song && !this.playing) this.markStill();
        break;
      case 'stage':
        if (this.song) await this.setStage(message.stage);
        else this.stage = message.stage;
        break;
      case 'loudness':  // figures measured for the song of that load
        if (!this.song || message.song !== this.songId) break;
        this.song.setLoudness(message.loudness);
        this.measured = true;
        await this.setStage(this.stage);
        break;
    }
  }

  // { width (percent), gain (dB), normalize }; the library glides to it over
  // one tick. Normalising waits for the song's figures: asked of a song
  // without them, the library would measure it here.
  async setStage(stage) {
    this.stage = stage;
    this.song.setStereoSeparation(stage.width);
    this.song.setGain(stage.gain);
    await this.song.setNormalize(stage.normalize === true && this.measured);
  }

  // The next `frames` frames rendered go back to the page as they are: the
  // exact bytes, or floats while the output stage is on.
  startTap(frames) {
    this.tap = this.song && this.song.stageOn() ? new Float32Array(2 * frames) : new Int8Array(2 * frames);
    this.tapFill = 0;
  }

  // Moves toward the seek's target for at most kSeekBudgetMs: forward in
  // steps (a seek costs time in proportion to the distance), back at once
  // (the library goes from the nearest point already played).
  stepSeek() {
    const started = Date.now();
    do {
      const at = this.song.positionFrame();
      const to = this.seekTarget < at ? this.seekTarget : Math.min(this.seekTarget, at + kSeekStepFrames);
      this.song.seekFrame(to);
      // Should the library stop short, the seek ends where it stopped.
      if (this.song.positionFrame() !== to) this.seekTarget = this.song.positionFrame();
    } while (this.song.positionFrame() !== this.seekTarget && Date.now() - started < kSeekBudgetMs);
    if (this.song.positionFrame() === this.seekTarget) {
      this.seekTarget = -1;
      this.report();
      if (!this.playing) this.markStill();
    } else if (this.seekQuanta++ % 32 === 0) {
      this.report();
    }
  }

  // A block just played, for the views: reported with the ones before it
  // while they follow each other in the context's frames.
  addViewBlock(start, frames, quantum) {
    if (frames < 0) return;
    const { step, row } = this.song.sequencer();
    const b = this.viewBlocks, at = this.viewCount * kBlockFields;
    b[at] = currentFrame;
    b[at + 1] = start;
    b[at + 2] = frames;
    b[at + 3] = step;
    b[at + 4] = row;
    ++this.viewCount;
    this.viewFrames += frames;
    if (this.viewCount === kViewBlocks || frames < quantum) this.reportViews();
  }

  // Paused, a seek or a new song moves the views at once: a block of no
  // frames where the song now stands.
  markStill() {
    if (this.views.pattern || this.views.scopes) this.addViewBlock(this.song.positionFrame(), 0, 1);
  }

  reportViews() {
    const blocks = this.viewBlocks.slice(0, this.viewCount * kBlockFields);
    const voices = this.views.scopes ? [0, 1, 2, 3].map((v) => this.song.voiceSamples(v, this.viewFrames)) : null;
    this.port.postMessage({ type: 'view', song: this.songId, blocks, voices },
      [blocks.buffer, ...(voices ? voices.map((samples) => samples.buffer) : [])]);
    this.viewCount = this.viewFrames = 0;
  }

  report() {
    if (!this.song) return;
    this.port.postMessage({
      type: 'status',
      epoch: this.epoch,
      seeking: this.seekTarget >= 0,
      position: this.seekTarget >= 0 ? this.seekTarget / 44100 : this.song.position(),
      levels: this.song.levels(),
      scope: this.scope.slice(0, this.scopeFill),
    });
  }

  process(inputs, outputs) {
    const output = outputs[0];
    const left = output[0], right = output[1] || output[0];
    left.fill(0);
    right.fill(0);
    if (this.song && this.seekTarget >= 0) this.stepSeek();
    if (!this.song || !this.playing || this.seekTarget >= 0) {
      if (this.viewCount) this.reportViews();
      return true;
    }
    // Never past the end of the pass: the rest of the quantum stays silent.
    const start = this.song.positionFrame();
    const frames = Math.min(left.length, this.passEnd - start);
    const staged = this.song.stageOn();
    const samples = staged ? this.song.renderFloatView(Math.max(0, frames)) : this.song.renderView(Math.max(0, frames));
    const scale = staged ? 1 : 1 / 128;
    for (let i = 0; i < frames; ++i) {
      left[i] = samples[2 * i] * scale;
      right[i] = samples[2 * i + 1] * scale;
    }
    if (this.views.pattern || this.views.scopes) this.addViewBlock(start, frames, left.length);
    if (frames < left.length) {
      this.playing = false;
      this.report();
      this.port.postMessage({ type: 'ended', epoch: this.epoch });
    }
    if (this.tap) {
      if (this.tapFill === 0) this.tapStart = start;
      const n = Math.min(samples.length, this.tap.length - this.tapFill);
      copySamples(samples, this.tap, this.tapFill, n);
      this.tapFill += n;
      if (this.tapFill === this.tap.length) {
        this.port.postMessage({ type: 'tap', start: this.tapStart, samples: this.tap });
        this.tap = null;
      }
    }
    const n = Math.min(samples.length, this.scope.length - this.scopeFill);
    copySamples(samples, this.scope, this.scopeFill, n);
    this.scopeFill += n;
    if (this.scopeFill === this.scope.length) {
      this.report();
      this.scopeFill = 0;
    }
    return true;
  }
}

registerProcessor('kwplay', KwPlayProcessor);
