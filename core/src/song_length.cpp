// SPDX-License-Identifier: MIT
// Measuring one pass through a song by running the tick sequencer dry.
#include "kwplay/song_length.h"

#include <cstdint>
#include <unordered_set>

#include "kwplay/channel.h"
#include "kwplay/module.h"
#include "row_advance.h"

namespace {

// One pass, tick by tick, up to maxTicks; `starts`, when given, gets the tick
// at which each step's first row is first read.
SongLength ScanSong(Module& module, long long maxTicks, std::vector<long long>* starts) {
  const int steps = module.GetNumSteps();
  if (steps == 0) return {0, 0.0, false};
  std::unordered_set<uint64_t> seen;
  int step = 0, row = 0, jumpStep = -1;
  short speed = 6, speedCount = 0;
  for (long long tick = 1; tick <= maxTicks; ++tick) {
    // The same arithmetic as the player's tick: speed 0 or 1 reads a row every tick.
    if (++speedCount < speed) continue;
    for (unsigned short v = 0; v < kVoices; ++v) {
      unsigned short pattern = module.GetPattern(static_cast<unsigned short>(step), v);
      unsigned char command = module.GetFX(pattern, static_cast<unsigned short>(row));
      unsigned char param = module.GetFXByte(pattern, static_cast<unsigned short>(row));
      if (command == 2) speed = param;
      if (command == 7) jumpStep = param;
    }
    // After its commands, a row's position, speed and pending jump decide all
    // that follows: meeting them again closes the pass, before this row.
    uint64_t key = ((static_cast<uint64_t>(step) * 16 + row) * 256 + static_cast<uint16_t>(speed)) * 512 +
                   static_cast<uint64_t>(jumpStep + 1);
    if (!seen.insert(key).second) return {tick - 1, (tick - 1) / 50.0, false};
    if (starts && row == 0 && (*starts)[static_cast<size_t>(step)] < 0) (*starts)[static_cast<size_t>(step)] = tick;
    speedCount = 0;
    AdvanceRow(step, row, jumpStep, steps);
  }
  return {maxTicks, maxTicks / 50.0, true};
}

}  // namespace

SongLength MeasureSongLength(Module& module, long long maxTicks) { return ScanSong(module, maxTicks, nullptr); }

std::vector<long long> MeasureStepStarts(Module& module) {
  std::vector<long long> starts(static_cast<size_t>(module.GetNumSteps()), -1);
  ScanSong(module, kMaxSongTicks, &starts);
  if (!starts.empty()) starts[0] = 0;  // the song starts in its first step
  return starts;
}
