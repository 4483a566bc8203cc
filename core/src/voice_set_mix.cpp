// SPDX-License-Identifier: MIT
// The block mix of four voices: the voices step side by side through runs of
// frames in which none of them meets a loop end it cannot wrap inline, the end
// of a one-shot sound or an overlay edge; such frames go one at a time through
// the exact single-frame path. The double-precision phase is kept: its
// rounding decides which frames advance.
#include <algorithm>
#include <climits>

#include "kwplay/voice_set.h"
#include "voice_lanes.h"

namespace {
const unsigned char kSilence[1] = {128};
const signed char kSilentScale[256] = {};
}  // namespace

// Sets up a lane for the voice from its current state; a silent voice gets a
// lane that reads the zero line and never advances.
void LChannel::Prepare(Lane& lane, bool muted) {
  lane = Lane{};
  lane.base = kSilence;
  lane.scale = kSilentScale;
  lane.left = leftSide.load(std::memory_order_relaxed);
  if (!active || !sample) return;
  if (position >= length) {
    lane.limit = 0;  // falls silent on the careful path
    return;
  }
  const long long pos = position;
  long long viewLo = 0, viewHi = LLONG_MAX;
  const long long ovLo = overlayStart, ovHi = static_cast<long long>(overlayStart) + overlayLength;
  const long long end = loopLength > 2 ? static_cast<long long>(loopStart) + loopLength : length;
  if (overlayLength != 0 && end <= kCompositeBytes) {
    // A short sound with an overlay (a synth wave): one copy with the overlay
    // laid over it, so its loop never crosses an overlay edge.
    if (!muted)
      for (long long i = 0; i < end; ++i) composite[i] = i >= ovLo && i < ovHi ? overlay[i - ovLo] : sample[i];
    lane.base = muted ? sample : composite;
  } else if (overlayLength != 0 && pos >= ovLo && pos < ovHi) {
    viewLo = ovLo;
    viewHi = ovHi;
    lane.base = overlay;
    lane.off = overlayStart;
  } else {
    lane.base = sample;
    if (overlayLength != 0) {
      if (pos < ovLo)
        viewHi = ovLo;
      else
        viewLo = ovHi;
    }
  }
  long long limit = viewHi - pos;  // reads stay inside the view
  if (loopLength > 2) {
    long long loopLo = loopStart, loopHi = static_cast<long long>(loopStart) + loopLength;
    if (viewLo <= loopLo && loopHi <= viewHi) {
      lane.loopStart = static_cast<int>(loopLo - lane.off);
      lane.loopEnd = static_cast<int>(loopHi - lane.off);
      limit = LLONG_MAX;  // the loop never leaves the view
    } else {
      limit = std::min(limit, loopHi - 1 - pos);
    }
  } else {
    limit = std::min(limit, static_cast<long long>(length) - 1 - pos);
  }
  if (scaleVolume != volume || !scaleReady) {
    for (int s = 0; s < 256; ++s) scale[s] = static_cast<signed char>(((s - 128) * volume) >> 6);
    scaleVolume = volume;
    scaleReady = true;
  }
  lane.scale = muted ? kSilentScale : scale;
  lane.limit = static_cast<int>(std::min<long long>(limit, INT_MAX));
  lane.idx = static_cast<int>(pos - lane.off);
  lane.phase = phase;
  lane.step = step;
  lane.live = true;
}

// Mixes voices one at a time (fewer than four); a muted voice steps into a scratch sum.
void VoiceSet::MixEach(int* acc, int frames, unsigned muteMask) {
  for (int j = 0; j < count; ++j) {
    if (!(muteMask >> j & 1)) {
      voices[j].MixFrames(acc, frames);
      continue;
    }
    for (int f = 0; f < frames; f += 256) {
      int scratch[2 * 256] = {};
      voices[j].MixFrames(scratch, std::min(256, frames - f));
    }
  }
}

void VoiceSet::MixLanes(int* acc, int frames, unsigned muteMask) {
  using Lane = LChannel::Lane;
  Lane lanes[kVoices];
  int order[kVoices];  // lane k comes from voice order[k]: left voices first
  int numLeft = 0;
  for (int j = 0; j < kVoices; ++j)
    if (voices[j].leftSide.load(std::memory_order_relaxed)) order[numLeft++] = j;
  for (int j = 0, k = numLeft; j < kVoices; ++j)
    if (!voices[j].leftSide.load(std::memory_order_relaxed)) order[k++] = j;
  auto writeBack = [&](int k) {
    if (!lanes[k].live) return;
    voices[order[k]].position = static_cast<unsigned short>(lanes[k].idx + lanes[k].off);
    voices[order[k]].phase = lanes[k].phase;
  };
  auto prepare = [&](int k) { voices[order[k]].Prepare(lanes[k], muteMask >> order[k] & 1); };
  for (int k = 0; k < kVoices; ++k) prepare(k);

  int f = 0;
  while (f < frames) {
    int n = frames - f;
    for (int k = 0; k < kVoices; ++k) n = std::min(n, lanes[k].limit);
    if (n == 0) {
      // A voice stands at an edge: one frame of every voice the exact way.
      for (int k = 0; k < kVoices; ++k) writeBack(k);
      for (int j = 0; j < kVoices; ++j) {
        int scratch[2] = {};
        voices[j].MixFrames(muteMask >> j & 1 ? scratch : acc + 2 * f, 1);
      }
      for (int k = 0; k < kVoices; ++k) prepare(k);
      ++f;
      continue;
    }
    switch (numLeft) {
      case 0: RunLanes<0, Lane>(lanes, acc, f, f + n); break;
      case 1: RunLanes<1, Lane>(lanes, acc, f, f + n); break;
      case 2: RunLanes<2, Lane>(lanes, acc, f, f + n); break;
      case 3: RunLanes<3, Lane>(lanes, acc, f, f + n); break;
      default: RunLanes<kVoices, Lane>(lanes, acc, f, f + n); break;
    }
    f += n;
    // Only the lanes that reached their edge are set up again.
    for (int k = 0; k < kVoices; ++k) {
      if (lanes[k].limit == INT_MAX) continue;
      lanes[k].limit -= n;
      if (lanes[k].limit == 0) {
        writeBack(k);
        prepare(k);
      }
    }
  }
  for (int k = 0; k < kVoices; ++k) writeBack(k);
}

void VoiceSet::Mix(int* acc, int frames, unsigned muteMask) {
  if (count != kVoices)
    MixEach(acc, frames, muteMask);
  else
    MixLanes(acc, frames, muteMask);
}
