// SPDX-License-Identifier: MIT
// The sound player: the mix arithmetic, the voice operations with their
// refusals and limits, and how Play hands an instrument's bytes to a voice.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "kwplay/audio_output.h"
#include "kwplay/module.h"
#include "kwplay/sound_player.h"
#include "module_builder.h"
#include "pulled_stream.h"
#include "random_source.h"

using namespace kwtest;

namespace {

// Instruments 1 to 9 hold one value each, looped, so a voice playing one at
// full volume contributes exactly that value on every frame.
const int kValues[] = {100, -101, 27, -128, 127, -7, -8, 1, -1};

// Instrument numbers start at 1, one above the index: 27 stands at index 2, so it is instrument 3.
// A value missing from the table records a failure and returns 1, which lets the test run on to
// its end.
int InstrumentOf(int value) {
  for (int i = 0; i < 9; ++i)
    if (kValues[i] == value) return i + 1;
  ADD_FAILURE() << "no instrument holds " << value;
  return 1;
}

std::vector<uint8_t> ConstantsModule() {
  ModuleBuilder b;
  // The loop length is given in words, so 4 covers all 8 bytes and the value never stops. The
  // instruments' own volume is 16, not 64; the expected mixes hold only because Play uses the
  // volume it is given.
  b.AddStep(1, 1, 1, 1);
  for (int i = 0; i < 9; ++i)
    b.SetSampled(i + 1, {"c", std::vector<int8_t>(8, static_cast<int8_t>(kValues[i])), 0, 4, 0x0010});
  return b.Build();
}

class SoundPlayerTest : public testing::Test {
 protected:
  // The sound player reads its instruments from the module, so the module must be loaded before
  // any test body runs.
  void SetUp() override { ASSERT_EQ(module.Init(), LoadResult::kLoaded); }
  kwtest::OutputFinderScope pulled;

  // The bytes voice v yields on its own side for `frames` frames.
  static std::vector<int> Emit(LSoundPlayer& sp, short v, int frames) {
    std::vector<int> out;
    for (int f = 0; f < frames; ++f) {
      unsigned char l, r;
      sp.GetChannel(v)->GetNextBytes(l, r);
      // This pulls from the voice directly and bypasses Mix, but it advances the same voice, so a
      // later Mix or Emit goes on from where it stopped.
      out.push_back(sp.GetChannel(v)->IsLeft() ? l : r);
    }
    return out;
  }

  // The module is built on the image's memory, so the image must be declared first: members are
  // constructed in this order and destroyed in reverse.
  HeapImage image{ConstantsModule()};
  Module module{image.data(), image.size()};
};

}  // namespace

