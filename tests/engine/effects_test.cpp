// SPDX-License-Identifier: MIT
// The per-tick pitch effects and the pitch tables: PerToFreq, zmper and
// vibtable, arpeggio with its shared counter, vibrato, auto-slide, and the
// fixed order in which one tick applies them.
#include <gtest/gtest.h>

#include "engine_song.h"

using namespace kwtest;

namespace {

TEST(PitchTables, PerToFreqKeepsTheLow16BitsOfTheQuotient) {
  const struct {
    unsigned short period, rate;
  } cases[] = {
      {0, 0},       // no pitch
      {1, 32768},   // 3506176 mod 65536
      {53, 618},    // the quotient 66154 no longer fits
      {54, 64929},  // the smallest period with an exact rate
      {57, 61511}, {428, 8192}, {856, 4096}, {65535, 53},
  };
  auto image = ModuleBuilder().AddStep(1, 1, 1, 1).Build();
  Module module(image.data(), image.size());
  Player player(&module, true);
  for (const auto& c : cases) EXPECT_EQ(player.PerToFreq(c.period), c.rate) << "period " << c.period;
}

TEST(PitchTables, PeriodTableHoldsSevenOctavesThenZeros) {
  // Notes 1 to 12; the other octaves are these times 8, 4, 2 or divided by
  // 2, 4, 8 with halves rounded up.
  const unsigned base[12] = {856, 808, 760, 720, 680, 640, 604, 572, 540, 508, 480, 452};
  for (int octave = 0; octave < 7; ++octave) {
    for (int i = 0; i < 12; ++i) {
      int shift = octave - 3;
      unsigned expected = shift <= 0 ? base[i] << -shift : (base[i] + (1u << (shift - 1))) >> shift;
      EXPECT_EQ(Player::zmper[12 * octave + i], expected) << "entry " << 12 * octave + i;
    }
  }
  EXPECT_EQ(Player::zmper[78], 76);  // 604 / 8 = 75.5
  EXPECT_EQ(Player::zmper[83], 57);
  for (int i = 84; i < 256; ++i) ASSERT_EQ(Player::zmper[i], 0) << "entry " << i;
  const short vib[8] = {0, 64, 128, 64, 0, -64, -128, -64};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Player::vibtable[i], vib[i]) << "phase " << i;
}

