// SPDX-License-Identifier: MIT
// Recording the engine's voice operations and playing them back per voice.
#include "voice_script.h"

void VoiceScript::Clear() {
  for (auto& list : ops) list.clear();
  blockEnds.clear();
  current = 0;
}

void VoiceScript::Play(VoiceSet& voices, int blocks, int frames) {
  // One cursor per voice, since SkipBlocks can take one voice blocks ahead of another.
  for (int v = 0; v < kVoices; ++v) nextOp[v] = nextEnd[v] = 0;
  voices.SkipBlocks(blocks, frames, *this);
}

void VoiceScript::Before(int voice, int block, LChannel& channel) {
  const std::vector<Entry>& list = ops[voice];
  size_t& next = nextOp[voice];
  // Stops at the first entry for another block: with entries at 0, 0 and 2, block 1 applies none.
  // An entry out of block order would hold back those behind it.
  for (; next < list.size() && list[next].block == block; ++next) list[next].op.ApplyTo(channel);
}

void VoiceScript::After(int voice, int block, const LChannel& channel) {
  size_t& next = nextEnd[voice];
  // Fills this voice's slot alone; the entry is complete once every voice has passed the block.
  if (next < blockEnds.size() && blockEnds[next].block == block) blockEnds[next++].voices.voice[voice] = channel.Save();
}
