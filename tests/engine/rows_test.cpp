// SPDX-License-Identifier: MIT
// Row processing: the sixteen commands, transposes and command 10, notes and
// instruments, legato notes, note periods and the start of a synthetic note.
#include <gtest/gtest.h>

#include "engine_song.h"

using namespace kwtest;

namespace {

// One command on row 1 and what must follow from it. The test turns row1, effect and row2Tick into
// a Script for voice 0 and compares the remaining fields with the player and voice state right
// after tick 12. An empty effect means that no period may be sent between row 1 and row 2; a
// jumpStep of -1 means that no jump is pending.
struct CommandCase {
  uint8_t command, param;
  std::vector<std::string> row1;  // voice 0's calls on tick 12, where row 1 carries the command
  std::vector<unsigned> effect;   // the period sent on each of ticks 13 to 18, if any
  int row2Tick;
  short speed;
  int jumpStep;
  uint8_t fxType, adsrControl;
};

// Row 0 starts note 13, row 1 carries note 1 with the command, row 2 starts note 13 again.
TEST(Rows, EachCommandActsAtItsRowAndAfter) {
  // An ordinary start stops the voice, plays the instrument and then sends the frequency. Commands
  // 13 to 15 send the frequency alone, so the sound already playing carries on at the new pitch.
  const std::vector<std::string> plain = {"Stop", PlayCall(1, 856, 40), Freq(856)};
  const std::vector<std::string> legato = {Freq(856)};
  // Row 1 is note 1, period 856. Arpeggio 0x47 adds the low digit first: tick 13 plays note 8
  // (572), tick 14 note 5 (680), tick 15 the note itself. Vibrato 3 at tick 13 is in phase 5, so
  // it sends 856 - 64 / 3 = 835. Commands 4 and 5 move the period before Play, which therefore
  // already has the new rate. Command 2 shortens the row to 3 ticks and brings row 2 forward to
  // tick 15. Command 7 just stores the step: row 2 still plays at tick 18.
  const CommandCase cases[] = {
      {0, 0x47, plain, {572, 680, 856, 572, 680, 856}, 18, 6, -1, 0, 0},
      {1, 50, {"Stop", "Vol(50)", PlayCall(1, 856, 50), Freq(856)}, {}, 18, 6, -1, 0, 0},
      {2, 3, plain, {}, 15, 3, -1, 0, 0},
      {3, 0x55, plain, {}, 18, 6, -1, 0, 0},
      {4, 28, {"Stop", Freq(828), PlayCall(1, 828, 40), Freq(828)}, {}, 18, 6, -1, 0, 0},
      {5, 28, {"Stop", Freq(884), PlayCall(1, 884, 40), Freq(884)}, {}, 18, 6, -1, 0, 0},
      {6, 3, plain, {835, 814, 835, 856, 877, 898}, 18, 6, -1, 0, 0},
      {7, 2, plain, {}, 18, 6, 2, 0, 0},
      {8, 0xFE, plain, {854, 852, 850, 848, 846, 844}, 18, 6, -1, 0, 0},
      {9, 0x37, plain, {572, 720, 856, 572, 720, 856}, 18, 6, -1, 0, 0},
      {10, 0x11, plain, {}, 18, 6, -1, 0, 0},
      {11, 5, plain, {}, 18, 6, -1, 5, 0},
      {12, 0x55, plain, {}, 18, 6, -1, 0, 0},
      {13, 0, legato, {}, 18, 6, -1, 1, 1},
      {14, 0, legato, {}, 18, 6, -1, 0, 1},
      {15, 0x37, legato, {572, 720, 856, 572, 720, 856}, 18, 6, -1, 0, 0},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << int{c.command} << " parameter " << int{c.param});
    ModuleBuilder b;
    b.AddStep(1, 2, 2, 2)
        .AddStep(2, 2, 2, 2)
        .SetSampled(1, Tone(40))
        .SetCell(1, 0, {13, 1, 0, 0})
        .SetCell(1, 1, {1, 1, c.command, c.param})
        .SetCell(1, 2, {13, 1, 0, 0});
    Song song(b);
    Script script{{6, {"Stop", PlayCall(1, 428, 40), Freq(428)}}, {12, c.row1}};
    for (size_t i = 0; i < c.effect.size(); ++i) script[13 + static_cast<int>(i)] = {Freq(c.effect[i])};
    // Appended rather than assigned, because tick 18 is both the last effect tick of row 1 and the
    // start of row 2. The running effect sends its period first, then the new note starts.
    for (const std::string& call : {std::string("Stop"), PlayCall(1, 428, 40), Freq(428)})
      script[c.row2Tick].push_back(call);
    // Stops on the tick of row 1, since row 2 would overwrite the command and parameter read
    // below.
    song.RunTo(12);
    EXPECT_EQ(song.player().GetSpeed(), c.speed);
    EXPECT_EQ(song.player().GetJumpStep(), c.jumpStep);
    EXPECT_EQ(song.voice(0).fxType, c.fxType);
    EXPECT_EQ(song.voice(0).adsrControl, c.adsrControl);
    EXPECT_EQ(song.voice(0).command, c.command);
    EXPECT_EQ(song.voice(0).param, c.param);
    // Ends one tick after row 2 at speed 6, so an effect that outlived the new note would show up
    // as an unexpected call on tick 19.
    EXPECT_TRUE(song.Follows(0, 1, 19, script));
  }
}

