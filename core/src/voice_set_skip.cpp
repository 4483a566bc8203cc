// SPDX-License-Identifier: MIT
// Stepping voices without output: each voice in closed form where its phase
// arithmetic allows it, otherwise four independently programmed voices frame
// by frame in the shared lanes, through many blocks.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "kwplay/voice_set.h"
#include "voice_lanes.h"

namespace {
// Kept out of line: inlined into the scheduling loop below, its phases were
// kept in memory rather than registers.
template <typename Lane>
[[gnu::noinline]] void RunSilent(Lane* lanes, int frames) {
  RunLanes<0, Lane, true>(lanes, nullptr, 0, frames);
}
}  // namespace

void VoiceSet::SkipBlocks(int blocks, int frames, BlockProgram& program) {
  using Lane = LChannel::Lane;
  int block[kVoices] = {};  // each voice's current block; `blocks` when it is through
  int left[kVoices] = {};   // frames of it still to be stepped frame by frame
  Lane lanes[kVoices];
  // Programs voice j and skips the blocks it can in closed form, up to the
  // next one it must step frame by frame (its lane set up for it) or the end.
  auto next = [&](int j) {
    LChannel& voice = voices[j];
    for (; block[j] < blocks; ++block[j]) {
      program.Before(j, block[j], voice);
      if (voice.active && voice.sample && !voice.SkipExactly(frames)) {
        left[j] = frames;
        voice.Prepare(lanes[j], true);
        return;
      }
      program.After(j, block[j], voice);
    }
    lanes[j] = Lane{};  // never advances while the others finish
  };
  for (int j = 0; j < kVoices; ++j) next(j);
  for (;;) {
    int n = INT_MAX;
    for (int j = 0; j < kVoices; ++j)
      if (block[j] < blocks) n = std::min({n, left[j], lanes[j].limit});
    if (n == INT_MAX) break;  // every voice is through
    if (n > 0) RunSilent(lanes, n);
    for (int j = 0; j < kVoices; ++j) {
      if (block[j] >= blocks) continue;
      Lane& lane = lanes[j];
      left[j] -= n;
      if (lane.limit != INT_MAX) lane.limit -= n;
      if (left[j] > 0 && lane.limit > 0) continue;
      LChannel& voice = voices[j];
      if (lane.live) {
        voice.position = static_cast<unsigned short>(lane.idx + lane.off);
        voice.phase = lane.phase;
      }
      if (left[j] > 0) {
        // The voice stands at an edge: one frame the exact way.
        int scratch[2] = {};
        voice.MixFrames(scratch, 1);
        --left[j];
      }
      if (left[j] > 0 && voice.active && voice.sample) {
        voice.Prepare(lane, true);
        continue;
      }
      // Through the block (a voice that fell silent does nothing more in it).
      program.After(j, block[j], voice);
      ++block[j];
      next(j);
    }
  }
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

void VoiceSet::Skip(int frames) {
  if (count != kVoices) {
    MixEach(nullptr, frames, ~0u);  // every voice muted: stepped, nothing added
    return;
  }
  struct Unchanged : BlockProgram {
    void Before(int, int, LChannel&) override {}
    void After(int, int, const LChannel&) override {}
  } unchanged;
  SkipBlocks(1, frames, unchanged);
}

VoiceSet::Saved VoiceSet::Save() const {
  Saved state{};
  for (int v = 0; v < count; ++v) state.voice[v] = voices[v].Save();
  return state;
}

void VoiceSet::Restore(const Saved& state) {
  for (int v = 0; v < count; ++v) voices[v].Restore(state.voice[v]);
}
