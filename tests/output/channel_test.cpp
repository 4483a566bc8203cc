// SPDX-License-Identifier: MIT
// The voice: nearest-sample stepping, loops and one-shots, the overlay window,
// volume scaling, and the block mix against the frame-by-frame path.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "kwplay/channel.h"
#include "random_source.h"

namespace {

// Sound bytes are unsigned and centred on 128, so this is the zero line. A voice that plays
// nothing must yield it on both sides, and a playing voice must yield it on the side it does not
// use.
constexpr int kSilent = 128;

// A sound of exactly `length` bytes whose byte at each position is the
// position itself (below 128, so never mistaken for silence).
std::unique_ptr<unsigned char[]> Positions(int length) {
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[length]);
  // The sounds built here hold at most 100 bytes, so the remainder changes nothing and each byte
  // equals its position. A sound longer than 128 bytes would repeat values, and the position could
  // no longer be read back from the output.
  for (int i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(i % 128);
  return bytes;
}

// The bytes the voice emits on its own side, frame by frame; the other side
// must stay at the zero line.
std::vector<int> Emit(LChannel& voice, int frames) {
  std::vector<int> out;
  for (int f = 0; f < frames; ++f) {
    // Both start at 0, which is not the zero line, so a side that GetNextBytes left unwritten
    // would fail the check below.
    unsigned char left = 0, right = 0;
    voice.GetNextBytes(left, right);
    // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
    // form. A wrong frame is reported and the remaining frames are still collected.
    EXPECT_EQ(voice.IsLeft() ? right : left, kSilent) << "frame " << f;
    out.push_back(voice.IsLeft() ? left : right);
  }
  return out;
}

// Volume 64 passes bytes through unscaled and 44100 moves one byte per frame, so with the defaults
// the output is the sound itself. Tests that need another volume must set it after this call,
// which would otherwise put it back to 64.
void Start(LChannel& voice, unsigned char* sound, int length, int loopStart, int loopLength, int rate = 44100) {
  voice.SetPlayBuffer(sound, static_cast<unsigned short>(length), static_cast<unsigned short>(loopStart),
                      static_cast<unsigned short>(loopLength));
  voice.SetVolume(64);
  voice.SetFrequency(rate);
  voice.StartPlay();
}

// from, from + 1, ..., to - 1
std::vector<int> Range(int from, int to) {
  std::vector<int> r;
  for (int i = from; i < to; ++i) r.push_back(i);
  return r;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<int> Silence(int frames) { return std::vector<int>(frames, kSilent); }

}  // namespace

// A byte lasts 44100 / rate frames, but never less than one frame, so high rates skip nothing.
// Each case lists how many frames every position holds, and the expected stream is built from
// those counts.
TEST(ChannelStepping, RateDecidesHowOftenEachByteIsEmitted) {
  struct Case { int rate; std::vector<int> runs; };  // frames spent on positions 0, 1, 2, ...
  // At 17640 a byte lasts 2.5 frames, which comes out as runs of 3 and 2 in turn. 88200 and even
  // 1000000 still emit every position once. Rates 0 and -5000 behave as rate 1, holding a byte for
  // 44100 frames.
  const Case cases[] = {
      {44100, {1, 1, 1, 1, 1, 1}},   {22050, {2, 2, 2, 2}},         {17640, {3, 2, 3, 2, 3, 2}},
      {11025, {4, 4, 4}},            {88200, {1, 1, 1, 1, 1, 1}},   {1000000, {1, 1, 1, 1}},
      {0, {44100, 44100}},           {-5000, {44100, 44100}},
  };
  auto sound = Positions(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    LChannel voice;
    Start(voice, sound.get(), 8, 0, 8, c.rate);
    // One frame more than the runs add up to, so the last run is also shown to end on time. For
    // 11025 that is 4 + 4 + 4 + 1 = 13 frames, the last one on position 3.
    int frames = 1;
    for (int r : c.runs) frames += r;
    std::vector<int> out = Emit(voice, frames);
    std::vector<int> expected;
    for (size_t p = 0; p < c.runs.size(); ++p) expected.insert(expected.end(), c.runs[p], static_cast<int>(p));
    expected.push_back(static_cast<int>(c.runs.size()));
    EXPECT_EQ(out, expected);
  }
}

TEST(ChannelStepping, NewRateActsFromTheNextFrameAndKeepsThePhase) {
  auto sound = Positions(64);
  LChannel voice;
  Start(voice, sound.get(), 64, 0, 64, 88200);
  // At 88200 the voice takes one byte a frame and banks half a frame each time;
  // at 22050 it spends that surplus first, then takes a byte every other frame.
  std::vector<int> out = Emit(voice, 10);
  voice.SetFrequency(22050);
  std::vector<int> after = Emit(voice, 9);
  out.insert(out.end(), after.begin(), after.end());
  // Ten frames at 88200 play 0 to 9 and bank 10 * 0.5 = 5 frames. At 22050 each byte is due 2
  // frames, so the surplus pays for five single frames, 10 to 14. From 15 on every byte takes its
  // full two frames.
  EXPECT_EQ(out, Join({Range(0, 15), {15, 15, 16, 16}}));
  EXPECT_DOUBLE_EQ(voice.GetStep(), 2.0);
}

TEST(ChannelLoops, OneShotAndLoopedSoundsPlayTheirPositions) {
  struct Case {
    const char* name;
    int length, loopStart, loopLength, frames;
    std::vector<int> expected;
  };
  // Loop lengths 1 and 2 count as no loop, so the whole sound plays once. In a real loop the voice
  // turns back at the loop's end: with 10+20 the bytes from 30 on are never heard. A loop of 8+20
  // in 16 bytes is cut to 8 to 15, and one that starts at 20 lies wholly outside, so the sound
  // becomes a one-shot.
  const Case cases[] = {
      {"one-shot of 4 bytes", 4, 0, 0, 6, Join({Range(0, 4), Silence(2)})},
      {"loop 10+20 in 100 bytes", 100, 10, 20, 70, Join({Range(0, 30), Range(10, 30), Range(10, 30)})},
      {"loop length 2 plays once", 100, 10, 2, 102, Join({Range(0, 100), Silence(2)})},
      {"loop length 1 plays once", 6, 0, 1, 8, Join({Range(0, 6), Silence(2)})},
      {"whole sound looped", 16, 0, 16, 40, Join({Range(0, 16), Range(0, 16), Range(0, 8)})},
      {"one-shot of 0 bytes is silent", 0, 0, 0, 3, Silence(3)},
      {"loop past the bytes stays inside them", 16, 8, 20, 32, Join({Range(0, 16), Range(8, 16), Range(8, 16)})},
      {"loop starting past the bytes plays once", 16, 20, 10, 18, Join({Range(0, 16), Silence(2)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A read past the end would leave the allocation, where a memory checker can notice it,
    // instead of finding a plausible byte.
    auto sound = Positions(c.length);  // exactly the bytes given to the voice
    LChannel voice;
    Start(voice, sound.get(), c.length, c.loopStart, c.loopLength);
    EXPECT_EQ(Emit(voice, c.frames), c.expected);
  }
}

// The voice must go idle while it delivers byte 3, not one frame later when it finds nothing left.
// The block mix has to agree with this, as the random test below compares IsActive after each
// block.
TEST(ChannelLoops, OneShotFallsIdleOnTheFrameOfItsLastByte) {
  auto sound = Positions(4);
  LChannel voice;
  Start(voice, sound.get(), 4, 0, 0);
  Emit(voice, 3);
  EXPECT_TRUE(voice.IsActive());
  EXPECT_EQ(Emit(voice, 1), std::vector<int>{3});
  EXPECT_FALSE(voice.IsActive());
}

TEST(ChannelOverlay, WindowReplacesPositionsUntilTheNextSound) {
  auto sound = Positions(64);
  std::unique_ptr<unsigned char[]> overlay(new unsigned char[32]);
  // Values from 200 up cannot occur in the sound, whose bytes stay below 64, so each output byte
  // tells which buffer it came from.
  for (int i = 0; i < 32; ++i) overlay[i] = static_cast<unsigned char>(200 + i);
  std::vector<int> fromOverlay = Range(200, 232);

  LChannel voice;
  Start(voice, sound.get(), 64, 0, 64);
  // The window covers positions 0 to 31 of the sound. The 64 frames that follow run through the
  // loop exactly once, so the next stage begins at position 0 again.
  voice.Update(overlay.get(), 0, 32);
  EXPECT_EQ(Emit(voice, 64), Join({fromOverlay, Range(32, 64)}));

  voice.SetPlayBuffer(sound.get(), 64, 0, 64);  // removes the overlay
  EXPECT_EQ(Emit(voice, 64), Range(0, 64));

  voice.Update(overlay.get(), 0, 32);
  voice.Update(overlay.get(), 0, 0);  // length 0 switches it off
  EXPECT_EQ(Emit(voice, 64), Range(0, 64));

  // Installed mid-sound: the voice goes on at its position.
  Emit(voice, 10);
  // The window is tied to positions in the sound, not to the moment it is installed. The voice
  // stands at 10, so 10 and 11 still come from the sound, positions 12 to 15 give overlay bytes 0
  // to 3, and 16 is the sound again.
  voice.Update(overlay.get(), 12, 4);
  EXPECT_EQ(Emit(voice, 8), Join({{10, 11}, Range(200, 204), {16, 17}}));
}

TEST(ChannelVolume, ScalesTowardTheZeroLineRoundingDown) {
  struct Case { int byte, volume, expected; };
  // The result is 128 + (byte - 128) * volume / 64, rounded down and not toward zero. Byte 255 at
  // 32 gives 63.5, so 63 and 191; byte 1 gives -63.5, so -64 and 64. Byte 127 at 16 therefore
  // stays 127 and does not reach 128.
  const Case cases[] = {
      {255, 32, 191}, {1, 32, 64},   {0, 32, 64},   {127, 32, 127}, {129, 32, 128}, {127, 16, 127},
      {200, 0, 128},  {0, 0, 128},   {200, 64, 200}, {0, 64, 0},    {255, 64, 255}, {128, 64, 128},
  };
  for (bool left : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "byte " << c.byte << " volume " << c.volume << (left ? " left" : " right"));
      std::unique_ptr<unsigned char[]> sound(new unsigned char[4]{});
      sound[0] = static_cast<unsigned char>(c.byte);
      LChannel voice;
      Start(voice, sound.get(), 4, 0, 0);
      voice.SetVolume(c.volume);
      voice.SetLeftRight(left);
      EXPECT_EQ(Emit(voice, 1), std::vector<int>{c.expected});
    }
  }
}

// Three ways to be silent: a voice never started, one started without a sound, and one stopped in
// the middle of its loop.
TEST(ChannelVolume, IdleOrEmptyVoiceIsSilentOnBothSides) {
  LChannel idle;
  EXPECT_EQ(Emit(idle, 2), Silence(2));
  LChannel noSound;
  noSound.SetVolume(64);
  noSound.SetFrequency(44100);
  noSound.StartPlay();
  EXPECT_EQ(Emit(noSound, 2), Silence(2));
  auto sound = Positions(8);
  LChannel stopped;
  Start(stopped, sound.get(), 8, 0, 8);
  stopped.StopPlay();
  EXPECT_EQ(Emit(stopped, 2), Silence(2));
}

// Random programs between blocks, the same on two voices: one mixed a block at
// a time, the other frame by frame. Sums and the voices' state must agree.
TEST(ChannelMix, BlockMixEqualsFrameByFrame) {
  kwtest::RandomSource random(20240613);
  auto pick = [&](int lo, int hi) { return random.Pick(lo, hi); };
  auto bytes = [&](int n) { return random.Bytes(n); };
  // Covers the rates treated as 1, slow and fractional steps, one byte per frame, and rates above
  // 44100 that bank a surplus. The draw below uses 0 to 11 as the index, so its upper bound must
  // change with this list.
  const int rates[] = {0, -3, 1, 4000, 8287, 16574, 22050, 29000, 44100, 50000, 88200, 200000};
  for (int program = 0; program < 300; ++program) {
    LChannel block, frames;
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE(testing::Message() << "program " << program << " round " << round);
      // Both voices must receive the same operation. Random values are therefore drawn before the
      // call and captured; a draw inside the operation would run twice and give the voices
      // different programs.
      auto apply = [&](auto&& op) { op(block); op(frames); };
      // With no operations the round only checks that a block goes on exactly where the last one
      // ended.
      int ops = pick(0, 4);
      for (int k = 0; k < ops; ++k) {
        switch (pick(0, 7)) {
          case 0: {
            int length = pick(0, 300);
            unsigned char* s = bytes(length);
            // Start and loop may reach past the sound's at most 300 bytes, and a share of the
            // loops is drawn from 0 to 2, which play once.
            auto start = static_cast<unsigned short>(pick(0, 320));
            auto loop = static_cast<unsigned short>(pick(0, 3) == 0 ? pick(0, 2) : pick(0, 320));
            apply([&](LChannel& v) { v.SetPlayBuffer(s, static_cast<unsigned short>(length), start, loop); });
            break;
          }
          case 1: {
            int length = pick(0, 40);
            unsigned char* o = bytes(length);
            auto start = static_cast<unsigned short>(pick(0, 200));
            apply([&](LChannel& v) { v.Update(o, start, static_cast<unsigned short>(length)); });
            break;
          }
          case 2: {
            int rate = rates[pick(0, 11)];
            apply([&](LChannel& v) { v.SetFrequency(rate); });
            break;
          }
          case 3: {
            // Now and then a volume outside 0 to 64, since the voice itself can be handed one and
            // both paths must then still agree.
            int volume = pick(0, 5) == 0 ? pick(-80, 120) : pick(0, 64);
            apply([&](LChannel& v) { v.SetVolume(volume); });
            break;
          }
          case 4: {
            bool left = pick(0, 1);
            apply([&](LChannel& v) { v.SetLeftRight(left); });
            break;
          }
          case 5: apply([](LChannel& v) { v.StopPlay(); }); break;
          // Cases 6 and 7 both land here, so starts come up twice as often as stops and the voices
          // do not stay idle for long.
          default: apply([](LChannel& v) { v.StartPlay(); }); break;
        }
      }
      int n = pick(1, 882);
      // All four sums start at zero. Taking 128 from each byte below turns it into a signed share,
      // so a silent side adds nothing.
      std::vector<int> blockLeft(n), blockRight(n), frameLeft(n), frameRight(n);
      block.MixInto(blockLeft.data(), blockRight.data(), n);
      for (int f = 0; f < n; ++f) {
        unsigned char l, r;
        frames.GetNextBytes(l, r);
        frameLeft[f] += l - 128;
        frameRight[f] += r - 128;
      }
      ASSERT_EQ(blockLeft, frameLeft);
      ASSERT_EQ(blockRight, frameRight);
      // Position and activity are compared too, because a voice at volume 0 could drift without
      // any difference in the sums.
      ASSERT_EQ(block.GetPosition(), frames.GetPosition());
      ASSERT_EQ(block.IsActive(), frames.IsActive());
    }
  }
}