// The two slides add up: 428 - 28 = 400 at tick 18, then 400 + 8 = 408 at tick 24. The single Freq
// on those rows, with no Stop or Play, shows that the sound is not restarted.
TEST(Rows, CommandsWithoutANoteActOnThePlayingVoice) {
  ModuleBuilder b;
  b.AddStep(1, 2, 2, 2)
      .SetSampled(1, Tone(40))
      .SetCell(1, 0, {13, 1, 0, 0})
      .SetCell(1, 1, {0, 0, 1, 80})  // stored as given; the voice plays it at 64
      .SetCell(1, 2, {0, 0, 4, 28})
      .SetCell(1, 3, {0, 0, 5, 8});
  Song song(b);
  EXPECT_TRUE(song.Follows(0, 7, 24, {{12, {"Vol(80)"}}, {18, {Freq(400)}}, {24, {Freq(408)}}}));
  EXPECT_EQ(song.voice(0).volume, 80);
  EXPECT_EQ(song.channel(0).GetVolume(), 64);
  EXPECT_EQ(song.voice(0).period, 408);
  EXPECT_EQ(song.voice(0).note, 13);
}

// In command 10 the high digit of the parameter protects the note from the transpose and the low
// digit protects the instrument. Untouched, note 10 and instrument 1 become 12 and 3. In the last
// case 0xF4 is -12, so note 10 becomes -2, stored as 254, and its period 1016 is twice the 508 of
// note 10, an octave lower.
TEST(Rows, TransposesAndCommand10) {
  const struct {
    const char* name;
    uint8_t command, param, transpose, soundTranspose;
    uint8_t note, instrument;
    unsigned period;
  } cases[] = {
      {"both transposed", 0, 0, 2, 2, 12, 3, 452},
      {"0x10 keeps the note", 10, 0x10, 2, 2, 10, 3, 508},
      {"0x01 keeps the instrument", 10, 0x01, 2, 2, 12, 1, 452},
      {"0x11 keeps both", 10, 0x11, 2, 2, 10, 1, 508},
      {"0x00 keeps neither", 10, 0x00, 2, 2, 12, 3, 452},
      {"a negative transpose reads the note as signed", 0, 0, 0xF4, 0, 254, 1, 1016},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Step step;
    step.pattern = {1, 2, 2, 2};
    step.transpose[0] = c.transpose;
    step.soundTranspose[0] = c.soundTranspose;
    ModuleBuilder b;
    b.AddStep(step).SetSampled(1, Tone(10)).SetSampled(3, Tone(30)).SetCell(1, 0, {10, 1, c.command, c.param});
    Song song(b);
    // The instruments have volumes of ten times their number, so the volume in the Play call
    // confirms which one was really used.
    EXPECT_TRUE(song.Follows(0, 6, 6, {{6, {"Stop", PlayCall(c.instrument, c.period, c.instrument * 10), Freq(c.period)}}}));
    EXPECT_EQ(song.voice(0).note, c.note);
    EXPECT_EQ(song.voice(0).instrument, c.instrument);
    EXPECT_EQ(song.voice(0).period, c.period);
  }
}

// Row 0 gives 18 - 5 = 13 and plays. Row 1 gives 5 - 5 = 0, which counts as an empty note even
// though the cell names an instrument: tick 12 must be silent and the first note must go on
// sounding.
TEST(Rows, NoteTransposedToZeroIsNoNote) {
  Step step;
  step.pattern = {1, 2, 2, 2};
  step.transpose[0] = 251;  // -5
  ModuleBuilder b;
  b.AddStep(step).SetSampled(1, Tone(40)).SetCell(1, 0, {18, 1, 0, 0}).SetCell(1, 1, {5, 1, 0, 0});
  Song song(b);
  EXPECT_TRUE(song.Follows(0, 1, 13, {{6, {"Stop", PlayCall(1, 428, 40), Freq(428)}}}));
  EXPECT_EQ(song.voice(0).note, 13);
  EXPECT_TRUE(song.channel(0).IsActive());
}

