// SPDX-License-Identifier: MIT
// The engine's voice operations over a run of ticks, kept per voice so the
// voices can be stepped through those ticks afterwards, each on its own.
// Threading: made and played on the thread that moves the song (a seek).
#pragma once

#include <vector>

#include "kwplay/voice_set.h"

// One operation on a voice, as the sound player makes it.
struct VoiceOp {
  enum Kind : unsigned char { kBuffer, kUpdate, kRate, kVolume, kStart, kStop } kind;
  unsigned char* bytes = nullptr;  // kBuffer: the sound; kUpdate: the overlay
  unsigned short a = 0, b = 0, c = 0;  // kBuffer: length, loop start, loop length; kUpdate: start, length
  int value = 0;                       // kRate: rate; kVolume: volume

  // Inline: where the kind is known, as in the sound player's voice
  // operations, this comes down to the one call on the voice.
  void ApplyTo(LChannel& voice) const {
    switch (kind) {
      case kBuffer: voice.SetPlayBuffer(bytes, a, b, c); break;
      case kUpdate: voice.Update(bytes, a, b); break;
      case kRate: voice.SetFrequency(value); break;
      case kVolume: voice.SetVolume(value); break;
      case kStart: voice.StartPlay(); break;
      case kStop: voice.StopPlay(); break;
    }
  }
};

// Cache-line aligned: one script is recorded on one thread while another is
// played on a second, and their fields must not share a line.
class alignas(64) VoiceScript : public VoiceSet::BlockProgram {
 public:
  // Forgets what was recorded; keeps the storage for the next run.
  void Clear();
  // Operations added from now on belong to this block (0, 1, ... in order).
  void SetBlock(int block) { current = block; }
  void Add(short voice, const VoiceOp& op) { ops[voice].push_back({current, op}); }
  // Asks for the voices' state at the end of `block` (in increasing order).
  void KeepBlockEnd(int block) { blockEnds.push_back({block, {}}); }

  // Takes the voices through blocks [0, blocks), each programmed as recorded.
  void Play(VoiceSet& voices, int blocks, int frames);

  struct BlockEnd {
    int block;
    VoiceSet::Saved voices;
  };
  // The states asked for, filled by Play.
  const std::vector<BlockEnd>& GetBlockEnds() const { return blockEnds; }

 private:
  void Before(int voice, int block, LChannel& channel) override;
  void After(int voice, int block, const LChannel& channel) override;

  struct Entry {
    int block;
    VoiceOp op;
  };
  std::vector<Entry> ops[kVoices];
  std::vector<BlockEnd> blockEnds;
  size_t nextOp[kVoices] = {};
  size_t nextEnd[kVoices] = {};
  int current = 0;
};
