// SPDX-License-Identifier: MIT
// Renders songs through the real Player and audioCallback in 1024-frame pulls
// into memory, and reports speed: x realtime, nanoseconds per output frame, and
// the distribution of one tick plus one 882-frame mix.
//
//   render_bench                       both built-in songs, one pass each
//   render_bench --song sampled|synth  one of them
//   render_bench --passes N            render N passes (184.32 s each)
//   render_bench --cpu                 print only the render's CPU seconds and frames
//   render_bench --write DIR           write the two songs as module files
//   render_bench FILE...               songs from module files
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "bench_songs.h"
#include "kwplay/audio_output.h"
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/song_length.h"
#include "kwplay/sound_player.h"

namespace {

double WallMicros() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e6 + double(t.tv_nsec) * 1e-3;
}

// The sound player the pulls go to, as a device's callback is handed it.
LSoundPlayer* pulled = nullptr;

struct Loaded {
  std::vector<uint8_t> image;
  Module* module = nullptr;
  Player* player = nullptr;

  explicit Loaded(std::vector<uint8_t> bytes) : image(std::move(bytes)) {
    module = new Module(image.data(), image.size());
    player = new Player(module, true);
    pulled = player->GetSoundPlayer();
    if (player->Start() != StartResult::kPlaying) {
      std::fprintf(stderr, "render_bench: not a module\n");
      std::exit(2);
    }
  }
  ~Loaded() {
    delete player;
    pulled = nullptr;
    delete module;
  }
};

// CPU seconds to render `frames` frames in 1024-frame pulls.
double Render(long long frames, unsigned& checksum) {
  unsigned char out[2048];
  double start = CpuSeconds();
  for (long long done = 0; done < frames; done += 1024) {
    long long pull = std::min<long long>(1024, frames - done);
    LSoundPlayer::audioCallback(pulled, out, static_cast<unsigned long>(pull * 2));
    checksum = checksum * 31 + out[0] + out[2047];
  }
  return CpuSeconds() - start;
}

void Report(const std::string& name, const std::vector<uint8_t>& bytes, int passes, bool cpuOnly) {
  long long frames;
  {
    Loaded song(bytes);
    frames = MeasureSongLength(*song.module).ticks * kBlockFrames * passes;
  }
  unsigned checksum = 0;
  double cpu;
  {
    Loaded song(bytes);
    cpu = Render(frames, checksum);
  }
  if (cpuOnly) {
    std::printf("%.6f %lld\n", cpu, frames);
    return;
  }
  double audio = double(frames) / 44100.0;
  std::printf("%-14s audio %8.2f s  cpu %7.4f s  %7.0f x realtime  %6.2f ns/frame  (check %08x)\n", name.c_str(),
              audio, cpu, audio / cpu, cpu * 1e9 / double(frames), checksum);

  // One tick plus one mix, timed one by one over the first 10000 ticks.
  Loaded song(bytes);
  std::vector<double> micros;
  micros.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    double t0 = WallMicros();
    song.player->Run();
    song.player->Mix();
    micros.push_back(WallMicros() - t0);
  }
  std::sort(micros.begin(), micros.end());
  std::printf("%-14s tick+mix: median %.2f us  p99 %.2f us  max %.2f us\n", "", micros[micros.size() / 2],
              micros[micros.size() * 99 / 100], micros.back());
}

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  SetAudioOutputFinder(&FindPulledOutput);
  std::string which = "both";
  int passes = 1;
  bool cpuOnly = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--song" && i + 1 < argc) {
      which = argv[++i];
    } else if (arg == "--passes" && i + 1 < argc) {
      passes = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--cpu") {
      cpuOnly = true;
    } else if (arg == "--write" && i + 1 < argc) {
      std::string dir = argv[++i];
      WriteFile(dir + "/bench-sampled.kwm", SampledBenchSong());
      WriteFile(dir + "/bench-synth.kwm", SynthBenchSong());
      return 0;
    } else {
      files.push_back(arg);
    }
  }
  if (!files.empty()) {
    for (const auto& f : files) Report(f, ReadFile(f.c_str()), passes, cpuOnly);
    return 0;
  }
  if (which == "both" || which == "sampled") Report("sampled", SampledBenchSong(), passes, cpuOnly);
  if (which == "both" || which == "synth") Report("synth", SynthBenchSong(), passes, cpuOnly);
  return 0;
}
