// SPDX-License-Identifier: MIT
// The block mix of four voices must give exactly what the voices give frame by
// frame. Two identical sets of voices get the same random programs between
// blocks (sounds, loops, overlays, rates, volumes, sides, starts and stops);
// one is mixed a block at a time, the other frame by frame.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kwplay/voice_set.h"

namespace {

struct Sounds {
  std::vector<std::vector<unsigned char>> pool;
  std::vector<unsigned char> overlay = std::vector<unsigned char>(64);

  explicit Sounds(std::mt19937& rng) {
    for (int length : {0, 1, 2, 3, 4, 31, 32, 33, 64, 100, 256, 1000, 5000}) {
      std::vector<unsigned char> sound(static_cast<size_t>(length));
      for (auto& b : sound) b = static_cast<unsigned char>(rng());
      pool.push_back(sound);
    }
    for (auto& b : overlay) b = static_cast<unsigned char>(rng());
  }
};

// One random change, applied to the same voice of every set.
void Program(std::mt19937& rng, Sounds& sounds, LChannel& a, LChannel& b, LChannel* c = nullptr,
             LChannel* d = nullptr) {
  auto both = [&](auto&& op) {
    op(a);
    op(b);
    if (c) op(*c);
    if (d) op(*d);
  };
  switch (rng() % 8) {
    case 0: {
      auto& sound = sounds.pool[rng() % sounds.pool.size()];
      auto length = static_cast<unsigned short>(sound.size());
      auto start = static_cast<unsigned short>(length ? rng() % (length + 8) : rng() % 4);
      auto loop = static_cast<unsigned short>(rng() % 3 == 0 ? rng() % 4 : rng() % (length + 16));
      both([&](LChannel& c) { c.SetPlayBuffer(sound.data(), length, start, loop); });
      break;
    }
    case 1: {
      auto start = static_cast<unsigned short>(rng() % 80);
      auto length = static_cast<unsigned short>(rng() % 4 == 0 ? 0 : rng() % 65);
      both([&](LChannel& c) { c.Update(sounds.overlay.data(), start, length); });
      break;
    }
    case 2: {
      // Steps in the top unit of their binade ([3,4), [7,8)) have phase sums that round.
      static const int rates[] = {0,     -5,    1,     4000,  8192,  11025, 17640, 22050,
                                  31000, 44100, 61511, 88200, 12345, 13001, 6007,  3506176 / 113};
      int rate = rng() % 3 == 0 ? static_cast<int>(rng() % 70000) : rates[rng() % std::size(rates)];
      both([&](LChannel& c) { c.SetFrequency(rate); });
      break;
    }
    case 3: {
      int volume = static_cast<int>(rng() % 70);
      both([&](LChannel& c) { c.SetVolume(volume); });
      break;
    }
    case 4: both([](LChannel& c) { c.StopPlay(); }); break;
    case 5: {
      bool left = rng() % 2 == 0;
      both([&](LChannel& c) { c.SetLeftRight(left); });
      break;
    }
    default: both([](LChannel& c) { c.StartPlay(); }); break;
  }
}

}  // namespace

TEST(BlockMix, EqualsFrameByFrameOverRandomPrograms) {
  std::mt19937 rng(4242);
  Sounds sounds(rng);
  VoiceSet block;
  LChannel single[4];
  for (int j = 0; j < 4; ++j) {
    block[j].SetFrequency(44100);
    single[j].SetFrequency(44100);
  }
  for (int round = 0; round < 3000; ++round) {
    int changes = static_cast<int>(rng() % 6);
    for (int k = 0; k < changes; ++k) {
      int j = static_cast<int>(rng() % 4);
      Program(rng, sounds, block[j], single[j]);
    }
    int frames = rng() % 5 == 0 ? static_cast<int>(rng() % 882) : 882;
    std::vector<int> got(2 * static_cast<size_t>(frames)), want(2 * static_cast<size_t>(frames));
    block.Mix(got.data(), frames);
    for (int f = 0; f < frames; ++f) {
      for (auto& voice : single) {
        unsigned char l, r;
        voice.GetNextBytes(l, r);
        want[2 * f] += l - 128;
        want[2 * f + 1] += r - 128;
      }
    }
    ASSERT_EQ(got, want) << "round " << round;
    for (int j = 0; j < 4; ++j) {
      ASSERT_EQ(block[j].GetPosition(), single[j].GetPosition()) << "round " << round << " voice " << j;
      ASSERT_EQ(block[j].IsActive(), single[j].IsActive()) << "round " << round << " voice " << j;
    }
  }
}

