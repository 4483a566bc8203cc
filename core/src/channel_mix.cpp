// The block mix of four voices: the voices step side by side through runs of
// frames in which none of them meets a loop end it cannot wrap inline, the end
// of a one-shot sound or an overlay edge; such frames go one at a time through
// the exact single-frame path. The double-precision phase is kept: its
// rounding decides which frames advance.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <climits>

#include "kwplay/channel.h"
#include "channel_lanes.h"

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

namespace {
// Mixes voices one at a time (fewer than four); a muted voice steps into a scratch sum.
void MixEach(LChannel* voices, int count, int* acc, int frames, unsigned muteMask) {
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
}  // namespace

void LChannel::MixLanes(LChannel* voices, int* acc, int frames, unsigned muteMask) {
  Lane lanes[4];
  int order[4];  // lane k comes from voice order[k]: left voices first
  int numLeft = 0;
  for (int j = 0; j < 4; ++j)
    if (voices[j].leftSide.load(std::memory_order_relaxed)) order[numLeft++] = j;
  for (int j = 0, k = numLeft; j < 4; ++j)
    if (!voices[j].leftSide.load(std::memory_order_relaxed)) order[k++] = j;
  auto writeBack = [&](int k) {
    if (!lanes[k].live) return;
    voices[order[k]].position = static_cast<unsigned short>(lanes[k].idx + lanes[k].off);
    voices[order[k]].phase = lanes[k].phase;
  };
  auto prepare = [&](int k) { voices[order[k]].Prepare(lanes[k], muteMask >> order[k] & 1); };
  for (int k = 0; k < 4; ++k) prepare(k);

  int f = 0;
  while (f < frames) {
    int n = frames - f;
    for (int k = 0; k < 4; ++k) n = std::min(n, lanes[k].limit);
    if (n == 0) {
      // A voice stands at an edge: one frame of every voice the exact way.
      for (int k = 0; k < 4; ++k) writeBack(k);
      for (int j = 0; j < 4; ++j) {
        int scratch[2] = {};
        voices[j].MixFrames(muteMask >> j & 1 ? scratch : acc + 2 * f, 1);
      }
      for (int k = 0; k < 4; ++k) prepare(k);
      ++f;
      continue;
    }
    switch (numLeft) {
      case 0: RunLanes<0, Lane>(lanes, acc, f, f + n); break;
      case 1: RunLanes<1, Lane>(lanes, acc, f, f + n); break;
      case 2: RunLanes<2, Lane>(lanes, acc, f, f + n); break;
      case 3: RunLanes<3, Lane>(lanes, acc, f, f + n); break;
      default: RunLanes<4, Lane>(lanes, acc, f, f + n); break;
    }
    f += n;
    // Only the lanes that reached their edge are set up again.
    for (int k = 0; k < 4; ++k) {
      if (lanes[k].limit == INT_MAX) continue;
      lanes[k].limit -= n;
      if (lanes[k].limit == 0) {
        writeBack(k);
        prepare(k);
      }
    }
  }
  for (int k = 0; k < 4; ++k) writeBack(k);
}

void LChannel::MixVoices(LChannel* voices, int count, int* acc, int frames, unsigned muteMask) {
  if (count != 4)
    MixEach(voices, count, acc, frames, muteMask);
  else
    MixLanes(voices, acc, frames, muteMask);
}

// Steps the voice through `frames` frames in closed form where its phase
// arithmetic is exact. With the step in [2^(e-1), 2^e) and the phase a
// multiple of the step's last bit u (it is after the first advance), every
// phase + 1 stays a multiple of u below 2^e, or an even one below 2^(e+1)
// when the step and the phase are both even multiples: no addition rounds,
// so in units of u the phase is a plain counter modulo the step. Returns
// false, changing nothing, where that does not hold or a one-shot sound
// would end within the frames.
bool LChannel::SkipExactly(int frames) {
  if (!active || !sample) return true;  // an idle voice does not step
  if (position >= length || frames > 4096 || !(step >= 1.0) || !(phase >= 0.0) || !(phase < step)) return false;
  int e = 0;
  std::frexp(step, &e);  // step in [2^(e-1), 2^e)
  const uint64_t stepUnits = static_cast<uint64_t>(std::ldexp(step, 53 - e));
  const double phaseScaled = std::ldexp(phase, 53 - e);
  if (phaseScaled != std::floor(phaseScaled)) return false;
  const uint64_t phaseUnits = static_cast<uint64_t>(phaseScaled);
  const bool belowBinadeTop = step < std::ldexp(1.0, e) - 1.0;
  if (!belowBinadeTop && ((stepUnits | phaseUnits) & 1))
    return e >= 2 && SkipByAdvances(frames, e, stepUnits, phaseUnits);
  const uint64_t total = phaseUnits + static_cast<uint64_t>(frames) * (uint64_t{1} << (53 - e));
  const uint64_t advances = total / stepUnits;
  uint64_t newPosition = position + advances;
  if (loopLength <= 2) {
    if (newPosition >= length) return false;  // ends here: the careful path stops it on its frame
  } else {
    const uint64_t loopEnd = uint64_t{loopStart} + loopLength;
    if (position >= loopEnd) return false;
    if (newPosition >= loopEnd) newPosition = loopStart + (newPosition - loopEnd) % loopLength;
  }
  position = static_cast<unsigned short>(newPosition);
  phase = std::ldexp(static_cast<double>(total % stepUnits), e - 53);
  return true;
}

// The voices SkipExactly cannot count in closed form because a phase + 1 can
// round (the step in the top unit of its binade, an odd multiple of u about),
// stepped one advance at a time in units of u rather than frame by frame.
// Between advances the sums stay below the step and are exact; only the sum
// that reaches the step can pass 2^e, where the grid is 2u: an odd sum goes
// to whichever neighbour is a multiple of 4u, as the addition's ties-to-even
// rounding does. The subtraction after it is exact (the sum is at most twice
// the step). Returns false, changing nothing, when a one-shot sound would end.
bool LChannel::SkipByAdvances(int frames, int e, uint64_t stepUnits, uint64_t phaseUnits) {
  const int shift = 53 - e;
  const uint64_t unit = uint64_t{1} << shift;  // 1.0 in units of u
  const uint64_t binadeTop = uint64_t{1} << 53;
  const bool loops = loopLength > 2;
  const uint64_t loopEnd = uint64_t{loopStart} + loopLength;
  if (loops && position >= loopEnd) return false;
  uint64_t at = position, p = phaseUnits, left = static_cast<uint64_t>(frames);
  for (;;) {
    const uint64_t until = (stepUnits - p + unit - 1) >> shift;  // frames to the next advance (p < step)
    if (until > left) {
      p += left * unit;  // stays below the step: exact
      break;
    }
    left -= until;
    uint64_t sum = p + until * unit;
    if (sum >= binadeTop && (sum & 1)) sum = (sum & 2) ? sum + 1 : sum - 1;
    p = sum - stepUnits;
    ++at;
    if (!loops) {
      if (at >= length) return false;  // ends here: the careful path stops it on its frame
    } else if (at >= loopEnd) {
      at = loopStart;
    }
  }
  position = static_cast<unsigned short>(at);
  phase = std::ldexp(static_cast<double>(p), e - 53);
  return true;
}

void LChannel::SkipVoices(LChannel* voices, int count, int frames) {
  if (count != 4) {
    MixEach(voices, count, nullptr, frames, ~0u);
    return;
  }
  struct Unchanged : BlockProgram {
    void Before(int, int, LChannel&) override {}
    void After(int, int, const LChannel&) override {}
  } unchanged;
  SkipBlocks(voices, 1, frames, unchanged);
}