TEST_F(SoundPlayerTest, MixIsTheTruncatedDoubledMeanKeptToEightBits) {
  // Lies outside the range of a sample byte, so it cannot be confused with a value to play.
  constexpr int kIdle = INT_MIN;
  struct Case {
    const char* name;
    short count;
    bool stereo;
    std::vector<int> pans, values;  // per voice; kIdle: not playing
    int left, right;
  };
  // Each side is 2 * sum / count, cut toward zero and then kept to 8 bits. -7 among four voices
  // gives -14 / 4 = -3, and two on one side give 2 * (100 + 27) / 4 = 63. With stereo off all
  // voices go left: 2 * 400 / 4 = 200, which wraps to -56. A single voice is doubled, so -101
  // becomes -202 and wraps to 54.
  const Case cases[] = {
      {"all idle", 4, true, {-1, 1, 1, -1}, {kIdle, kIdle, kIdle, kIdle}, 0, 0},
      {"voice 0 at +100", 4, true, {-1, 1, 1, -1}, {100, kIdle, kIdle, kIdle}, 50, 0},
      {"voice 0 at -101", 4, true, {-1, 1, 1, -1}, {-101, kIdle, kIdle, kIdle}, -50, 0},
      {"-1 truncates to 0", 4, true, {-1, 1, 1, -1}, {-1, kIdle, kIdle, kIdle}, 0, 0},
      {"-7 truncates toward zero", 4, true, {-1, 1, 1, -1}, {kIdle, -7, kIdle, kIdle}, 0, -3},
      {"two per side", 4, true, {-1, 1, 1, -1}, {100, -128, -128, 27}, 63, -128},
      {"full scale", 4, true, {-1, 1, 1, -1}, {127, 127, 127, 127}, 127, 127},
      {"mono: all four left, wrapping", 4, false, {-1, 1, 1, -1}, {100, 100, 100, 100}, -56, 0},
      {"three voices", 3, true, {-1, 1, 1}, {100, -7, -8}, 66, -10},
      {"one voice wraps", 1, true, {-1}, {-101}, 54, 0},
      {"two voices", 2, true, {-1, 1}, {1, -1}, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LSoundPlayer sp(&module);
    ASSERT_TRUE(sp.Initialize(c.count, c.stereo));
    for (short v = 0; v < c.count; ++v) {
      ASSERT_EQ(sp.SetPan(v, c.pans[v]), 1);
      if (c.values[v] != kIdle) {
        // At 44100 and volume 64 the voice gives its constant unscaled on each frame, so the whole
        // block must hold a single pair of values.
        ASSERT_EQ(sp.Play(v, static_cast<unsigned char>(InstrumentOf(c.values[v])), 44100, 64), 1);
      }
    }
    EXPECT_EQ(sp.Mix(), 1);
    // The block holds signed bytes in left, right order, so frame f sits at 2 * f and 2 * f + 1.
    // Checking every frame also shows that looping adds no gap inside the block.
    for (int f = 0; f < kBlockFrames; ++f) {
      ASSERT_EQ(sp.GetBlock()[2 * f], c.left) << "frame " << f;
      ASSERT_EQ(sp.GetBlock()[2 * f + 1], c.right) << "frame " << f;
    }
  }
}

// The player's Mix against the voices' frame-by-frame path, over random voice
// programs: the bytes must agree exactly whatever the block mix does inside.
TEST_F(SoundPlayerTest, MixEqualsFrameByFrameVoices) {
  kwtest::RandomSource random(7741);
  auto pick = [&](int lo, int hi) { return random.Pick(lo, hi); };
  auto bytes = [&](int n) { return random.Bytes(n); };
  // Three voices make the division inexact, and a single voice makes the doubled sum wrap; four is
  // the ordinary case.
  for (short count : {4, 3, 1}) {
    LSoundPlayer sp(&module);
    ASSERT_TRUE(sp.Initialize(count, true));
    // The shadow voices are plain new voices that never pass through Initialize. The comparison
    // relies on Initialize leaving the player's voices in that same state, side included, so any
    // new setup there has to be repeated here.
    std::vector<LChannel> shadow(static_cast<size_t>(count));
    for (int block = 0; block < 200; ++block) {
      SCOPED_TRACE(testing::Message() << count << " voices, block " << block);
      for (short v = 0; v < count; ++v) {
        // Applies one operation to the player's voice and to its shadow. The random arguments are
        // drawn outside the operation, so both get equal ones.
        auto program = [&](auto&& op) { op(*sp.GetChannel(v)); op(shadow[v]); };
        if (pick(0, 3) == 0) {
          int length = pick(0, 2000);
          unsigned char* s = bytes(length);
          auto start = static_cast<unsigned short>(pick(0, 2000));
          auto loop = static_cast<unsigned short>(pick(0, 2000));
          // A new sound is started at once, so a voice that ran out or was stopped comes back to
          // life in some later block.
          program([&](LChannel& c) { c.SetPlayBuffer(s, static_cast<unsigned short>(length), start, loop); c.StartPlay(); });
        }
        if (pick(0, 3) == 0) {
          // Mostly rates that step slower than one byte per frame; now and then a wide draw that
          // also reaches zero, negative rates and rates above 44100.
          int rate = pick(0, 5) == 0 ? pick(-10, 100000) : pick(2000, 30000);
          program([&](LChannel& c) { c.SetFrequency(rate); });
        }
        if (pick(0, 4) == 0) {
          int volume = pick(0, 64);
          program([&](LChannel& c) { c.SetVolume(volume); });
        }
        if (pick(0, 4) == 0) {
          int length = pick(0, 32);
          unsigned char* o = bytes(length);
          auto start = static_cast<unsigned short>(pick(0, 64));
          // The window may begin and end past the sound, and length 0 switches it off. Because it
          // belongs to the voice, it can stay in place across blocks.
          program([&](LChannel& c) { c.Update(o, start, static_cast<unsigned short>(length)); });
        }
        if (pick(0, 9) == 0) {
          bool left = pick(0, 1);
          program([&](LChannel& c) { c.SetLeftRight(left); });
        }
        // Stops are kept rare so that most blocks have something to mix.
        if (pick(0, 19) == 0) program([](LChannel& c) { c.StopPlay(); });
      }
      sp.Mix();
      for (int f = 0; f < kBlockFrames; ++f) {
        int left = 0, right = 0;
        for (LChannel& c : shadow) {
          unsigned char l, r;
          c.GetNextBytes(l, r);
          left += l - 128;
          right += r - 128;
        }
        // Doubling comes before the division, since halving an odd count first would lose a part:
        // a sum of 100 over three voices gives 200 / 3 = 66. The cast keeps the low 8 bits, so a
        // sum that is too large wraps and is not clipped.
        ASSERT_EQ(sp.GetBlock()[2 * f], static_cast<signed char>(2 * left / count)) << "frame " << f;
        ASSERT_EQ(sp.GetBlock()[2 * f + 1], static_cast<signed char>(2 * right / count)) << "frame " << f;
      }
    }
  }
}

TEST_F(SoundPlayerTest, SetPanFollowsTheStereoFlag) {
  struct Case { bool stereo; int pan; bool left; };
  // In stereo a negative pan means left, and zero or above means right. With stereo off every pan
  // ends on the left.
  const Case cases[] = {{true, -1, true},  {true, 0, false}, {true, 7, false},
                        {false, -1, true}, {false, 0, true}, {false, 7, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stereo " << c.stereo << " pan " << c.pan);
    LSoundPlayer sp(&module);
    ASSERT_TRUE(sp.Initialize(4, c.stereo));
    // Puts a stereo voice on the opposite side first, so the call under test has to move it. In
    // mono both calls lead to the left.
    sp.SetPan(2, c.left ? 1 : -1);  // start from the other side
    EXPECT_EQ(sp.SetPan(2, c.pan), 1);
    EXPECT_EQ(sp.GetChannel(2)->IsLeft(), c.left);
  }
}

TEST_F(SoundPlayerTest, RefusedVoiceOperationsChangeNothing) {
  LSoundPlayer sp(&module);
  ASSERT_TRUE(sp.Initialize(4, true));
  for (short v = 0; v < 4; ++v) {
    sp.SetPan(v, v == 0 || v == 3 ? -1 : 1);
    // Each voice gets its own instrument, rate and volume, and the next line moves each on by a
    // different number of frames. A refused call that touched the wrong voice could then not go
    // unnoticed.
    sp.Play(v, static_cast<unsigned char>(v + 1), 22050 + 1000 * v, 30 + v);
    Emit(sp, v, 3 + v);
  }
  struct State { bool active, left; int volume; unsigned short position; double step; };
  auto snapshot = [&] {
    std::vector<State> s;
    for (short v = 0; v < 4; ++v) {
      LChannel* c = sp.GetChannel(v);
      s.push_back({c->IsActive(), c->IsLeft(), c->GetVolume(), c->GetPosition(), c->GetStep()});
    }
    return s;
  };
  // The steps are compared exactly, which is right here because an untouched value is not computed
  // again.
  auto same = [](const std::vector<State>& a, const std::vector<State>& b) {
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].active != b[i].active || a[i].left != b[i].left || a[i].volume != b[i].volume ||
          a[i].position != b[i].position || a[i].step != b[i].step)
        return false;
    return true;
  };
  unsigned char bytes[4] = {1, 2, 3, 4};
  struct Call { const char* name; std::function<int()> call; };
  // With four voices the valid numbers are 0 to 3, so both neighbours, -1 and 4, are tried along
  // with the lowest short. The refused instruments 0, 16 and 255 go to voices that exist, so there
  // only the instrument can be the cause.
  const Call calls[] = {
      {"Play voice 4", [&] { return sp.Play(4, 1, 44100, 64); }},
      {"Play voice -1", [&] { return sp.Play(-1, 1, 44100, 64); }},
      {"Play instrument 0", [&] { return sp.Play(0, 0, 44100, 64); }},
      {"Play instrument 16", [&] { return sp.Play(1, 16, 44100, 64); }},
      {"Play instrument 255", [&] { return sp.Play(2, 255, 44100, 64); }},
      {"Stop voice 4", [&] { return sp.Stop(4); }},
      {"Stop voice -1", [&] { return sp.Stop(-1); }},
      {"SetPan voice 4", [&] { return sp.SetPan(4, -1); }},
      {"SetFrequency voice -1", [&] { return sp.SetFrequency(-1, 8000); }},
      {"SetVolume voice 4", [&] { return sp.SetVolume(4, 10); }},
      {"Update voice 4", [&] { return sp.Update(4, bytes, 0, 4); }},
      {"Update voice -32768", [&] { return sp.Update(-32768, bytes, 0, 4); }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    std::vector<State> before = snapshot();
    // Refusal is told by the return value 0, where an accepted call returns 1. The state is read
    // again after the call, so a partial change, such as a new volume without a new sound, fails
    // as well.
    EXPECT_EQ(c.call(), 0);
    EXPECT_TRUE(same(before, snapshot()));
  }
}

TEST_F(SoundPlayerTest, VolumesAboveSixtyFourAreCapped) {
  LSoundPlayer sp(&module);
  ASSERT_TRUE(sp.Initialize(4, true));
  struct Case { const char* name; std::function<int()> call; int volume; };
  // Only the upper end is limited. Negative volumes reach the voice as given, through Play as well
  // as SetVolume, so code behind this point cannot count on a range of 0 to 64.
  const Case cases[] = {
      {"Play 100", [&] { return sp.Play(0, 1, 44100, 100); }, 64},
      {"Play 64", [&] { return sp.Play(0, 1, 44100, 64); }, 64},
      {"Play -5 passes", [&] { return sp.Play(0, 1, 44100, -5); }, -5},
      {"SetVolume 100", [&] { return sp.SetVolume(0, 100); }, 64},
      {"SetVolume 65", [&] { return sp.SetVolume(0, 65); }, 64},
      {"SetVolume 0", [&] { return sp.SetVolume(0, 0); }, 0},
      {"SetVolume -3 passes", [&] { return sp.SetVolume(0, -3); }, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), 1);
    EXPECT_EQ(sp.GetChannel(0)->GetVolume(), c.volume);
  }
}

