// SPDX-License-Identifier: MIT
// The web player's audio: an AudioWorklet processor with the WebAssembly core
// inside it, so the mix keeps time however busy the page is. It renders the
// exact stream 128 frames at a time, plays each sample as sample / 128, and
// tells the page where the song is, how loud each voice is and what the last
// frames looked like.
import { KwPlay } from './kwplay.js';

const kStatusFrames = 2048;  // about 21 reports a second

class KwPlayProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.song = null;
    this.playing = false;
    this.ready = KwPlay.init({ wasmBinary: options.processorOptions.wasm });
    this.scope = new Int8Array(2 * kStatusFrames);
    this.scopeFill = 0;
    this.tap = null;  // frames the page asked to receive as rendered
    this.tapFill = 0;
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
        this.scopeFill = 0;
        for (let v = 0; v < 4; ++v) if (message.muted && message.muted[v]) song.mute(v, true);
        if (message.tap) this.startTap(message.tap);
        this.port.postMessage({ type: 'loaded', id: message.id, info: song.info() });
        break;
      }
      case 'play':
        this.playing = message.on;
        break;
      case 'seek':
        if (this.song) this.song.seek(message.seconds);
        this.report();
        break;
      case 'mute':
        if (this.song) this.song.mute(message.voice, message.on);
        break;
      case 'tap':
        this.startTap(message.frames);
        break;
    }
  }

  // The next `frames` frames rendered go back to the page as they are.
  startTap(frames) {
    this.tap = new Int8Array(2 * frames);
    this.tapFill = 0;
    this.tapStart = this.song ? this.song.positionFrame() : 0;
  }

  report() {
    if (!this.song) return;
    this.port.postMessage({
      type: 'status',
      position: this.song.position(),
      levels: this.song.levels(),
      scope: this.scope.slice(0, this.scopeFill),
    });
  }

  process(inputs, outputs) {
    const output = outputs[0];
    const left = output[0], right = output[1] || output[0];
    if (!this.song || !this.playing) {
      left.fill(0);
      right.fill(0);
      return true;
    }
    const frames = left.length;
    const samples = this.song.renderView(frames);
    for (let i = 0; i < frames; ++i) {
      left[i] = samples[2 * i] / 128;
      right[i] = samples[2 * i + 1] / 128;
    }
    if (this.tap) {
      const n = Math.min(samples.length, this.tap.length - this.tapFill);
      this.tap.set(samples.subarray(0, n), this.tapFill);
      this.tapFill += n;
      if (this.tapFill === this.tap.length) {
        this.port.postMessage({ type: 'tap', start: this.tapStart, samples: this.tap });
        this.tap = null;
      }
    }
    const n = Math.min(samples.length, this.scope.length - this.scopeFill);
    this.scope.set(samples.subarray(0, n), this.scopeFill);
    this.scopeFill += n;
    if (this.scopeFill === this.scope.length) {
      this.report();
      this.scopeFill = 0;
    }
    return true;
  }
}

registerProcessor('kwplay', KwPlayProcessor);
