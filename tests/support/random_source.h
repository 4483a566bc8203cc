// SPDX-License-Identifier: MIT
// Random numbers and random sample bytes from one seeded generator, so a
// test's random programs are the same on every run; the byte buffers live as
// long as the source.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace kwtest {

class RandomSource {
 public:
  explicit RandomSource(uint32_t seed) : rng(seed) {}

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  // n random bytes (at least one byte held, so an empty sample has an address).
  unsigned char* Bytes(int n) {
    kept.emplace_back(new unsigned char[n > 0 ? n : 1]);
    for (int i = 0; i < n; ++i) kept.back()[i] = static_cast<unsigned char>(Pick(0, 255));
    return kept.back().get();
  }

 private:
  std::mt19937 rng;
  std::vector<std::unique_ptr<unsigned char[]>> kept;
};

}  // namespace kwtest