// A second Play on a busy voice starts from the beginning and takes the new rate. The volume check
// rests on the value 100: at full volume it gives byte 228, while the instrument's own 16 would
// give 128 + 100 * 16 / 64 = 153.
TEST_F(SoundPlayerTest, PlayRestartsTheInstrumentAtItsRateIgnoringItsOwnVolume) {
  LSoundPlayer sp(&module);
  ASSERT_TRUE(sp.Initialize(4, true));
  sp.SetPan(0, -1);
  ASSERT_EQ(sp.Play(0, 1, 22050, 64), 1);
  // Moves the voice off position 0, so the check after the second Play proves a real restart.
  Emit(sp, 0, 5);
  ASSERT_EQ(sp.Play(0, 1, 11025, 64), 1);
  EXPECT_EQ(sp.GetChannel(0)->GetPosition(), 0);
  // 44100 / 11025 = 4 frames for each byte; the first Play had set 2.
  EXPECT_DOUBLE_EQ(sp.GetChannel(0)->GetStep(), 4.0);
  EXPECT_TRUE(sp.GetChannel(0)->IsActive());
  // The instrument's volume word is 16; the voice plays at the volume given.
  EXPECT_EQ(Emit(sp, 0, 1), std::vector<int>{128 + 100});
  EXPECT_EQ(sp.Stop(0), 1);
  EXPECT_FALSE(sp.GetChannel(0)->IsActive());
}