TEST(Rows, NotesAndInstrumentsPair) {
  ModuleBuilder b;
  b.AddStep(1, 2, 3, 4)
      .SetSampled(1, Tone(40))
      .SetSampled(3, Tone(30))
      // voice 0: a note without an instrument plays the last one again, at its volume
      .SetCell(1, 0, {13, 3, 0, 0})
      .SetCell(1, 1, {1, 0, 0, 0})
      // voice 1: with no instrument ever, the note stops the voice and starts nothing
      .SetCell(2, 1, {1, 0, 0, 0})
      // voice 2: an instrument without a note changes nothing
      .SetCell(3, 0, {13, 1, 0, 0})
      .SetCell(3, 1, {0, 3, 0, 0});
  Song song(b);
  EXPECT_TRUE(song.Follows(0, 12, 12, {{12, {"Stop", PlayCall(3, 856, 30), Freq(856)}}}));
  // The refused Play does not end the note start: the frequency is still sent and the note is
  // still stored.
  EXPECT_TRUE(song.Follows(1, 1, 12, {{12, {"Stop", "Play(0,4096,0) refused", Freq(856)}}}));
  EXPECT_FALSE(song.channel(1).IsActive());
  EXPECT_EQ(song.voice(1).note, 1);
  // The cell names instrument 3, with volume 30, so finding instrument 1 and volume 40 below
  // proves that neither was taken from it.
  EXPECT_TRUE(song.Follows(2, 7, 13, {}));
  EXPECT_EQ(song.voice(2).instrument, 1);
  EXPECT_EQ(song.voice(2).volume, 40);
}

// Notes are signed and note 1 is entry 36 of the period table, so note n reads entry n + 35. Note
// -35 is entry 0 (6848) and note 48 is entry 83 (57). Note 49 reaches the zeros behind the
// octaves, and -36 would fall before the table; both must give period 0.
TEST(Rows, NotePeriodsAndNotesWithoutPitch) {
  const struct {
    uint8_t note;
    unsigned period;
  } cases[] = {
      {1, 856}, {48, 57}, {0xFF, 960},  {0xDD, 6848},  // -1 and -35
      {49, 0},  {127, 0}, {0xDC, 0},    {0x80, 0},     // past the table either side
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "note " << int{c.note});
    ModuleBuilder b;
    b.AddStep(1, 2, 2, 2).SetSampled(1, Tone(40)).SetCell(1, 0, {c.note, 1, 0, 0});
    Song song(b);
    // Without a pitch the voice is still stopped and Play is still issued, with rate 0.
    std::vector<std::string> start = {"Stop", PlayCall(1, c.period, 40)};
    if (c.period != 0) start.push_back(Freq(c.period));  // no pitch: no frequency is sent
    EXPECT_TRUE(song.Follows(0, 1, 12, {{6, start}}));
    EXPECT_EQ(song.voice(0).period, c.period);
  }
}

TEST(Rows, Command15KeepsOrClearsTheRunningEffect) {
  ModuleBuilder b;
  b.AddStep(1, 2, 2, 2)
      .SetSampled(1, Tone(40))
      .SetSampled(3, Tone(30))
      .SetCell(1, 0, {13, 1, 6, 3})
      .SetCell(1, 1, {0, 0, 15, 0x37})    // vibrato stays, arpeggio joins
      .SetCell(1, 2, {1, 3, 15, 0x37});   // the note clears the vibrato
  // On ticks 19 and 20 a single Freq is expected. A vibrato still running would send its own ahead
  // of the arpeggio's.
  Song song(b);
  // Tick 13, phase 5: vibrato -21 around 428, then the arpeggio's note 20.
  EXPECT_TRUE(song.Follows(0, 13, 13, {{13, {Freq(428 - 21), Freq(286)}}}));
  // Tick 18, phase 2: vibrato +42 around the period the arpeggio left (note 16),
  // then row 2: no restart; the new instrument and volume are only stored.
  EXPECT_TRUE(song.Follows(0, 18, 20, {{18, {Freq(360 + 42), Freq(428), Freq(856)}},
                                       {19, {Freq(572)}}, {20, {Freq(720)}}}));
  EXPECT_EQ(song.voice(0).instrument, 3);
  EXPECT_EQ(song.voice(0).volume, 30);
  EXPECT_EQ(song.channel(0).GetVolume(), 40);
}

