// SPDX-License-Identifier: MIT
// The output stage's cost and the loudness measurement's speed, through
// libkwplay, side by side in one run:
//   - 16-bit renders of one pass, plain (the exact stream * 256), with every
//     option on (width 50 %, gain -3 dB, normalising, crossfeed) and with all
//     but the crossfeed (the filter that costs the stage the most), in CPU time;
//     and the exact stream itself (8-bit, nothing converted), for reference;
//   - kwplay_get_loudness on a fresh song, in wall-clock time (it renders on a
//     helper thread while the caller measures) and in CPU time.
//
//   stage_bench                       both built-in songs, one pass each
//   stage_bench --song sampled|synth  one of them
//   stage_bench --rounds N            the best of N runs of each (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench_songs.h"
#include "kwplay/kwplay.h"

namespace {

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

kwplay_song* Open(const std::vector<uint8_t>& bytes) {
  kwplay_song* song = kwplay_open_memory(bytes.data(), bytes.size(), nullptr);
  if (!song) {
    std::fprintf(stderr, "stage_bench: not a module\n");
    std::exit(2);
  }
  return song;
}

// CPU seconds of one pass in 1024-frame pulls, the stage on or not; the
// normalising measurement is made before the clock starts.
enum class Stage { kExact, kOff, kAll, kAllButCrossfeed };

double Render(const std::vector<uint8_t>& bytes, Stage stage, long long& frames) {
  kwplay_song* song = Open(bytes);
  if (stage != Stage::kOff && stage != Stage::kExact) {
    kwplay_set_stereo_separation(song, 50);
    kwplay_set_gain(song, -3);
    kwplay_set_normalize(song, 1);
    if (stage == Stage::kAll) kwplay_set_crossfeed(song, KWPLAY_CROSSFEED_DEFAULT);
  }
  std::vector<int16_t> buffer(2 * 1024);
  frames = 0;
  const double start = CpuSeconds();
  if (stage == Stage::kExact) {
    for (int64_t got; (got = kwplay_render_s8(song, reinterpret_cast<int8_t*>(buffer.data()), 1024)) > 0;)
      frames += got;
  } else {
    for (int64_t got; (got = kwplay_render_s16(song, buffer.data(), 1024)) > 0;) frames += got;
  }
  const double cpu = CpuSeconds() - start;
  kwplay_close(song);
  return cpu;
}

void Report(const char* name, const std::vector<uint8_t>& bytes, int rounds) {
  double exact = 1e9, plain = 1e9, staged = 1e9, uncrossed = 1e9, wall = 1e9, measureCpu = 1e9;
  long long frames = 0;
  kwplay_loudness loudness{};
  for (int round = 0; round < rounds; ++round) {
    exact = std::min(exact, Render(bytes, Stage::kExact, frames));
    plain = std::min(plain, Render(bytes, Stage::kOff, frames));
    staged = std::min(staged, Render(bytes, Stage::kAll, frames));
    uncrossed = std::min(uncrossed, Render(bytes, Stage::kAllButCrossfeed, frames));
    kwplay_song* song = Open(bytes);
    const double wallStart = WallSeconds(), cpuStart = CpuSeconds();
    kwplay_get_loudness(song, &loudness);
    wall = std::min(wall, WallSeconds() - wallStart);
    measureCpu = std::min(measureCpu, CpuSeconds() - cpuStart);
    kwplay_close(song);
  }
  const double audio = double(frames) / KWPLAY_SAMPLE_RATE;
  std::printf("%-8s exact S8      cpu %7.4f s  %7.0f x realtime\n", name, exact, audio / exact);
  std::printf("%-8s plain S16     cpu %7.4f s  %7.0f x realtime\n", name, plain, audio / plain);
  std::printf("%-8s staged S16    cpu %7.4f s  %7.0f x realtime  %+6.1f %% over plain  (%+.1f %% over exact S8)\n",
              name, staged, audio / staged, 100.0 * (staged - plain) / plain, 100.0 * (staged - exact) / exact);
  std::printf("%-8s no crossfeed  cpu %7.4f s  %7.0f x realtime  %+6.1f %% over plain\n", name, uncrossed,
              audio / uncrossed, 100.0 * (uncrossed - plain) / plain);
  std::printf("%-8s loudness      wall %6.4f s  %7.0f x realtime  (cpu %6.4f s, %5.0f x)  %.2f LUFS, gain %+.2f dB\n",
              name, wall, audio / wall, measureCpu, audio / measureCpu, loudness.integrated_lufs,
              loudness.track_gain_db);
}

}  // namespace

int main(int argc, char** argv) {
  std::string which = "both";
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--song" && i + 1 < argc) which = argv[++i];
    else if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
  }
  if (which == "both" || which == "sampled") Report("sampled", SampledBenchSong(), rounds);
  if (which == "both" || which == "synth") Report("synth", SynthBenchSong(), rounds);
  return 0;
}