TEST_F(SoundPlayerTest, UpdateCutsStartAndLengthToSixteenBits) {
  std::vector<int8_t> ramp(32);
  for (int i = 0; i < 32; ++i) ramp[i] = static_cast<int8_t>(i - 128);  // converted: 0, 1, 2, ...
  // A loop of 16 words spans all 32 bytes, and the ramp makes each byte equal to its position.
  HeapImage rampImage(ModuleBuilder().AddStep(1, 1, 1, 1).SetSampled(1, {"ramp", ramp, 0, 16}).Build());
  Module rampModule(rampImage.data(), rampImage.size());
  ASSERT_EQ(rampModule.Init(), LoadResult::kLoaded);
  LSoundPlayer sp(&rampModule);
  ASSERT_TRUE(sp.Initialize(4, true));
  unsigned char overlay[2] = {200, 201};
  sp.Play(0, 1, 44100, 64);
  // Only the low 16 bits of both numbers count: 65539 becomes 3 and 65538 becomes 2. The window
  // thus covers positions 3 and 4, and position 5 comes from the sound again.
  EXPECT_EQ(sp.Update(0, overlay, 65536 + 3, 65536 + 2), 1);
  EXPECT_EQ(Emit(sp, 0, 6), (std::vector<int>{0, 1, 2, 200, 201, 5}));
}

