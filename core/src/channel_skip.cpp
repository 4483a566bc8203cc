// Stepping four independently programmed voices through many blocks without
// output: closed form where a voice's phase arithmetic allows it, otherwise
// frame by frame in the shared lanes.
#include <algorithm>
#include <climits>

#include "channel_lanes.h"
#include "kwplay/channel.h"

namespace {
// Kept out of line: inlined into the scheduling loop below, its phases were
// kept in memory rather than registers.
template <typename Lane>
[[gnu::noinline]] void RunSilent(Lane* lanes, int frames) {
  RunLanes<0, Lane, true>(lanes, nullptr, 0, frames);
}
}  // namespace

void LChannel::SkipBlocks(LChannel* voices, int blocks, int frames, BlockProgram& program) {
  int block[4] = {};  // each voice's current block; `blocks` when it is through
  int left[4] = {};   // frames of it still to be stepped frame by frame
  Lane lanes[4];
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
  for (int j = 0; j < 4; ++j) next(j);
  for (;;) {
    int n = INT_MAX;
    for (int j = 0; j < 4; ++j)
      if (block[j] < blocks) n = std::min({n, left[j], lanes[j].limit});
    if (n == INT_MAX) break;  // every voice is through
    if (n > 0) RunSilent(lanes, n);
    for (int j = 0; j < 4; ++j) {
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
