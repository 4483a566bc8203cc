// SPDX-License-Identifier: MIT
// The render callback's pull contract: whole frames, a tick and a mix whenever
// the block is used up (also in the middle of a pull), one tick per 882 frames.
// The song plays as the programs' default instance, so playbuffer and bufptr
// follow it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include "kwplay/audio_output.h"
#include "kwplay/default_player.h"
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"
#include "module_builder.h"
#include "pulled_stream.h"

using namespace kwtest;

namespace {

// A short song with sampled and synthetic voices, so every block differs.
std::vector<uint8_t> PullSong() {
  Synth lead;
  lead.waveWords = 16;
  lead.adsrControl = 2, lead.adsrTable = 1, lead.adsrLength = 64, lead.adsrSpeed = 1;
  lead.fxType = 1, lead.fxSpeed = 3;
  lead.volume = 50;
  std::vector<int8_t> ramp(64);
  for (int i = 0; i < 64; ++i) ramp[i] = static_cast<int8_t>(4 * i - 128);
  ModuleBuilder b;
  b.Name("pulls").AddStep(1, 2, 3, 1).AddStep(2, 1, 1, 3);
  b.SetSampled(1, {"ramp", ramp, 0, 32, 48}).SetSynth(2, lead);
  b.AddTable(SquareTable(90, -90)).AddTable(RampTable(-128, 4));
  for (int row = 0; row < 16; row += 2) {
    b.SetCell(1, row, {static_cast<uint8_t>(10 + row), 1, 0, 0});
    b.SetCell(2, row + 1, {static_cast<uint8_t>(30 - row), 2, 0, 0});
  }
  b.SetCell(3, 0, {20, 1, 2, 2});  // speed 2
  b.SetCell(3, 5, {27, 2, 9, 0x47});
  return b.Build();
}

// What the tick hook saw: the ticks so far (counted through the data it is
// handed), bufptr and the first unwritten output byte at the last tick.
int ticksSeen = 0;
int bufptrAtTick = -1;
const unsigned char* watched = nullptr;
int watchedAtTick = -1;

void OnTick(void* ticks) {
  ++*static_cast<int*>(ticks);
  bufptrAtTick = bufptr;
  watchedAtTick = watched ? *watched : -1;
}

class AudioCallbackTest : public testing::Test {
 protected:
  void SetUp() override {
    Player::tickHook = {&OnTick, &ticksSeen};
    ticksSeen = 0;
    watched = nullptr;
  }
  void TearDown() override {
    Player::tickHook = {};
    theplayer = nullptr;
  }

  kwtest::OutputFinderScope pulled;

  // A playing song, driven by hand.
  struct Playing {
    HeapImage image{PullSong()};
    Module module{image.data(), image.size()};
    std::unique_ptr<Player> owned{NewDevicePlayer(&module)};
    Player& player{*owned};
    Playing() {
      theplayer = &player;
      EXPECT_EQ(player.Start(), StartResult::kPlaying);
    }
    ~Playing() {
      owned.reset();
      theplayer = nullptr;
    }
  };

  // As the output unit pulls: its argument is the sound player it was given.
  static int Pull(unsigned char* out, unsigned long bytes) {
    return LSoundPlayer::audioCallback(theplayer->GetSoundPlayer(), out, bytes);
  }

  static std::vector<signed char> Block() { return {playbuffer, playbuffer + kPlayBufferBytes}; }
};

constexpr unsigned char kUnwritten = 0xA5;

}  // namespace

