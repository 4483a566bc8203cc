// SPDX-License-Identifier: MIT
// Render speed through libkwplay's public C API: the same songs and pull size
// as render_bench, so the two figures sit side by side, for each sample format.
//
//   api_render_bench                       both built-in songs, one pass, S8, S16 and F32
//   api_render_bench --song sampled|synth  one of them
//   api_render_bench --passes N            N passes (184.32 s each)
//   api_render_bench --cpu                 print only the S8 render's CPU seconds and frames
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench_songs.h"
#include "kwplay/kwplay.h"

namespace {

enum class Format { kS8, kS16, kF32 };

// CPU seconds to render every pass in 1024-frame pulls; frames rendered in `frames`.
double Render(const std::vector<uint8_t>& bytes, int passes, Format format, long long& frames, unsigned& check) {
  kwplay_song* song = kwplay_open_memory(bytes.data(), bytes.size(), nullptr);
  if (!song) {
    std::fprintf(stderr, "api_render_bench: not a module\n");
    std::exit(2);
  }
  kwplay_set_passes(song, passes);
  std::vector<float> buffer(2 * 1024);
  frames = 0;
  double start = CpuSeconds();
  for (int64_t got;; frames += got) {
    if (format == Format::kS8) got = kwplay_render_s8(song, reinterpret_cast<int8_t*>(buffer.data()), 1024);
    else if (format == Format::kS16) got = kwplay_render_s16(song, reinterpret_cast<int16_t*>(buffer.data()), 1024);
    else got = kwplay_render_f32(song, buffer.data(), 1024);
    if (got <= 0) break;
    // The first sample's most significant byte, whatever the format.
    const int top = format == Format::kS8 ? 0 : format == Format::kS16 ? 1 : 3;
    check = check * 31 + reinterpret_cast<const unsigned char*>(buffer.data())[top];
  }
  double cpu = CpuSeconds() - start;
  kwplay_close(song);
  return cpu;
}

void Report(const char* name, const std::vector<uint8_t>& bytes, int passes, bool cpuOnly) {
  const char* formats[] = {"S8", "S16", "F32"};
  for (Format format : {Format::kS8, Format::kS16, Format::kF32}) {
    long long frames = 0;
    unsigned check = 0;
    double cpu = Render(bytes, passes, format, frames, check);
    if (cpuOnly) {
      std::printf("%.6f %lld\n", cpu, frames);
      return;
    }
    double audio = double(frames) / KWPLAY_SAMPLE_RATE;
    std::printf("%-8s %-4s audio %8.2f s  cpu %7.4f s  %7.0f x realtime  %6.2f ns/frame  (check %08x)\n", name,
                formats[static_cast<int>(format)], audio, cpu, audio / cpu, cpu * 1e9 / double(frames), check);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string which = "both";
  int passes = 1;
  bool cpuOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--song" && i + 1 < argc) which = argv[++i];
    else if (arg == "--passes" && i + 1 < argc) passes = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--cpu") cpuOnly = true;
  }
  if (which == "both" || which == "sampled") Report("sampled", SampledBenchSong(), passes, cpuOnly);
  if (which == "both" || which == "synth") Report("synth", SynthBenchSong(), passes, cpuOnly);
  return 0;
}
