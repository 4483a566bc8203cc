// SPDX-License-Identifier: MIT
// Golden renders of the demo songs: a checksum of every second of the stream
// the render callback hands out, and each song's first rows checked against
// what they must sound like (which voices start on which tick, at which rate
// and volume, on which side).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "demo_song.h"

namespace {

constexpr long kFramesPerSecond = 44100;
constexpr long kBlock = 882;  // frames per tick
constexpr int kLeft = 0, kRight = 1;
// Each song's first pass (42 to 47 seconds) and the jump back into it.
constexpr int kGoldenSeconds = 48;

using Stream = std::vector<signed char>;
using Runs = std::vector<std::pair<long, int>>;

signed char At(const Stream& s, int channel, long frame) { return s[static_cast<size_t>(2 * frame + channel)]; }

bool Silent(const Stream& s, int channel, long from, long to) {
  for (long f = from; f < to; ++f)
    if (At(s, channel, f) != 0) return false;
  return true;
}

// Where the value (or, with signOnly, its sign) changes in [from, to): pairs of
// frame offset from `from` and the new value.
Runs ValueRuns(const Stream& s, int channel, long from, long to, bool signOnly = false) {
  Runs runs;
  for (long f = from; f < to; ++f) {
    int v = At(s, channel, f);
    if (signOnly) v = (v > 0) - (v < 0);
    if (runs.empty() || runs.back().second != v) runs.emplace_back(f - from, v);
  }
  return runs;
}

// Mean distance in frames between falling zero crossings in [from, to).
double MeanCycle(const Stream& s, int channel, long from, long to) {
  long first = -1, last = -1, count = 0;
  for (long f = from + 1; f < to; ++f) {
    if (At(s, channel, f - 1) > 0 && At(s, channel, f) <= 0) {
      if (first < 0) first = f;
      last = f;
      ++count;
    }
  }
  return count < 2 ? 0.0 : static_cast<double>(last - first) / static_cast<double>(count - 1);
}

uint32_t Fnv1a(const signed char* bytes, size_t count) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < count; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 16777619u;
  }
  return hash;
}

struct GoldenSong {
  const char* file;
  std::array<uint32_t, kGoldenSeconds> seconds;  // FNV-1a of each second's 88200 bytes
};

const GoldenSong kGolden[] = {
    {"neon_drift.kwm",
     {0x0164d594, 0xe559edda, 0x94985c68, 0xe2edcce7, 0xe84bc217, 0xd8cfc79e,
      0x5555d0a0, 0x6d5131e9, 0x62ce2938, 0x1264d683, 0xbc827fbe, 0xde6591ad,
      0xa8745ee0, 0xdc42765f, 0xe5a88ed3, 0x85ee3423, 0x457165d3, 0x9926f369,
      0x1fe9edf6, 0x17303c43, 0xd03f9f68, 0x33db8e2f, 0x8497b55a, 0x12c188a7,
      0x39de000e, 0x5340e733, 0x1cfbb1f5, 0xfef7a92c, 0x7c1c624f, 0x1585f31b,
      0x0ebbfb4d, 0xf155628e, 0x50774d7c, 0xd7aa0cfc, 0x6d28a9cc, 0x1b9eaba7,
      0x907d1db4, 0xcc2991d4, 0x7c3e5fac, 0x14d72559, 0x32184d75, 0x354833c2,
      0x2b56dfce, 0xa1bba2ab, 0x6a1cd1f2, 0x6df08d5e, 0x2981fa77, 0x2d15f944}},
    {"pixel_garden.kwm",
     {0x81c5ce58, 0xb48db2e7, 0x35591285, 0x5b421a44, 0xb0a23e04, 0x5d1f335e,
      0x72a75edd, 0x2f87f59d, 0xe226ce4a, 0x89af7182, 0x04737827, 0x05c053f3,
      0x929ed58a, 0x066c57c5, 0x1b89be7e, 0x3c2d99bb, 0x99824ec6, 0x056ce227,
      0x6e90d465, 0x8f1f2c96, 0x5288224e, 0x7c014e47, 0xbf32a685, 0x358ac0ff,
      0x9c2dd195, 0x7389e27d, 0xde876410, 0x7021982d, 0x246efe1e, 0x2beb179c,
      0xf2e93574, 0x3af4e7a6, 0x6480fc79, 0x8a57c477, 0xadb28860, 0x4d81b679,
      0xd8890b10, 0xfbe6bb90, 0x51b8d7eb, 0x61305bb6, 0x0ed3c06c, 0x67b34673,
      0xcd82d6b1, 0xa3a5c166, 0xa0a9809f, 0x74328d6b, 0xb4834692, 0xb870cca0}},
    {"harbor_lights.kwm",
     {0xde30bd9e, 0x068cd46a, 0x7462d8c9, 0x8a22dcd7, 0x029c6e79, 0xeeb8528f,
      0x740a7ab0, 0x0cdf38d1, 0xe94d2647, 0xe9efaca9, 0xa25ead4e, 0xa53fe987,
      0x5d272705, 0xb6920d51, 0x0939b741, 0xa2648b71, 0x0b32fc92, 0x5ccea310,
      0x0869d2d7, 0x74cb08c5, 0x00cef6ab, 0x42d26d5d, 0x71aa2171, 0xf562d504,
      0x29767993, 0xab983b02, 0xe40c9cbc, 0x09f35a30, 0x849d6084, 0xf59322b9,
      0x73905da6, 0x0b94886f, 0x8af54e29, 0xcefab599, 0x74ed9c08, 0xc9c0a7c1,
      0xacc0f08b, 0x5d9d4b1a, 0x7f10bb18, 0x29b01602, 0xd16e08fb, 0x0cd0accb,
      0x6c83ab33, 0x0473ad50, 0x7d523530, 0xcc11b086, 0xc3734d68, 0x70ed0bf3}},
};

