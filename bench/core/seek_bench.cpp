// Seek timing: exact seeks to random points of the first ten minutes of each
// song (the demo songs loop on; the benchmark songs are composed in code).
// Reports, per song, a seek from a fresh start to 10:00 (nothing saved yet)
// and the median and worst of 100 random seeks that follow.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench_songs.h"
#include "kwplay/song_stream.h"

namespace {

double Millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Measure(const std::string& name, std::vector<uint8_t> image) {
  constexpr long long kTenMinutes = 600LL * kFramesPerSecond;
  SongRenderer renderer(image.data(), image.size());
  if (renderer.Start() != 0) {
    std::printf("%-16s not a module\n", name.c_str());
    return;
  }
  signed char frames[2 * 64];
  auto seek = [&](long long target) {
    auto start = std::chrono::steady_clock::now();
    renderer.Seek(target);
    renderer.Render(frames, 64);  // the first frames after the seek are part of it
    return Millis(std::chrono::steady_clock::now() - start);
  };
  double cold = seek(kTenMinutes - 1000);
  std::mt19937_64 random(11);
  std::vector<double> times;
  for (int i = 0; i < 100; ++i) times.push_back(seek(static_cast<long long>(random() % kTenMinutes)));
  std::sort(times.begin(), times.end());
  std::printf("%-16s to 10:00 from the start %7.2f ms   100 random seeks: median %6.3f ms, worst %6.3f ms\n",
              name.c_str(), cold, (times[49] + times[50]) / 2, times.back());
}

}  // namespace

int main(int argc, char** argv) {
  Measure("sampled bench", SampledBenchSong());
  Measure("synth bench", SynthBenchSong());
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string name = argv[i];
    Measure(name.substr(name.find_last_of('/') + 1), bytes);
  }
}
