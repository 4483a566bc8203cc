// SPDX-License-Identifier: MIT
// The synth instrument engine: timing of the ADSR, LFO, EG, FX and MOD groups,
// the volume scale, LFO depth, EG inversion, averaging, transforms, MOD's
// last byte, and the wave hand-over only when the wave changed.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "engine_song.h"

using namespace kwtest;

namespace {

// Instrument 1 plays note 13 (period 428) on voice 0 at tick 6; then the song
// loops on a silent step, so the note is never started again.
ModuleBuilder SynthSong(const Synth& synth, const std::vector<Table>& tables) {
  Step first, rest;
  first.pattern = {1, 3, 3, 3};
  rest.pattern = {2, 3, 3, 3};
  ModuleBuilder b;
  // Command 7 with parameter 1 in pattern 2 makes step 1 jump to itself, so step 0 and its note
  // never come round again.
  b.AddStep(first).AddStep(rest).SetSynth(1, synth).SetCell(1, 0, {13, 1, 0, 0}).SetCell(2, 0, {0, 0, 7, 1});
  // Tables get their numbers in this order, starting with 0. Tests that leave waveTable alone use
  // table 0, so the first table given is the wave.
  for (const Table& t : tables) b.AddTable(t);
  return b;
}

// Converted values 255, 192, 128, 64: volume 64 becomes 63, 48, 32, 16.
Table AdsrTable() {
  Table t = ConstantTable(0);
  // Stored values are signed and gain 128 when read. The volume is scaled by value / 256 and
  // rounded down, so 255 turns 64 into 63.
  t[0] = 127, t[1] = 64, t[2] = 0, t[3] = -64;
  return t;
}

// Waves as numbers, so a failure prints them readably.
using Wave = std::array<int, 32>;

Wave WaveOf(Song& song) {
  Wave w{};
  for (int i = 0; i < 32; ++i) w[i] = song.player().GetSynthWave(0)[i];
  return w;
}

Wave Filled(int value) {
  Wave w{};
  w.fill(value);
  return w;
}

TEST(SynthAdsr, StepsEverySpeedTicksAndEndsOrRepeats) {
  const struct {
    const char* name;
    uint8_t control;
    uint16_t length;
    uint8_t speed;
    int last;
    // Control 1 is cleared to 0 by the last step, while 2 starts over and stays 2. At speed 0 only
    // two of the four steps have come by tick 518, so control is still 1.
    uint8_t controlAfter;
    Script script;
  } cases[] = {
      {"control 1, length 4, speed 2: four steps, then off",
       1, 4, 2, 40, 0,
       {{8, {"Vol(63)"}}, {10, {"Vol(48)"}}, {12, {"Vol(32)"}}, {14, {"Vol(16)"}}}},
      {"control 2 repeats",
       2, 4, 2, 22, 2,
       {{8, {"Vol(63)"}}, {10, {"Vol(48)"}}, {12, {"Vol(32)"}}, {14, {"Vol(16)"}},
        {16, {"Vol(63)"}}, {18, {"Vol(48)"}}, {20, {"Vol(32)"}}, {22, {"Vol(16)"}}}},
      {"speed 0: 256 ticks apart", 1, 4, 0, 518, 1, {{262, {"Vol(63)"}}, {518, {"Vol(48)"}}}},
      {"speed 1, length 2", 1, 2, 1, 20, 0, {{7, {"Vol(63)"}}, {8, {"Vol(48)"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Synth synth;
    // The note starts on tick 6 and the first step follows speed ticks later: speed 2 gives ticks
    // 8, 10, 12 and 14, and speed 0 counts as 256, giving 262 and 518.
    synth.adsrControl = c.control, synth.adsrTable = 1, synth.adsrLength = c.length, synth.adsrSpeed = c.speed;
    Song song(SynthSong(synth, {SquareTable(), AdsrTable()}));
    EXPECT_TRUE(song.Follows(0, 6, 6, {{6, {"Stop", "Update(0,32)", PlayCall(1, 428, 63), Freq(428)}}}));
    EXPECT_TRUE(song.Follows(0, 7, c.last, c.script));
    EXPECT_EQ(song.voice(0).adsrControl, c.controlAfter);
  }
}

TEST(SynthGroups, LengthZeroRunsThrough65536Positions) {
  // The four lengths are left at 0, which the groups treat as 65536.
  Synth synth;
  synth.adsrControl = 1, synth.adsrTable = 1, synth.adsrSpeed = 1;
  synth.lfoControl = 1, synth.lfoTable = 1, synth.lfoSpeed = 1;
  synth.egControl = 1, synth.egTable = 1, synth.egSpeed = 1;
  synth.modControl = 1, synth.modTable = 1, synth.modSpeed = 1;
  Song song(SynthSong(synth, {SquareTable(), AdsrTable()}));
  song.StopRecording();
  song.RunTo(6 + 65535);  // the first step comes on tick 7
  // The reference follows the live voice, so the checks after the second RunTo see the new values
  // without fetching it again.
  const VoiceState& v = song.voice(0);
  EXPECT_EQ(v.adsrPos, 65535);
  EXPECT_EQ(v.lfoPos, 65535);
  EXPECT_EQ(v.egPos, 65535);
  EXPECT_EQ(v.modPos, 65535);
  EXPECT_EQ(v.adsrControl + v.lfoControl + v.egControl + v.modControl, 4);
  // One more step takes the positions from 65535 to 0 and, with control 1, ends each group.
  song.RunTo(6 + 65536);
  EXPECT_EQ(v.adsrPos + v.lfoPos + v.egPos + v.modPos, 0);
  EXPECT_EQ(v.adsrControl + v.lfoControl + v.egControl + v.modControl, 0);
}

TEST(SynthLfo, DepthDividesTheTableValuesDistanceFrom128) {
  const struct {
    uint8_t depth;
    int8_t stored;  // converted: stored + 128
    // The amount added to the period 428: -128 / 2 is -64 and gives 364, 127 / 3 is 42 and gives
    // 470.
    int offset;
  } cases[] = {
      {0, -128, -128}, {0, 127, 127},  // depth 0 acts as 1
      {1, -128, -128}, {2, -128, -64}, {3, 127, 42},
      {4, -127, -31},  // -127 / 4 truncates toward zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << int{c.depth} << " value " << c.stored + 128);
    Synth synth;
    synth.lfoControl = 1, synth.lfoTable = 1, synth.lfoLength = 1, synth.lfoSpeed = 1, synth.lfoDepth = c.depth;
    Song song(SynthSong(synth, {SquareTable(), ConstantTable(c.stored)}));
    EXPECT_TRUE(song.Follows(0, 7, 12, {{7, {Freq(static_cast<uint16_t>(428 + c.offset))}}}));
    EXPECT_EQ(song.voice(0).period, 428) << "the LFO leaves the period alone";
  }
}

// The note comes on tick 6, so the first action falls on tick 6 + delay + 1: delay 3 gives 10, and
// delay 255 gives 262. The ADSR case has no delay, so its speed of 3 leads to tick 9.
TEST(SynthGroups, EachGroupWaitsItsDelayPlusOne) {
  const struct {
    const char* name;
    std::function<void(Synth&)> set;
    int last;
    Script script;
  } cases[] = {
      {"ADSR has no delay: its speed", [](Synth& s) { s.adsrControl = 1, s.adsrLength = 1, s.adsrSpeed = 3; }, 20,
       {{9, {"Vol(63)"}}}},
      {"LFO delay 3", [](Synth& s) { s.lfoControl = 1, s.lfoLength = 1, s.lfoSpeed = 1, s.lfoDelay = 3; }, 20,
       {{10, {Freq(428 + 127)}}}},
      {"LFO delay 255 wraps to 256 ticks",
       [](Synth& s) { s.lfoControl = 1, s.lfoLength = 1, s.lfoSpeed = 1, s.lfoDelay = 255; }, 270,
       {{262, {Freq(428 + 127)}}}},
      {"EG delay 2", [](Synth& s) { s.egControl = 1, s.egLength = 1, s.egDelay = 2; }, 20, {{9, {"Update(0,32)"}}}},
      {"FX delay 1, then every tick", [](Synth& s) { s.fxType = 7, s.fxDelay = 1; }, 10,
       {{8, {"Update(0,32)"}}, {9, {"Update(0,32)"}}, {10, {"Update(0,32)"}}}},
      {"MOD delay 4", [](Synth& s) { s.modControl = 1, s.modLength = 1, s.modDelay = 4; }, 20,
       {{11, {"Update(0,32)"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Synth synth;
    synth.adsrTable = synth.lfoTable = synth.egTable = synth.modTable = 1;
    c.set(synth);
    Song song(SynthSong(synth, {SquareTable(), ConstantTable(127)}));  // 255: volume 63, LFO +127
    EXPECT_TRUE(song.Follows(0, 7, c.last, c.script));
  }
}

TEST(SynthGroups, OneTickRunsAdsrLfoThenTheWaveGroupsAndOneUpdate) {
  Synth synth;
  synth.adsrControl = 1, synth.adsrTable = 1, synth.adsrLength = 1, synth.adsrSpeed = 1;
  synth.lfoControl = 1, synth.lfoTable = 1, synth.lfoLength = 1, synth.lfoSpeed = 1;
  synth.egControl = 1, synth.egTable = 1, synth.egLength = 1;
  synth.modControl = 1, synth.modTable = 1, synth.modLength = 1;
  // Type 7 leaves the bytes alone but still asks for a hand-over on each tick, which is why ticks
  // 8 and 9 have an Update after the other groups have ended.
  synth.fxType = 7;
  Song song(SynthSong(synth, {SquareTable(), ConstantTable(0)}));
  // The table value is 128, so the volume is 64 * 128 / 256 = 32 and the LFO offset is 0. EG, FX
  // and MOD act in the same tick and share one Update, which comes after the volume and the
  // frequency.
  EXPECT_TRUE(song.Follows(0, 7, 9,
                           {{7, {"Vol(32)", Freq(428), "Update(0,32)"}},
                            {8, {"Update(0,32)"}},
                            {9, {"Update(0,32)"}}}));
}

// Before the EG step on tick 9, averaging and MOD change the wave on tick 7.
TEST(SynthEg, RebuildsTheWaveAndInvertsValueOver8Bytes) {
  const struct {
    uint8_t value;
    // Bytes inverted from the front, the EG value / 8 rounded down; since 255 / 8 is 31, the last
    // byte is never inverted.
    int inverted;
  } cases[] = {{7, 0}, {8, 1}, {128, 16}, {248, 31}, {255, 31}};
  const Table wave = RampTable(-100, 6);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "EG value " << int{c.value});
    Synth synth;
    synth.fxType = 1, synth.fxSpeed = 0;  // one averaging pass, on tick 7
    synth.modControl = 1, synth.modTable = 2, synth.modLength = 1;
    synth.egControl = 1, synth.egTable = 1, synth.egLength = 1, synth.egDelay = 2;
    Song song(SynthSong(synth, {wave, ConstantTable(static_cast<int8_t>(c.value - 128)), ConstantTable(5)}));
    Wave original{};
    // Taken from the table rather than from the player, because the player's wave already carries
    // the averaging and MOD changes when the EG step rebuilds it.
    for (int i = 0; i < 32; ++i) original[i] = static_cast<uint8_t>(wave[i] + 128);
    EXPECT_TRUE(song.Follows(0, 7, 12, {{7, {"Update(0,32)"}}, {9, {"Update(0,32)"}}}));
    Wave expected = original;
    for (int i = 0; i < c.inverted; ++i) expected[i] = static_cast<uint8_t>(255 - original[i]);
    EXPECT_EQ(WaveOf(song), expected);
  }
}

// EG on every tick: FX and MOD of the same tick come after the rebuild and
// survive, but never build on the previous tick's changes.
TEST(SynthEg, EveryTickRebuildKeepsFxFromAccumulating) {
  Synth synth;
  synth.egControl = 2, synth.egTable = 1, synth.egLength = 1, synth.egSpeed = 1;
  synth.fxType = 3, synth.fxSpeed = 4;
  synth.modControl = 2, synth.modTable = 2, synth.modLength = 1, synth.modSpeed = 1;
  Song song(SynthSong(synth, {ConstantTable(30), ConstantTable(-128), ConstantTable(5)}));
  // The table holds 158 and equal bytes move down by the FX speed. EG value 0 inverts nothing but
  // restores 158 first; without that, tick 8 would move 154 back up to 158.
  Wave expected = Filled(158 - 4);
  expected[31] = 133;
  for (int tick = 7; tick <= 9; ++tick) {
    song.RunTo(tick);
    EXPECT_EQ(WaveOf(song), expected) << "tick " << tick;
  }
}

TEST(SynthFx, AveragingRunsEverySpeedTicks) {
  const struct {
    uint8_t speed;
    int last;
    std::vector<int> ticks;
  } cases[] = {{0, 263, {7, 263}}, {3, 16, {7, 10, 13, 16}}, {1, 10, {7, 8, 9, 10}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "FX speed " << int{c.speed});
    Synth synth;
    synth.fxType = 1, synth.fxSpeed = c.speed;
    Song song(SynthSong(synth, {SquareTable()}));
    song.RunTo(7);
    // Each inner byte: the mean of its left neighbour's new value and its right neighbour's old one.
    const Wave once = {228, 228, 228, 228, 228, 228, 228, 228, 228, 228, 228,
                                          228, 228, 228, 228, 128, 78,  53,  40,  34,  31,  29,
                                          28,  28,  28,  28,  28,  28,  28,  28,  28,  28};
    // At the edge of the square, byte 15 becomes (228 + 28) / 2 = 128 and byte 16 then (128 + 28)
    // / 2 = 78, already using the new byte 15. The halves are rounded down: (78 + 28) / 2 is 53,
    // then (53 + 28) / 2 is 40.
    EXPECT_EQ(WaveOf(song), once);
    Script script;
    for (int tick : c.ticks) script[tick] = {"Update(0,32)"};
    EXPECT_TRUE(song.Follows(0, 7, c.last, script));
  }
}

// Wave table 0 holds 158 everywhere, table 1 160; the FX speed is the step, 4.
TEST(SynthFx, TypesMoveTheWaveTowardTheirTarget) {
  const struct {
    const char* name;
    uint8_t type, waveTable;
    // Type 2 aims at 255 - 158 = 97 and so falls by 4 each tick. Type 4 starts at 158 with target
    // 160: it overshoots to 162, then comes back to 158.
    int after[3];  // every byte, after ticks 7, 8, 9
  } cases[] = {
      {"2: toward the inverted wave table (97)", 2, 0, {154, 150, 146}},
      {"3: toward the wave table; equal bytes move down", 3, 0, {154, 158, 154}},
      {"5: as 3", 5, 0, {154, 158, 154}},
      {"4: toward the next table; 2 below ends 2 above, then 2 below", 4, 0, {162, 158, 162}},
      {"4 on table 255 works toward table 0", 4, 255, {132, 136, 140}},  // its wave lies outside: 128
      {"7 hands the wave over unchanged", 7, 0, {158, 158, 158}},
      {"255 as 7", 255, 0, {158, 158, 158}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Synth synth;
    synth.waveTable = c.waveTable, synth.fxType = c.type, synth.fxSpeed = 4;
    Song song(SynthSong(synth, {ConstantTable(30), ConstantTable(32)}));
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(song.Follows(0, 7 + i, 7 + i, {{7 + i, {"Update(0,32)"}}}));
      EXPECT_EQ(WaveOf(song), Filled(c.after[i])) << "tick " << 7 + i;
    }
  }
}

TEST(SynthMod, WritesTheLastByteOnly) {
  Synth synth;
  synth.modControl = 2, synth.modTable = 1, synth.modLength = 3, synth.modSpeed = 1;
  Song song(SynthSong(synth, {ConstantTable(30), RampTable(10, 10)}));
  // Read from 10, 20 and 30 plus 128; length 3 with control 2 then starts again. On tick 9 the
  // value equals the 158 of the other bytes, yet the last byte changed from 148, so an Update is
  // due.
  const uint8_t last[] = {138, 148, 158, 138};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(song.Follows(0, 7 + i, 7 + i, {{7 + i, {"Update(0,32)"}}}));
    Wave expected = Filled(158);
    expected[31] = last[i];
    EXPECT_EQ(WaveOf(song), expected) << "tick " << 7 + i;
  }
}

}  // namespace
