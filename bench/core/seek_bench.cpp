// SPDX-License-Identifier: MIT
// Seek timing: exact seeks to random points of the first ten minutes of each
// song (the demo songs loop on; the benchmark songs are composed in code).
// Reports, per song, the median and worst of 100 cold seeks (each from a
// fresh start, nothing saved yet) to random points and of ten to 10:00, and
// of 100 random seeks on one renderer that follow one another.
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
  if (renderer.Start() != StartResult::kPlaying) {
    std::printf("%-16s not a module\n", name.c_str());
    return;
  }
  signed char frames[2 * 64];
  auto seek = [&](SongRenderer& on, long long target) {
    auto start = std::chrono::steady_clock::now();
    on.Seek(target);
    on.Render(frames, 64);  // the first frames after the seek are part of it
    return Millis(std::chrono::steady_clock::now() - start);
  };
  auto cold = [&](long long target) {
    std::vector<uint8_t> copy = image;
    SongRenderer fresh(copy.data(), copy.size());
    fresh.Start();
    return seek(fresh, target);
  };
  auto summary = [](std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    char text[64];
    std::snprintf(text, sizeof text, "median %6.2f, worst %6.2f ms", (times[(n - 1) / 2] + times[n / 2]) / 2, times.back());
    return std::string(text);
  };
  std::mt19937_64 random(11);
  std::vector<double> toTen, coldRandom, warm;
  for (int i = 0; i < 10; ++i) toTen.push_back(cold(kTenMinutes - 1000));
  for (int i = 0; i < 100; ++i) coldRandom.push_back(cold(static_cast<long long>(random() % kTenMinutes)));
  seek(renderer, kTenMinutes - 1000);  // the states on the way are saved from here on
  for (int i = 0; i < 100; ++i) warm.push_back(seek(renderer, static_cast<long long>(random() % kTenMinutes)));
  std::printf("%-16s cold to 10:00: %s   cold to random points: %s   one after another: %s\n", name.c_str(),
              summary(toTen).c_str(), summary(coldRandom).c_str(), summary(warm).c_str());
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
