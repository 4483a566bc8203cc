// SPDX-License-Identifier: MIT
// What the listener hears now. The worklet renders ahead of the speaker by
// the output's latency; with each run of blocks it plays it reports the
// context frame each block starts at, the song frame, and the step and row
// the sequencer stood at after it, and (with the scopes on) each voice's
// samples for those blocks. The AudioContext's output timestamp says which
// context frame is at the speaker now, so the views draw that block rather
// than the ones rendered ahead. This file owns those reports; the pattern
// view and the scopes only read them.

const kBlockFields = 5;       // context frame, song frame, frames, step, row
const kBlocks = 2048;         // about 6 s of 128-frame blocks
const kVoiceFrames = 1 << 14; // each voice's last frames, by context frame

export class Heard {
  constructor() {
    this.blocks = new Float64Array(kBlocks * kBlockFields);
    this.voices = [0, 1, 2, 3].map(() => new Int8Array(2 * kVoiceFrames));
    this.reset();
  }

  // A new song: nothing of the last one is heard any more.
  reset() {
    this.count = 0;   // blocks reported, the newest at (count - 1) % kBlocks
    this.voiceEnd = -1;  // the context frame after the last voice samples kept
  }

  // A report from the worklet: { blocks: Float64Array of kBlockFields per
  // block, contiguous in context frames; voices: null or four Int8Arrays,
  // the voices' last frames of those blocks (fewer after a seek) }.
  add(report) {
    const blocks = report.blocks;
    const n = Math.floor(blocks.length / kBlockFields);
    if (n === 0) return;
    for (let i = 0; i < n; ++i) {
      const at = (this.count % kBlocks) * kBlockFields;
      this.blocks.set(blocks.subarray(i * kBlockFields, (i + 1) * kBlockFields), at);
      ++this.count;
    }
    if (!report.voices) return;
    const start = blocks[0];
    const last = (n - 1) * kBlockFields;
    const end = blocks[last] + blocks[last + 2];
    // Frames without samples (a pause, the blocks before a seek) are silence.
    const from = this.voiceEnd < 0 || this.voiceEnd > start ? start : this.voiceEnd;
    for (let v = 0; v < 4; ++v) {
      const samples = report.voices[v];
      const got = Math.min(samples.length >> 1, end - start);
      this.write(this.voices[v], Math.max(from, end - kVoiceFrames), end - got, null);
      this.write(this.voices[v], end - got, end, samples.subarray(samples.length - 2 * got));
    }
    this.voiceEnd = end;
  }

  // Context frames [from, to) of a voice's ring: the samples given, or zeros.
  write(ring, from, to, samples) {
    for (let f = from, i = 0; f < to; ++f, i += 2) {
      const at = 2 * (f % kVoiceFrames);
      ring[at] = samples ? samples[i] : 0;
      ring[at + 1] = samples ? samples[i + 1] : 0;
    }
  }

  // The context frame at the speaker now: the output timestamp moved on by
  // the time since it was taken, never past what the context has rendered.
  static frameAt(context) {
    const rendered = context.currentTime;
    let seconds = rendered - (context.baseLatency || 0) - (context.outputLatency || 0);
    const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
    if (stamp && stamp.contextTime > 0 && stamp.performanceTime > 0) {
      seconds = Math.min(rendered, stamp.contextTime + Math.max(0, performance.now() - stamp.performanceTime) / 1000);
    }
    return Math.max(0, Math.floor(seconds * context.sampleRate));
  }

  // The newest block reported that starts at or before context frame
  // `frame` (a pause holds the last one played), as { contextFrame,
  // songFrame, frames, step, row }; null before the first.
  blockAt(frame) {
    const oldest = Math.max(0, this.count - kBlocks);
    for (let i = this.count - 1; i >= oldest; --i) {
      const at = (i % kBlocks) * kBlockFields;
      if (this.blocks[at] <= frame) {
        const b = this.blocks;
        return { contextFrame: b[at], songFrame: b[at + 1], frames: b[at + 2], step: b[at + 3], row: b[at + 4] };
      }
    }
    return null;
  }

  // The `frames` frames of voice `v` that end at context frame `end`, into
  // `out` (left, right); silence where none were reported.
  voiceWindow(v, end, frames, out) {
    const ring = this.voices[v];
    for (let i = 0, f = end - frames; i < frames; ++i, ++f) {
      const known = f >= 0 && f < this.voiceEnd && f >= this.voiceEnd - kVoiceFrames;
      const at = 2 * (f % kVoiceFrames);
      out[2 * i] = known ? ring[at] : 0;
      out[2 * i + 1] = known ? ring[at + 1] : 0;
    }
  }
}
