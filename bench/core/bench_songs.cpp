// SPDX-License-Identifier: MIT
// Composes the benchmark songs with the module builder.
#include "bench_songs.h"

#include <cmath>
#include <ctime>
#include <random>

#include "module_builder.h"

using namespace kwtest;

namespace {

// 96 steps of 16 rows at 6 ticks of 20 ms make 184.32 s. The 48 patterns fill 12 different steps,
// so the song goes through them 8 times.
constexpr int kSteps = 96;
constexpr int kPatterns = 48;

// Samples one cycle at t = i / n, so t never reaches 1. The shape must stay within -128 to 127, or
// the cast changes the value.
std::vector<int8_t> Wave(size_t n, double (*shape)(double)) {
  std::vector<int8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<int8_t>(std::lround(shape(double(i) / n)));
  return out;
}

double Square(double t) { return t < 0.5 ? 100 : -100; }
double Saw(double t) { return 254 * t - 127; }
double Sine(double t) { return 120 * std::sin(2 * M_PI * t); }
double Triangle(double t) { return 127 - 254 * std::fabs(2 * t - 1); }
// The sum stays within 40 * 1.9 = 76. Over 4096 samples the lowest partial repeats every 256,
// which divides the loop values 1024 and 1536 given below.
double Rich(double t) {
  return 40 * (std::sin(2 * M_PI * 16 * t) + 0.6 * std::sin(2 * M_PI * 32 * t) + 0.3 * std::sin(2 * M_PI * 48 * t));
}

// Effects spread over the rows: arpeggio, vibrato, slides, volume, legato arpeggio.
Cell Effect(std::mt19937& rng, Cell cell) {
  // Values 5 to 7 leave the cell as it is, so about three rows in eight carry no effect. Cases 0
  // to 3 draw again, so a change here shifts every later note.
  switch (rng() % 8) {
    case 0: cell.command = 9; cell.param = static_cast<uint8_t>(0x37 + (rng() % 3) * 0x11); break;
    case 1: cell.command = 6; cell.param = static_cast<uint8_t>(2 + rng() % 6); break;
    case 2: cell.command = 8; cell.param = static_cast<uint8_t>(rng() % 2 ? 1 : 0xFF); break;
    case 3: cell.command = 1; cell.param = static_cast<uint8_t>(32 + rng() % 33); break;
    case 4: cell.command = 0; cell.param = 0x47; break;
    default: break;
  }
  return cell;
}

std::vector<uint8_t> Compose(bool synth) {
  std::mt19937 rng(20240601);
  ModuleBuilder b;
  b.Name(synth ? "bench synth" : "bench sampled");
  if (synth) {
    // The synths name these tables by number, 0 to 4, so the order of the AddTable calls matters.
    b.AddTable(SquareTable()).AddTable(RampTable(-128, 4)).AddTable(RampTable(100, -3));
    Table sine{};
    for (int i = 0; i < 64; ++i) sine[i] = static_cast<int8_t>(std::lround(110 * std::sin(2 * M_PI * i / 32)));
    b.AddTable(sine).AddTable(ConstantTable(60));
    for (int n = 1; n <= 4; ++n) {
      Synth s;
      s.waveTable = static_cast<uint8_t>(n - 1);
      s.waveWords = 16;
      s.adsrControl = 2; s.adsrTable = 1; s.adsrLength = 32; s.adsrSpeed = 1;
      s.lfoControl = 2; s.lfoTable = 3; s.lfoDepth = static_cast<uint8_t>(8 * n); s.lfoLength = 32; s.lfoSpeed = 1;
      s.egControl = 2; s.egTable = 2; s.egLength = 64; s.egSpeed = static_cast<uint8_t>(2 + n);
      s.fxType = static_cast<uint8_t>(n == 1 ? 1 : n); s.fxSpeed = static_cast<uint8_t>(n == 1 ? 2 : 3);
      s.modControl = 2; s.modTable = 4; s.modLength = 48; s.modSpeed = 1;
      s.volume = 64;
      b.SetSynth(n, s);
    }
  } else {
    b.SetSampled(1, {"square32", Wave(32, Square), 0, 16, 64});
    b.SetSampled(2, {"saw32", Wave(32, Saw), 0, 16, 64});
    b.SetSampled(3, {"sine64", Wave(64, Sine), 0, 32, 64});
    b.SetSampled(4, {"tri256", Wave(256, Triangle), 0, 128, 64});
    b.SetSampled(5, {"rich4k", Wave(4096, Rich), 1024, 1536, 64});
    std::vector<int8_t> noise(8192);
    // These 8192 draws come before the first note, so the noise length also decides the sampled
    // song's notes.
    for (auto& x : noise) x = static_cast<int8_t>(rng() % 256);
    b.SetSampled(6, {"noise8k", noise, 0, 4096, 48});
  }
  const int instruments = synth ? 4 : 6;
  for (int p = 1; p <= kPatterns; ++p) {
    // Patterns go to voices in turn, matching the four consecutive numbers each step receives
    // below: pattern 6 belongs to voice 1.
    int voice = (p - 1) % 4;
    bool everyRow = voice == 0 || voice == 2;
    for (int row = 0; row < 16; ++row) {
      Cell cell;
      if (everyRow || row % 2 == 0) {
        // Notes 13 to 36: rates from about 8 to 31 kHz; lower voices an octave down.
        cell.note = static_cast<uint8_t>((voice == 1 ? 1 : 13) + rng() % 24);
        cell.instrument = static_cast<uint8_t>(1 + rng() % instruments);
      }
      // Rows without a note get an effect too, so it can act on a note still sounding.
      b.SetCell(static_cast<uint16_t>(p), row, Effect(rng, cell));
    }
  }
  for (int s = 0; s < kSteps; ++s) {
    // Step 11 uses patterns 45 to 48 and step 12 starts again at 1; kPatterns must stay a multiple
    // of 4.
    int base = (s * 4) % kPatterns;
    b.AddStep(static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3),
              static_cast<uint16_t>(base + 4));
  }
  return b.Build();
}

}  // namespace

std::vector<uint8_t> SampledBenchSong() { return Compose(false); }
std::vector<uint8_t> SynthBenchSong() { return Compose(true); }

// Counts all threads together, so parallel work can add up to more than the wall time. Callers
// subtract two readings.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