// Note 13 is period 428 (8192 Hz); with arpeggio 0x37 it plays notes 20 (286)
// and 16 (360) on the ticks where the shared counter is 1 and 2.
TEST(PitchEffects, ArpeggioFollowsTheSharedCounter) {
  const struct {
    const char* name;
    int noteRow;  // speed 4 from row 0 puts row 1 on tick 10, where the counter is 1
    int noteTick;
    Script script;
  } cases[] = {
      {"note on tick 6, counter 0",
       0,
       6,
       {{6, {"Stop", "Play(1,8192,40)", Freq(428)}},
        {7, {Freq(286)}},
        {8, {Freq(360)}},
        {9, {Freq(428)}},
        {10, {Freq(286)}}}},
      {"note on tick 10, counter 1",
       1,
       10,
       {{10, {"Stop", "Play(1,8192,40)", Freq(428)}},
        {11, {Freq(360)}},
        {12, {Freq(428)}},
        {13, {Freq(286)}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b;
    b.AddStep(1, 3, 3, 2).SetSampled(1, Tone(40)).SetCell(1, c.noteRow, {13, 1, 9, 0x37});
    if (c.noteRow == 1) b.SetCell(2, 0, {0, 0, 2, 4});
    Song song(b);
    EXPECT_TRUE(song.Follows(0, 1, c.noteTick + 4 - c.noteRow, c.script));
  }
}

TEST(PitchEffects, ArpeggioReplacesASlidPeriod) {
  const struct {
    uint8_t command, param;
    unsigned slid;
  } cases[] = {{4, 10, 418}, {5, 10, 438}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << int{c.command});
    ModuleBuilder b;
    b.AddStep(1, 2, 2, 2).SetSampled(1, Tone(40)).SetCell(1, 0, {13, 1, c.command, c.param}).SetCell(1, 1, {0, 0, 9, 0x37});
    Song song(b);
    song.RunTo(12);
    EXPECT_EQ(song.voice(0).period, c.slid);
    EXPECT_TRUE(song.Follows(0, 13, 15, {{13, {Freq(286)}}, {14, {Freq(360)}}, {15, {Freq(428)}}}));
    EXPECT_EQ(song.voice(0).period, 428) << "the slide is lost";
  }
}

TEST(PitchEffects, Command0ArpeggioLastsOneRowAndYieldsToAStoredOne) {
  ModuleBuilder b;
  b.AddStep(1, 2, 2, 2)
      .SetSampled(1, Tone(40))
      .SetCell(1, 0, {13, 1, 0, 0x47})  // notes 20 and 17
      .SetCell(1, 2, {0, 0, 9, 0x37})   // notes 20 and 16
      .SetCell(1, 3, {0, 0, 0, 0x47});
  Song song(b);
  EXPECT_TRUE(song.Follows(0, 1, 26,
                           {{6, {"Stop", "Play(1,8192,40)", Freq(428)}},
                            {7, {Freq(286)}},
                            {8, {Freq(340)}},
                            {9, {Freq(428)}},
                            {10, {Freq(286)}},
                            {11, {Freq(340)}},
                            {12, {Freq(428)}},  // still row 0's command; row 1 (parameter 0) ends it
                            {19, {Freq(286)}},
                            {20, {Freq(360)}},
                            {21, {Freq(428)}},
                            {22, {Freq(286)}},
                            {23, {Freq(360)}},
                            {24, {Freq(428)}},
                            {25, {Freq(286)}},
                            {26, {Freq(360)}}}));  // 0x37 still, not 0x47
}

TEST(PitchEffects, VibratoSwingsAroundThePeriod) {
  const struct {
    uint8_t value;
    int offsets[8];  // by phase 0..7
  } cases[] = {
      {3, {0, 21, 42, 21, 0, -21, -42, -21}},
      {1, {0, 64, 128, 64, 0, -64, -128, -64}},
      {64, {0, 1, 2, 1, 0, -1, -2, -1}},
      {200, {0, 0, 0, 0, 0, 0, 0, 0}},  // still sent every tick
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "vibrato " << int{c.value});
    ModuleBuilder b;
    b.AddStep(1, 2, 3, 3).SetSampled(1, Tone(40)).SetCell(1, 0, {1, 1, 6, c.value});
    b.SetCell(2, 0, {0, 0, 6, c.value});  // a voice with no note stays silent
    Song song(b);
    Script script{{6, {"Stop", "Play(1,4096,40)", Freq(856)}}};
    for (int tick = 7; tick <= 15; ++tick) script[tick] = {Freq(856 + c.offsets[tick & 7])};
    EXPECT_TRUE(song.Follows(0, 1, 15, script));
    EXPECT_EQ(song.voice(0).period, 856);
    EXPECT_TRUE(song.Follows(1, 1, 15, {}));
  }
}

TEST(PitchEffects, AutoSlideChangesThePeriodEveryTickAndWraps) {
  const struct {
    const char* name;
    Cell start;
    uint8_t slide;
    unsigned periods[3];
  } cases[] = {
      {"0xFE raises the pitch", {1, 1, 0, 0}, 0xFE, {854, 852, 850}},
      {"0x02 lowers it", {1, 1, 0, 0}, 0x02, {858, 860, 862}},
      {"from period 1, 0xFE wraps to 65535", {48, 1, 4, 56}, 0xFE, {65535, 65533, 65531}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b;
    b.AddStep(1, 2, 2, 2).SetSampled(1, Tone(40)).SetCell(1, 0, c.start).SetCell(1, 1, {0, 0, 8, c.slide});
    Song song(b);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(song.Follows(0, 13 + i, 13 + i, {{13 + i, {Freq(c.periods[i])}}}));
      EXPECT_EQ(song.voice(0).period, c.periods[i]) << "tick " << 13 + i;
    }
  }
}

TEST(PitchEffects, OneTickAppliesLfoVibratoArpeggioThenSlide) {
  // Command 15 without a note adds an arpeggio and leaves the running effect on.
  ModuleBuilder b;
  Synth lfo;
  lfo.lfoControl = 2;
  lfo.lfoTable = 1;
  lfo.lfoLength = 1;
  lfo.lfoSpeed = 1;
  b.AddStep(1, 2, 3, 3)
      .AddTable(SquareTable())
      .AddTable(ConstantTable(16))  // +16 on the period
      .SetSampled(1, Tone(40))
      .SetSynth(2, lfo)
      .SetCell(1, 0, {13, 1, 8, 0x02})
      .SetCell(1, 1, {0, 0, 15, 0x37})
      .SetCell(2, 0, {13, 2, 6, 1})
      .SetCell(2, 1, {0, 0, 15, 0x37});
  Song song(b);
  // Slide 2 from tick 7 leaves 440 at tick 12; the arpeggio then sets the table period first.
  EXPECT_TRUE(song.Follows(0, 13, 14, {{13, {Freq(286), Freq(288)}}, {14, {Freq(360), Freq(362)}}}));
  // Vibrato 1 at phases 5 and 6 (-64, -128) around the period the arpeggio left.
  EXPECT_TRUE(song.Follows(1, 13, 14,
                           {{13, {Freq(428 + 16), Freq(428 - 64), Freq(286)}},
                            {14, {Freq(286 + 16), Freq(286 - 128), Freq(360)}}}));
}

}  // namespace