// An ADSR of 255, 192, 128, 64 (volumes 63, 48, 32, 16) stepping every tick
// from tick 7; row 1 (tick 12) plays note 20 legato.
TEST(Rows, LegatoNotesKeepTheSoundAndRestartTheAdsr) {
  // Control 2 repeats the table, so tick 17 is back at Vol(63). Commands 13 and 14 leave it at 2
  // but turn control 0 into 1, which runs through once: the last case is silent after tick 16.
  // Under command 15 the sequence goes on from the Vol(48) of tick 12 to Vol(32).
  const struct {
    const char* name;
    uint8_t adsrControl, command;
    int last;
    Script script;
  } cases[] = {
      {"13 restarts the ADSR and toggles FX type 0 to 1",
       2,
       13,
       17,
       {{13, {"Vol(63)", "Update(0,32)"}}, {14, {"Vol(48)"}}, {15, {"Vol(32)"}}, {16, {"Vol(16)"}}, {17, {"Vol(63)"}}}},
      {"14 restarts the ADSR",
       2,
       14,
       17,
       {{13, {"Vol(63)"}}, {14, {"Vol(48)"}}, {15, {"Vol(32)"}}, {16, {"Vol(16)"}}, {17, {"Vol(63)"}}}},
      {"15 leaves the ADSR running",
       2,
       15,
       17,
       {{13, {"Vol(32)"}}, {14, {"Vol(16)"}}, {15, {"Vol(63)"}}, {16, {"Vol(48)"}}, {17, {"Vol(32)"}}}},
      {"14 runs an ADSR that was off once", 0, 14, 24, {{13, {"Vol(63)"}}, {14, {"Vol(48)"}}, {15, {"Vol(32)"}}, {16, {"Vol(16)"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Synth synth;
    synth.adsrControl = c.adsrControl;
    synth.adsrTable = 1;
    synth.adsrLength = 4;
    synth.adsrSpeed = 1;
    Table adsr = ConstantTable(0);
    // Table bytes are signed and the ADSR adds 128, so 127 stands for 255 and -64 for 64. With the
    // synth's volume of 64 the first gives 64 * 255 >> 8 = 63.
    adsr[0] = 127, adsr[1] = 64, adsr[2] = 0, adsr[3] = -64;
    ModuleBuilder b;
    b.AddStep(1, 2, 2, 2)
        .AddTable(SquareTable())
        .AddTable(adsr)
        .SetSynth(1, synth)
        .SetCell(1, 0, {13, 1, 0, 0})
        .SetCell(1, 1, {20, 0, c.command, 0});
    Song song(b);
    Script script = c.script;
    if (c.adsrControl != 0) {
      const char* before[] = {"Vol(63)", "Vol(48)", "Vol(32)", "Vol(16)", "Vol(63)", "Vol(48)"};
      for (int tick = 7; tick <= 12; ++tick) script[tick] = {before[tick - 7]};
    }
    // Added after the volume because tick 12 steps the ADSR before it processes the row. With the
    // ADSR off, this creates the entry for the tick.
    script[12].push_back(Freq(286));
    EXPECT_TRUE(song.Follows(0, 7, c.last, script));
    EXPECT_EQ(song.voice(0).note, 20);
    EXPECT_EQ(song.voice(0).period, 286);
    EXPECT_TRUE(song.channel(0).IsActive());
  }
}

TEST(Rows, Command11YieldsToTheInstrumentOnASynthStart) {
  Synth synth;
  synth.fxType = 0;
  ModuleBuilder b;
  b.AddStep(1, 2, 3, 3)
      .AddTable(SquareTable())
      .SetSynth(1, synth)
      .SetSampled(2, Tone(40))
      .SetCell(1, 0, {13, 1, 11, 3})
      .SetCell(1, 1, {0, 0, 11, 3})
      .SetCell(2, 0, {13, 2, 11, 3});
  // The FX type is read after each row, since row 1 writes voice 0's again.
  Song song(b);
  song.RunTo(6);
  EXPECT_EQ(song.voice(0).fxType, 0) << "the synthetic start sets the instrument's FX type";
  EXPECT_EQ(song.voice(1).fxType, 3) << "a sampled start keeps it";
  song.RunTo(12);
  EXPECT_EQ(song.voice(0).fxType, 3) << "without a note it stays";
}

// A synthetic start: wave copy, Update with the module's wave before Play,
// delay + 1 countdowns, the controls, and the ADSR's first value on the volume.
TEST(Rows, SyntheticNoteStart) {
  // The first ADSR value comes from a table of zeros, which reads as 128 and halves the volume: 64
  // becomes 32, and the 40 set by command 1 becomes 20. That command sends its own Vol(40) before
  // the wave is updated.
  const struct {
    const char* name;
    uint8_t adsrControl;
    Cell cell;
    std::vector<std::string> calls;
  } cases[] = {
      {"ADSR on: volume × 128 >> 8", 1, {13, 1, 0, 0}, {"Stop", "Update(0,32)", PlayCall(1, 428, 32), Freq(428)}},
      {"ADSR off: the volume itself", 0, {13, 1, 0, 0}, {"Stop", "Update(0,32)", PlayCall(1, 428, 64), Freq(428)}},
      {"command 1 sets the volume the ADSR scales",
       1,
       {13, 1, 1, 40},
       {"Stop", "Vol(40)", "Update(0,32)", PlayCall(1, 428, 20), Freq(428)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Synth synth;
    synth.waveTable = 1;
    synth.waveWords = 32;  // a 64-byte wave: only its first 32 bytes are copied
    synth.adsrControl = c.adsrControl;
    synth.adsrTable = 2;
    synth.adsrLength = 2;
    synth.adsrSpeed = 7;
    // The controls all differ, so one copied into the wrong field would be noticed.
    synth.lfoControl = 2, synth.egControl = 3, synth.fxType = 4, synth.modControl = 5;
    synth.egDelay = 2, synth.lfoDelay = 4, synth.fxDelay = 254, synth.modDelay = 255;
    // Tables are numbered from 0 in the order they are added: the ramp is the wave, table 1, and
    // the zeros are the ADSR, table 2.
    ModuleBuilder b;
    b.AddStep(1, 2, 2, 2)
        .AddTable(SquareTable())
        .AddTable(RampTable(-100, 3))
        .AddTable(ConstantTable(0))
        .SetSynth(1, synth)
        .SetCell(1, 0, c.cell);
    Song song(b);
    // Stops on the starting tick, before later ticks can count the delays down.
    EXPECT_TRUE(song.Follows(0, 1, 6, {{6, c.calls}}));
    const VoiceState& v = song.voice(0);
    EXPECT_EQ(v.egCount, 3);
    EXPECT_EQ(v.lfoCount, 5);
    EXPECT_EQ(v.fxCount, 255);
    EXPECT_EQ(v.modCount, 0);  // delay 255 wraps
    EXPECT_EQ(v.adsrCount, 7);
    EXPECT_EQ(v.adsrControl, c.adsrControl);
    EXPECT_EQ(v.lfoControl, 2);
    EXPECT_EQ(v.egControl, 3);
    EXPECT_EQ(v.fxType, 4);
    EXPECT_EQ(v.modControl, 5);
    // The wave is stored unsigned, with 128 added to the signed table byte: byte 0 is -100 + 128 =
    // 28 and byte 31 is -7 + 128 = 121.
    for (int i = 0; i < 32; ++i)
      ASSERT_EQ(song.player().GetSynthWave(0)[i], static_cast<uint8_t>(-100 + 3 * i + 128)) << "byte " << i;
  }
}

TEST(Rows, NewNoteRestartsTheGroupsAndTheWave) {
  Synth synth;
  synth.modControl = 2, synth.modTable = 1, synth.modLength = 3, synth.modSpeed = 1;
  synth.adsrControl = 2, synth.adsrTable = 1, synth.adsrLength = 3, synth.adsrSpeed = 1;
  ModuleBuilder b;
  b.AddStep(1, 2, 2, 2)
      .AddTable(SquareTable())
      .AddTable(RampTable(1, 1))
      .SetSynth(1, synth)
      .SetCell(1, 0, {13, 1, 0, 0})
      .SetCell(1, 1, {13, 1, 0, 0});
  Song song(b);
  song.RunTo(11);
  // The modulation must have changed byte 31 by now. Without this check the comparison after tick
  // 12 would also pass if the second note never copied the wave again.
  EXPECT_NE(song.player().GetSynthWave(0)[31], 128 - 100);
  song.RunTo(12);
  const VoiceState& v = song.voice(0);
  EXPECT_EQ(v.adsrPos, 0);
  EXPECT_EQ(v.modPos, 0);
  EXPECT_EQ(v.adsrCount, 1);
  EXPECT_EQ(v.modCount, 1);
  EXPECT_EQ(song.player().GetSynthWave(0)[31], 128 - 100);
}

}  // namespace