TEST(GoldenRender, EverySecondOfEachDemoSongMatches) {
  for (const GoldenSong& song : kGolden) {
    Stream stream = RenderDemo(ReadDemoModule(song.file), kGoldenSeconds * kFramesPerSecond);
    std::string differing, table;
    for (int second = 0; second < kGoldenSeconds; ++second) {
      uint32_t sum = Fnv1a(stream.data() + 2 * second * kFramesPerSecond, 2 * kFramesPerSecond);
      char text[16];
      std::snprintf(text, sizeof text, "0x%08x,", sum);
      table += text + std::string(second % 6 == 5 ? "\n" : " ");
      if (sum == song.seconds[static_cast<size_t>(second)]) continue;
      if (differing.empty()) {
        char first[96];
        std::snprintf(first, sizeof first, "second %d differs first (expected 0x%08x, got 0x%08x)", second,
                      song.seconds[static_cast<size_t>(second)], sum);
        ADD_FAILURE() << song.file << ": " << first;
      }
      differing += " " + std::to_string(second);
    }
    if (!differing.empty())
      ADD_FAILURE() << song.file << ": seconds" << differing << " differ. Once the new sound is checked, "
                    << "its checksums are:\n" << table;
  }
}

// Rows are read on tick 6 and every `speed` ticks after it; each tick is
// followed by the mix of its 882-frame block, so block 5 is the first that
// can sound.

TEST(GoldenFirstRows, NeonDriftStartsLeftAndBringsTheBassInAtStepOne) {
  Stream s = RenderDemo(ReadDemoModule("neon_drift.kwm"), 103 * kBlock);
  EXPECT_TRUE(Silent(s, kLeft, 0, 5 * kBlock));
  // Step 0 row 0: kick (voice 0) and chord (voice 3), both left. Kick: first
  // byte +127 at volume 64 gives 127; chord: square byte +90 at the ADSR's
  // start volume (48 x 255) >> 8 = 47 gives (90 x 47) >> 6 = 66. Left: 2 x 193 / 4.
  EXPECT_EQ(At(s, kLeft, 5 * kBlock), 96);
  // The right voices (1 and 2) are silent until the bass comes in at step 1,
  // whose row 0 is read on tick 6 + 16 x 6 = 102: block 101.
  EXPECT_TRUE(Silent(s, kRight, 0, 101 * kBlock));
  // Bass: A-1 transposed -4 is F-1, period 640, rate 3506176 / 640 = 5478. Its
  // 64-byte square (+110 then -110) at (44 x 255) >> 8 = 43 gives +73 and -74,
  // so the right side is +36 and -37. Frame f plays byte f x 5478 / 44100: byte
  // 32 from frame 258, byte 64 (the loop) from 516, byte 96 from 773. The EG
  // first reshapes the wave on the next tick.
  EXPECT_EQ(ValueRuns(s, kRight, 101 * kBlock, 102 * kBlock), (Runs{{0, 36}, {258, -37}, {516, 36}, {773, -37}}));
}