TEST_F(AudioCallbackTest, FirstPullTicksAndMixesBeforeCopying) {
  Playing song;
  ASSERT_EQ(bufptr, 1764);
  LSoundPlayer* sound = song.player.GetSoundPlayer();
  for (short v = 0; v < 4; ++v) EXPECT_EQ(sound->GetChannel(v)->IsLeft(), v == 0 || v == 3) << "voice " << v;
  unsigned char out[4] = {kUnwritten, kUnwritten, kUnwritten, kUnwritten};
  watched = out;
  EXPECT_EQ(Pull(out, 2), 0);
  EXPECT_EQ(ticksSeen, 1);
  EXPECT_EQ(bufptrAtTick, 1764);
  EXPECT_EQ(watchedAtTick, kUnwritten);
  EXPECT_EQ(static_cast<signed char>(out[0]), playbuffer[0]);
  EXPECT_EQ(static_cast<signed char>(out[1]), playbuffer[1]);
  EXPECT_EQ(out[2], kUnwritten);
  EXPECT_EQ(bufptr, 2);
}

TEST_F(AudioCallbackTest, PullsTakeWholeFramesAndSpanBlockBoundaries) {
  Playing song;
  std::vector<unsigned char> out(600, kUnwritten);

  // 512 bytes: 256 frames.
  Pull(out.data(), 512);
  EXPECT_EQ(bufptr, 512);
  std::vector<signed char> block = Block();
  for (int i = 0; i < 512; ++i) ASSERT_EQ(static_cast<signed char>(out[i]), block[i]) << i;
  EXPECT_EQ(out[512], kUnwritten);

  // 513 bytes: the same 256 frames; the odd last byte stays unwritten.
  std::fill(out.begin(), out.end(), kUnwritten);
  Pull(out.data(), 513);
  EXPECT_EQ(bufptr, 1024);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(static_cast<signed char>(out[i]), block[512 + i]) << i;
  EXPECT_EQ(out[512], kUnwritten);
  EXPECT_EQ(ticksSeen, 1);

  // From bufptr 1700, 200 bytes: 64 from this block, a tick and a mix, then
  // 136 from the new block.
  bufptr = 1700;
  std::fill(out.begin(), out.end(), kUnwritten);
  watched = out.data() + 64;
  Pull(out.data(), 200);
  EXPECT_EQ(ticksSeen, 2);
  EXPECT_EQ(bufptrAtTick, 1764);
  EXPECT_EQ(watchedAtTick, kUnwritten);
  std::vector<signed char> next = Block();
  for (int i = 0; i < 64; ++i) ASSERT_EQ(static_cast<signed char>(out[i]), block[1700 + i]) << i;
  for (int i = 0; i < 136; ++i) ASSERT_EQ(static_cast<signed char>(out[64 + i]), next[i]) << i;
  EXPECT_EQ(out[200], kUnwritten);
  EXPECT_EQ(bufptr, 136);
}

TEST_F(AudioCallbackTest, HowPullsSplitChangesNeitherTheStreamNorTheTicks) {
  constexpr size_t kFrames = 882 * 60 + 300;
  // Pull sizes in bytes, used in turn; odd sizes deliver one byte less.
  const std::vector<std::vector<unsigned long>> splits = {
      {2048}, {22}, {234}, {626}, {1764}, {2}, {1766}, {23, 235, 627}, {3530, 2, 11},
  };
  std::vector<unsigned char> reference;
  for (const auto& sizes : splits) {
    SCOPED_TRACE(testing::Message() << "first pull size " << sizes[0] << " of " << sizes.size());
    ticksSeen = 0;
    std::vector<unsigned char> stream(2 * kFrames + 1, kUnwritten);
    {
      Playing song;
      size_t at = 0;
      for (size_t i = 0; at < 2 * kFrames; ++i) {
        unsigned long bytes = std::min<unsigned long>(sizes[i % sizes.size()], 2 * kFrames - at + 1);
        Pull(stream.data() + at, bytes);
        at += bytes / 2 * 2;
      }
      EXPECT_EQ(song.player.GetSongPosition().ticks, 61);
    }
    stream.pop_back();
    EXPECT_EQ(ticksSeen, 61);  // ceil(kFrames / 882)
    if (reference.empty()) {
      reference = stream;
      size_t sounding = kFrames * 2 - std::count(stream.begin(), stream.end(), 0);
      EXPECT_GT(sounding, kFrames);  // the song really plays
    } else {
      ASSERT_EQ(stream, reference);
    }
  }
}
