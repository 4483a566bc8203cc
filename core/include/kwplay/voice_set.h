// SPDX-License-Identifier: MIT
// The voices of a song as one: mixed together into a block, stepped through
// frames without output (each voice in closed form where its phase
// arithmetic allows it), and saved and restored together.
// Threading: as one voice: on the audio thread, or on the thread that moves
// the song while no output pulls.
#pragma once

#include <array>

#include "kwplay/channel.h"

class VoiceSet {
 public:
  // `count` voices in use, 1 to kVoices (a song has kVoices; fewer serve
  // tests of the sound player). The mix and the skips are built for four.
  explicit VoiceSet(int count = kVoices) : count(count < 1 ? 1 : count > kVoices ? kVoices : count) {}

  int Count() const { return count; }
  LChannel& operator[](int voice) { return voices[voice]; }
  const LChannel& operator[](int voice) const { return voices[voice]; }

  // Adds `frames` frames of every voice to per-side sums of an interleaved
  // accumulator (left, right per frame): exactly what `frames` calls of
  // GetNextBytes on each would add up to. A voice whose bit is set in
  // muteMask (bit v for voice v) keeps stepping but adds nothing, so
  // unmuting it later is seamless.
  void Mix(int* acc, int frames, unsigned muteMask = 0);
  // Steps the voices through `frames` frames exactly as a mix would, without output.
  void Skip(int frames);

  // What SkipBlocks does to each voice around each of its blocks.
  class BlockProgram {
   public:
    virtual ~BlockProgram() = default;
    // Programs the voice for the block, as the engine's tick before it would.
    virtual void Before(int voice, int block, LChannel& channel) = 0;
    // Sees the voice at the end of the block.
    virtual void After(int voice, int block, const LChannel& channel) = 0;
  };
  // Takes four voices through `blocks` blocks of `frames` frames each, every
  // voice programmed before each of its blocks and stepped through it exactly
  // as a mix would, without output (Skip is one such block). The voices are
  // independent here, so each goes at its own pace: a block is skipped in
  // closed form where the voice allows it; the blocks that need stepping frame
  // by frame share the four lanes with other voices' such blocks.
  void SkipBlocks(int blocks, int frames, BlockProgram& program);

  // What the voices need to go on exactly from a point in the song (the
  // sides are not part of it).
  struct Saved {
    VoiceSnapshot voice[kVoices];
  };
  Saved Save() const;
  void Restore(const Saved& state);

 private:
  void MixLanes(int* acc, int frames, unsigned muteMask);
  void MixEach(int* acc, int frames, unsigned muteMask);

  std::array<LChannel, kVoices> voices;
  int count;
};