TEST(GoldenFirstRows, PixelGardenCountsInOnTheRightAndBringsTheBassInAtStepOne) {
  Stream s = RenderDemo(ReadDemoModule("pixel_garden.kwm"), 87 * kBlock);
  EXPECT_TRUE(Silent(s, kRight, 0, 5 * kBlock));
  // Step 0 row 0: the kick on voice 2 (right), triangle byte +127 at volume
  // 64: right 2 x 127 / 4. The same row sets speed 5.
  EXPECT_EQ(At(s, kRight, 5 * kBlock), 63);
  // The left voices (0 and 3) wait for step 1, read on tick 6 + 16 x 5 = 86.
  EXPECT_TRUE(Silent(s, kLeft, 0, 85 * kBlock));
  // Bass C-1 (voice 3): period 856, rate 4096. Its 64-byte triangle starts at
  // -110, at (48 x 255) >> 8 = 47 that is -81, left -162 / 4 = -40. Bytes 16
  // and 48 are its zero crossings; at 4096 bytes a second byte b starts at
  // frame b x 44100 / 4096: 173, 184 (byte 17), 517, 528 (byte 49), and after
  // the loop 862 (byte 80 = 16), 873.
  EXPECT_EQ(At(s, kLeft, 85 * kBlock), -40);
  EXPECT_EQ(ValueRuns(s, kLeft, 85 * kBlock, 86 * kBlock, true),
            (Runs{{0, -1}, {173, 0}, {184, 1}, {517, 0}, {528, -1}, {862, 0}, {873, 1}}));
}

TEST(GoldenFirstRows, HarborLightsStartsWithTheKeysAloneAndSwings) {
  Stream s = RenderDemo(ReadDemoModule("harbor_lights.kwm"), 118 * kBlock);
  EXPECT_TRUE(Silent(s, kRight, 0, 5 * kBlock));
  EXPECT_TRUE(Silent(s, kLeft, 0, 5 * kBlock));
  // Step 0 row 0: the keys on voice 0 (left), E-2 = period 340, rate 10312.
  // The sine starts at its peak, +110 at volume 48: (110 x 48) >> 6 = 82, left 41.
  EXPECT_EQ(At(s, kLeft, 5 * kBlock), 41);
  // Bytes 8 and 24 of the 32-byte sine are 0; byte b starts at frame
  // b x 44100 / 10312: 35, 39 (byte 9), 103, 107 (byte 25), 172 (byte 40), 176.
  Runs runs = ValueRuns(s, kLeft, 5 * kBlock, 6 * kBlock, true);
  runs.resize(7);
  EXPECT_EQ(runs, (Runs{{0, 1}, {35, 0}, {39, -1}, {103, 0}, {107, 1}, {172, 0}, {176, -1}}));
  // The arpeggio 73 moves with the shared counter, which is 1, 2, 0 on ticks
  // 7, 8, 9: G-2 (+3, 12259 bytes a second), B-2 (+7, 15514), then E-2 again.
  // One cycle is 32 bytes: 44100 x 32 / rate frames.
  EXPECT_NEAR(MeanCycle(s, kLeft, 6 * kBlock, 7 * kBlock), 115.1, 2.0);
  EXPECT_NEAR(MeanCycle(s, kLeft, 7 * kBlock, 8 * kBlock), 91.0, 2.0);
  EXPECT_NEAR(MeanCycle(s, kLeft, 8 * kBlock, 9 * kBlock), 136.8, 2.0);
  // The drum voice sets speed 8 and 6 on alternate rows, so 16 rows take 112
  // ticks and step 1, which brings the bass and a hat in on the right, is
  // read on tick 118: block 117. Bass A-1 (E-1 + 5): saw byte +100 at volume
  // 56 gives 87; hat: noise byte -70 at volume 64 gives -70; right 2 x 17 / 4.
  EXPECT_TRUE(Silent(s, kRight, 0, 117 * kBlock));
  EXPECT_EQ(At(s, kRight, 117 * kBlock), 8);
}

}  // namespace
