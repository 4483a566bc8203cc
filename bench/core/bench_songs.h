// SPDX-License-Identifier: MIT
// The two benchmark songs, composed in code with a fixed seed, and the clock
// the benchmarks read.
#pragma once

#include <cstdint>
#include <vector>

// Four voices always sounding looped sampled instruments at roughly 4 to 31 kHz,
// a new note every row (voices 0 and 2) or every other row (1 and 3), with
// arpeggio, vibrato, slides and volume changes; 96 steps at speed 6 (184.32 s).
std::vector<uint8_t> SampledBenchSong();
// Synthetic instruments with ADSR, LFO, EG, FX and MOD all active on all four voices.
std::vector<uint8_t> SynthBenchSong();

// The CPU time this process has used, in seconds.
double CpuSeconds();