// A muted voice adds nothing but steps on exactly as if it were heard, and a
// silent run steps every voice as the mix would: the other voices' sum is
// unchanged (the divisor stays with the sound player) and every voice's
// state matches the frame-by-frame one after every block.
TEST(BlockMix, MutedAndSkippedVoicesStepOnExactly) {
  std::mt19937 rng(977);
  Sounds sounds(rng);
  VoiceSet muted, skipped;
  LChannel single[4];
  for (int round = 0; round < 2000; ++round) {
    int changes = static_cast<int>(rng() % 6);
    for (int k = 0; k < changes; ++k) {
      int j = static_cast<int>(rng() % 4);
      Program(rng, sounds, muted[j], single[j], &skipped[j]);
    }
    const unsigned mask = rng() % 16;
    int frames = rng() % 5 == 0 ? static_cast<int>(rng() % 882) : 882;
    std::vector<int> got(2 * static_cast<size_t>(frames)), want(2 * static_cast<size_t>(frames));
    muted.Mix(got.data(), frames, mask);
    skipped.Skip(frames);
    for (int f = 0; f < frames; ++f) {
      for (int j = 0; j < 4; ++j) {
        unsigned char l, r;
        single[j].GetNextBytes(l, r);
        if (mask >> j & 1) continue;
        want[2 * f] += l - 128;
        want[2 * f + 1] += r - 128;
      }
    }
    ASSERT_EQ(got, want) << "round " << round << " mask " << mask;
    for (int j = 0; j < 4; ++j) {
      for (LChannel* voice : {&muted[j], &skipped[j]}) {
        SCOPED_TRACE(voice == &muted[j] ? "muted mix" : "silent run");
        ASSERT_EQ(voice->GetPosition(), single[j].GetPosition()) << "round " << round << " voice " << j;
        ASSERT_EQ(voice->IsActive(), single[j].IsActive()) << "round " << round << " voice " << j;
        ASSERT_EQ(voice->Save().phase, single[j].Save().phase) << "round " << round << " voice " << j;
      }
    }
  }
}

// Voices taken through many blocks each at its own pace (some in closed form,
// some frame by frame in shared lanes) stand after every block where stepping
// them frame by frame leaves them.
TEST(BlockMix, VoicesSkippedAtTheirOwnPaceMatchFrameByFrame) {
  std::mt19937 rng(313);
  Sounds sounds(rng);
  constexpr int kBlocks = 1500;
  // A seed per voice and block for its programs; 0: left alone.
  std::vector<uint32_t> seeds(4 * kBlocks);
  for (auto& seed : seeds) seed = rng() % 3 == 0 ? static_cast<uint32_t>(rng() | 1) : 0;
  auto program = [&](int voice, int block, LChannel& channel) {
    if (seeds[4 * block + voice] == 0) return;
    std::mt19937 local(seeds[4 * block + voice]);
    LChannel unused;
    for (int k = 1 + static_cast<int>(local() % 3); k > 0; --k) Program(local, sounds, channel, unused);
  };
  LChannel reference[4];
  std::vector<VoiceSnapshot> want(4 * kBlocks);
  for (int block = 0; block < kBlocks; ++block) {
    for (int j = 0; j < 4; ++j) {
      program(j, block, reference[j]);
      for (int f = 0; f < 882; ++f) {
        unsigned char l, r;
        reference[j].GetNextBytes(l, r);
      }
      want[4 * block + j] = reference[j].Save();
    }
  }

  struct Checked : VoiceSet::BlockProgram {
    decltype(program)& apply;
    const std::vector<VoiceSnapshot>& want;
    int seen[4] = {};
    Checked(decltype(program)& apply, const std::vector<VoiceSnapshot>& want) : apply(apply), want(want) {}
    void Before(int voice, int block, LChannel& channel) override { apply(voice, block, channel); }
    void After(int voice, int block, const LChannel& channel) override {
      EXPECT_EQ(block, seen[voice]++) << "voice " << voice << ": blocks in order, each once";
      const VoiceSnapshot got = channel.Save(), expected = want[4 * block + voice];
      ASSERT_TRUE(got.position == expected.position && got.active == expected.active && got.phase == expected.phase)
          << "voice " << voice << " after block " << block << ": position " << got.position << " / "
          << expected.position << ", active " << got.active << " / " << expected.active << ", phase " << got.phase
          << " / " << expected.phase;
    }
  } checked(program, want);
  VoiceSet voices;
  voices.SkipBlocks(kBlocks, 882, checked);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(checked.seen[j], kBlocks);
}
