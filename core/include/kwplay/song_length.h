// SPDX-License-Identifier: MIT
// How long one pass through a song lasts, found without opening audio.
#pragma once

#include <vector>

class Module;

struct SongLength {
  long long ticks;  // from Start until the song reaches a position it has already played
  double seconds;   // ticks / 50
  bool capped;      // the song never repeated within the cap (24 hours)
};

// Songs that never come back are cut at a day.
constexpr long long kMaxSongTicks = 50LL * 3600 * 24;

// Follows speed changes and step jumps tick by tick from step 0, row 0, as the
// replay engine does, until a row is read again that leaves the song at the
// same step, row, speed and pending jump as before; the pass ends before it.
// The replay engine itself would give the same (a test runs both over many
// songs) but costs a full tick of all four voices for every tick counted.
// The module must have been initialised. `maxTicks` is the cap.
SongLength MeasureSongLength(Module& module, long long maxTicks = kMaxSongTicks);

// For every step, where one uninterrupted pass (as MeasureSongLength follows
// it) first starts it, as the ticks run by then: 0 for the first step, where
// the song starts; for the others the tick that reads the step's first row.
// -1 for a step the pass never reaches. The module must have been initialised.
std::vector<long long> MeasureStepStarts(Module& module);