namespace {

// Instrument 1: 8 bytes 1..8 whose loop (start 4, 8 bytes) runs on into
// instrument 2's bytes 9..16; instrument 3: 4 bytes whose loop runs past the
// image; instrument 4: synthetic, a 32-byte wave on table 0; instrument 5: a
// 2-byte wave.
std::vector<uint8_t> LoopsModule() {
  // Sixteen words are a 32-byte wave. The single word of the second synth gives a 2-byte wave,
  // short enough to count as no loop.
  Synth wave;
  wave.waveWords = 16;
  Synth tiny;
  tiny.waveWords = 1;
  // The order matters: instrument 1's loop spans bytes 4 to 11 and can only reach 9 to 12 because
  // instrument 2's sample directly follows its own 8 bytes. Loop starts are in bytes and lengths
  // in words, so the 100 of instrument 3 asks for 200 bytes, far more than the image still holds.
  return ModuleBuilder()
      .AddStep(1, 1, 1, 1)
      .AddTable(RampTable(-128 + 40, 1))
      .SetSampled(1, {"runs on", {1, 2, 3, 4, 5, 6, 7, 8}, 4, 4})
      .SetSampled(2, {"next", {9, 10, 11, 12, 13, 14, 15, 16}})
      .SetSampled(3, {"past", {17, 18, 19, 20}, 1, 100})
      .SetSynth(4, wave)
      .SetSynth(5, tiny)
      .Build();
}

std::vector<int> Converted(std::initializer_list<int> fileValues) {
  std::vector<int> v;
  // Samples are signed in the file and unsigned in the voice: 1 becomes 129.
  for (int x : fileValues) v.push_back(x + 128);
  return v;
}

}  // namespace

TEST_F(SoundPlayerTest, PlayHandsTheVoiceTheBytesItsLoopReaches) {
  HeapImage loopsImage(LoopsModule());
  Module loops(loopsImage.data(), loopsImage.size());
  ASSERT_EQ(loops.Init(), LoadResult::kLoaded);
  LSoundPlayer sp(&loops);
  ASSERT_TRUE(sp.Initialize(4, true));
  struct Case { const char* name; unsigned char instrument; int frames; std::vector<int> expected; };
  std::vector<int> wave;
  // The table starts at -128 + 40 and rises by 1, so its converted bytes are 40 to 71. The copy
  // below adds the first four again to show the turn after byte 32.
  for (int i = 0; i < 32; ++i) wave.push_back(40 + i);
  std::vector<int> twice = wave;
  twice.insert(twice.end(), wave.begin(), wave.begin() + 4);
  // Instrument 1 plays on past its own 8 bytes to 12 and then returns to 5, the byte at offset 4.
  // Instrument 3's loop is cut where the data ends, leaving 18, 19 and 20 to repeat. The 2-byte
  // wave plays 40 and 41 and then falls silent, as a loop of length 2 does not repeat.
  const Case cases[] = {
      {"loop into the next sample", 1, 20,
       Converted({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 5, 6, 7, 8, 9, 10, 11, 12})},
      {"loop past the image is cut", 3, 8, Converted({17, 18, 19, 20, 18, 19, 20, 18})},
      {"a synth wave loops whole", 4, 36, twice},
      {"a 2-byte wave plays once", 5, 4, {40, 41, 128, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share voice 1, so each Play must also replace whatever sound and loop the case
    // before it left there.
    ASSERT_EQ(sp.Play(1, c.instrument, 44100, 64), 1);
    EXPECT_EQ(Emit(sp, 1, c.frames), c.expected);
  }
}
