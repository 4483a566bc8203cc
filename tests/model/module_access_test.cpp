// SPDX-License-Identifier: MIT
// The accessors: the addresses they read, the output orders of the instrument
// queries, and the numbers and kinds they refuse.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kwplay/module.h"
#include "module_builder.h"

using namespace kwtest;

// Builds small modules in memory, loads each through Init, and checks that the accessors return
// the values put in. Expected offsets follow one layout: a 512-byte head, 16 bytes per step, 48
// bytes per pattern, 64 bytes per synth table, then sample data. Each test keeps its HeapImage
// alive beside the Module, because the query calls hand back pointers into that buffer. ASSERT on
// Init ends a test before any accessor runs on a module that did not load. The last tests cover
// refused instrument numbers, the wrong kind of instrument, and lengths that overflow sixteen
// bits.
TEST(ModuleAccess, StepListEntriesAreReadByStepAndVoice) {
  ModuleBuilder b;
  for (int s = 0; s < 3; ++s) {
    Step step;
    for (int v = 0; v < 4; ++v) {
      step.pattern[v] = static_cast<uint16_t>(1 + 4 * s + v);
      step.soundTranspose[v] = static_cast<uint8_t>(0x20 + 4 * s + v);
      // These values run from 0xF0 down to 0xE5, so the high bit is set in each one and a getter
      // that sign-extended the byte would return a negative number and fail.
      step.transpose[v] = static_cast<uint8_t>(0xF0 - 4 * s - v);
    }
    b.AddStep(step);
  }
  HeapImage image(b.Build());
  Module m(image.data(), image.size());
  ASSERT_EQ(m.Init(), LoadResult::kLoaded);
  for (unsigned short s = 0; s < 3; ++s) {
    for (unsigned short v = 0; v < 4; ++v) {
      SCOPED_TRACE(testing::Message() << "step " << s << " voice " << v);
      EXPECT_EQ(m.GetPattern(s, v), 1 + 4 * s + v);
      EXPECT_EQ(m.GetST(s, v), 0x20 + 4 * s + v);
      EXPECT_EQ(m.GetTR(s, v), 0xF0 - 4 * s - v);
    }
  }
  // Step 2, voice 3 is the word 44 bytes into the step list.
  EXPECT_EQ(image.data()[512 + 44] << 8 | image.data()[512 + 45], m.GetPattern(2, 3));
}

TEST(ModuleAccess, PatternCellsAreReadByPatternAndRow) {
  ModuleBuilder b;
  // Voice 2 of the first step names pattern 3, the highest one used. Three steps make the step
  // list 48 bytes, the size of one pattern, which the pattern 0 check below relies on.
  b.AddStep(1, 2, 3, 1).AddStep(1, 1, 1, 1).AddStep(1, 1, 1, 1);
  auto cellOf = [](int p, int r) {
    // The note 16 * p + r differs for every pattern and row, so reading a neighbouring cell shows
    // up. Instrument and command are masked to four bits because they share one byte.
    return Cell{static_cast<uint8_t>(16 * p + r), static_cast<uint8_t>((p + r) & 15),
                static_cast<uint8_t>((p * 5 + r) & 15), static_cast<uint8_t>(0xA0 + r + p)};
  };
  for (int p = 1; p <= 3; ++p)
    for (int r = 0; r < 16; ++r) b.SetCell(static_cast<uint16_t>(p), r, cellOf(p, r));
  // Replaces the formula's cell, which would have had instrument 9 and command 1. Instrument 3
  // goes in the high nibble and command 10 in the low one, so swapped nibbles would fail.
  b.SetCell(2, 7, {1, 3, 10, 0});  // second byte 0x3A
  HeapImage image(b.Build());
  Module m(image.data(), image.size());
  ASSERT_EQ(m.Init(), LoadResult::kLoaded);
  for (unsigned short p = 1; p <= 3; ++p) {
    for (unsigned short r = 0; r < 16; ++r) {
      if (p == 2 && r == 7) continue;
      SCOPED_TRACE(testing::Message() << "pattern " << p << " row " << r);
      Cell c = cellOf(p, r);
      EXPECT_EQ(m.GetNote(p, r), c.note);
      EXPECT_EQ(m.GetInstrument(p, r), c.instrument);
      EXPECT_EQ(m.GetFX(p, r), c.command);
      EXPECT_EQ(m.GetFXByte(p, r), c.param);
    }
  }
  EXPECT_EQ(m.GetInstrument(2, 7), 3);
  EXPECT_EQ(m.GetFX(2, 7), 10);
  // Pattern 3, row 15 is the byte 141 bytes into the pattern region; pattern 0
  // addresses the 48 bytes before pattern 1 (here the whole step list).
  const unsigned char* patterns = image.data() + 512 + 3 * 16;
  // Pattern 3 starts 2 * 48 = 96 bytes in, and row 15 adds 15 * 3 = 45.
  EXPECT_EQ(m.GetNote(3, 15), patterns[141]);
  for (unsigned short r = 0; r < 16; ++r) {
    // Numbers count from 1, so pattern 0 gives an offset of (0 - 1) * 48. Row 0 then lands on the
    // first byte of the step list and row 15 three bytes before pattern 1.
    EXPECT_EQ(m.GetNote(0, r), patterns[3 * r - 48]);
    EXPECT_EQ(m.GetFXByte(0, r), patterns[3 * r - 46]);
  }
}

TEST(ModuleAccess, TableValuesRunOnIntoTheFollowingTablesAndSamples) {
  Table second = RampTable(0, 1);
  // A value the reads below can recognise: table values come back shifted by 128, so 0x7F reads as
  // 0xFF.
  second[6] = 0x7F;
  HeapImage image(ModuleBuilder()
                      .AddStep(1, 1, 1, 1)
                      .AddTable(ConstantTable(0))
                      .AddTable(ConstantTable(-1))
                      .AddTable(second)
                      .SetSampled(1, {"after", {0x33, 0x44}})
                      .Build());
  Module m(image.data(), image.size());
  ASSERT_EQ(m.Init(), LoadResult::kLoaded);
  // The shift wraps in eight bits: 0x00 gives 128, while 0xFF gives 255 + 128 - 256 = 127.
  EXPECT_EQ(m.GetTableValue(0, 0), 128);   // stored 0x00
  EXPECT_EQ(m.GetTableValue(1, 63), 127);  // stored 0xFF
  // The position is not limited to 63: 1 * 64 + 70 = 134, which is 2 * 64 + 6.
  EXPECT_EQ(m.GetTableValue(1, 70), 0xFF);  // byte 6 of table 2
  // Three tables take 192 bytes, so offset 2 * 64 + 64 is sample byte 0x33, and 0x33 + 0x80 =
  // 0xB3. Offset 193 is the 0x44 after it.
  EXPECT_EQ(m.GetTableValue(2, 64), 0xB3);  // the first sample byte
  EXPECT_EQ(m.GetTableValue(0, 193), 0xC4);
  // Outside the image: the zero line.
  EXPECT_EQ(m.GetTableValue(0, 194), 128);
  // The largest arguments reach 255 * 64 + 65535 = 81855, far past the image, and must still give
  // the value of a stored zero.
  EXPECT_EQ(m.GetTableValue(255, 65535), 128);
}

namespace {

// From adsrControl to modLength no value repeats, so an accessor that mixes up two of these fields
// fails. The two bytes of each length differ as well, which exposes a wrong byte order.
Synth DistinctSynth() {
  Synth s;
  s.waveTable = 1, s.waveWords = 12;
  s.adsrControl = 1, s.adsrTable = 2, s.adsrLength = 0x0304, s.adsrSpeed = 5;
  s.lfoControl = 6, s.lfoTable = 7, s.lfoDepth = 8, s.lfoLength = 0x090A, s.lfoDelay = 11, s.lfoSpeed = 12;
  s.egControl = 13, s.egTable = 14, s.egLength = 0x0F10, s.egDelay = 17, s.egSpeed = 18;
  s.fxType = 19, s.fxSpeed = 20, s.fxDelay = 21;
  s.modControl = 22, s.modTable = 23, s.modSpeed = 24, s.modDelay = 25, s.modLength = 0x1A1B;
  s.volume = 40;
  return s;
}

// Instrument 1 sampled, 2 synthetic.
std::vector<uint8_t> QueryModule() {
  // Only tables 0 and 1 exist, though the synth also names tables 2, 7, 14 and 23; the tests
  // expect Init to load it all the same.
  return ModuleBuilder()
      .AddStep(1, 1, 1, 1)
      .SetSampled(1, {"ABCDEFGHIJKLMNOPQRSTUVWX", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3, 2, 0x0140})
      .SetSynth(2, DistinctSynth())
      .AddTable(ConstantTable(0))
      .AddTable(ConstantTable(0))
      .Build();
}

}  // namespace

TEST(ModuleAccess, InstrumentQueriesDeliverTheirOutputsInOrder) {
  HeapImage image(QueryModule());
  Module m(image.data(), image.size());
  ASSERT_EQ(m.Init(), LoadResult::kLoaded);
  unsigned char a, b, c, d, e;
  unsigned short l;
  ASSERT_EQ(m.GetSynthADSRData(2, a, l, b), 1);
  EXPECT_EQ((std::vector<int>{a, l, b}), (std::vector<int>{2, 0x0304, 5}));
  ASSERT_EQ(m.GetSynthLFOData(2, a, l, b, c), 1);  // depth after speed
  EXPECT_EQ((std::vector<int>{a, l, b, c}), (std::vector<int>{7, 0x090A, 12, 8}));
  ASSERT_EQ(m.GetSynthEGData(2, a, l, b), 1);
  EXPECT_EQ((std::vector<int>{a, l, b}), (std::vector<int>{14, 0x0F10, 18}));
  ASSERT_EQ(m.GetSynthFXData(2, a, b), 1);  // the wave table, then the FX speed
  EXPECT_EQ((std::vector<int>{a, b}), (std::vector<int>{1, 20}));
  ASSERT_EQ(m.GetSynthMODData(2, a, l, b), 1);
  EXPECT_EQ((std::vector<int>{a, l, b}), (std::vector<int>{23, 0x1A1B, 24}));
  ASSERT_EQ(m.GetSynthControls(2, a, b, c, d, e), 1);  // ADSR, LFO, EG, FX, MOD
  EXPECT_EQ((std::vector<int>{a, b, c, d, e}), (std::vector<int>{1, 6, 13, 19, 22}));
  // EG comes before LFO here, the reverse of GetSynthControls, so 17 (egDelay) precedes 11
  // (lfoDelay).
  ASSERT_EQ(m.GetSynthDelays(2, a, b, c, d), 1);  // EG, LFO, FX, MOD
  EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{17, 11, 21, 25}));

  unsigned short waveLength;
  unsigned char* wave;
  ASSERT_EQ(m.GetSynthInstrument(2, waveLength, wave), 1);
  // The length is stored in words and delivered in bytes: 12 * 2 = 24.
  EXPECT_EQ(waveLength, 24);
  // Head, one step, one pattern and table 0 come first, so the pointer is the start of table 1,
  // the synth's waveTable.
  EXPECT_EQ(wave - image.data(), 512 + 16 + 48 + 64);

  unsigned short length, repeatStart, repeatLength, volume;
  unsigned char* data;
  ASSERT_EQ(m.GetSampledInstrument(1, length, repeatStart, repeatLength, volume, data), 1);
  // Only the lengths are doubled: the repeat length goes from 2 words to 4 bytes, while the repeat
  // start stays 3. The volume arrives as the full word.
  EXPECT_EQ((std::vector<int>{length, repeatStart, repeatLength, volume}),
            (std::vector<int>{10, 3, 4, 0x0140}));
  EXPECT_EQ(data - image.data(), 512 + 16 + 48 + 128);
  char* name;
  ASSERT_EQ(m.GetSampledInstrument(1, name, length, repeatStart, repeatLength, volume), 1);
  // The name fills all 24 characters, so it is copied by length instead of relying on a
  // terminator.
  EXPECT_EQ(std::string(name, 24), "ABCDEFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ((std::vector<int>{length, repeatStart, repeatLength, volume}),
            (std::vector<int>{10, 3, 4, 0x0140}));

  EXPECT_EQ(m.IsSynthInstrument(1), 0);
  EXPECT_EQ(m.IsSynthInstrument(2), 1);
  EXPECT_EQ(m.GetInstrumentVolume(1), 64);  // only the low byte of 0x0140
  EXPECT_EQ(m.GetInstrumentVolume(2), 40);
}

TEST(ModuleAccess, InstrumentQueriesRefuseBadNumbersAndTheWrongKind) {
  HeapImage image(QueryModule());
  Module m(image.data(), image.size());
  ASSERT_EQ(m.Init(), LoadResult::kLoaded);
  constexpr unsigned char kB = 0xA5;
  constexpr unsigned short kW = 0xA5A5;
  // Each query with its outputs preset; `untouched` says they stayed as set.
  struct Outcome { int result; bool untouched; };
  struct Query { const char* name; bool synth; std::function<Outcome(short)> call; };
  const Query queries[] = {
      {"GetSampledInstrument (name)", false, [&](short n) {
         // Any address that a successful call cannot deliver will do as a preset; the module
         // object lies outside the image.
         char* name = reinterpret_cast<char*>(&m);
         unsigned short a = kW, b = kW, c = kW, d = kW;
         int r = m.GetSampledInstrument(n, name, a, b, c, d);
         return Outcome{r, name == reinterpret_cast<char*>(&m) && a == kW && b == kW && c == kW && d == kW};
       }},
      {"GetSampledInstrument (data)", false, [&](short n) {
         // The image start is a usable preset because sample data lies behind the head, so a
         // successful call must move the pointer.
         unsigned char* data = image.data();
         unsigned short a = kW, b = kW, c = kW, d = kW;
         int r = m.GetSampledInstrument(n, a, b, c, d, data);
         return Outcome{r, data == image.data() && a == kW && b == kW && c == kW && d == kW};
       }},
      {"GetSynthInstrument", true, [&](short n) {
         unsigned char* data = image.data();
         unsigned short a = kW;
         int r = m.GetSynthInstrument(n, a, data);
         return Outcome{r, data == image.data() && a == kW};
       }},
      {"GetSynthADSRData", true, [&](short n) {
         unsigned char a = kB, c = kB;
         unsigned short b = kW;
         int r = m.GetSynthADSRData(n, a, b, c);
         return Outcome{r, a == kB && b == kW && c == kB};
       }},
      {"GetSynthLFOData", true, [&](short n) {
         unsigned char a = kB, c = kB, d = kB;
         unsigned short b = kW;
         int r = m.GetSynthLFOData(n, a, b, c, d);
         return Outcome{r, a == kB && b == kW && c == kB && d == kB};
       }},
      {"GetSynthEGData", true, [&](short n) {
         unsigned char a = kB, c = kB;
         unsigned short b = kW;
         int r = m.GetSynthEGData(n, a, b, c);
         return Outcome{r, a == kB && b == kW && c == kB};
       }},
      {"GetSynthFXData", true, [&](short n) {
         unsigned char a = kB, b = kB;
         int r = m.GetSynthFXData(n, a, b);
         return Outcome{r, a == kB && b == kB};
       }},
      {"GetSynthMODData", true, [&](short n) {
         unsigned char a = kB, c = kB;
         unsigned short b = kW;
         int r = m.GetSynthMODData(n, a, b, c);
         return Outcome{r, a == kB && b == kW && c == kB};
       }},
      {"GetSynthControls", true, [&](short n) {
         unsigned char a = kB, b = kB, c = kB, d = kB, e = kB;
         int r = m.GetSynthControls(n, a, b, c, d, e);
         return Outcome{r, a == kB && b == kB && c == kB && d == kB && e == kB};
       }},
      {"GetSynthDelays", true, [&](short n) {
         unsigned char a = kB, b = kB, c = kB, d = kB;
         int r = m.GetSynthDelays(n, a, b, c, d);
         return Outcome{r, a == kB && b == kB && c == kB && d == kB};
       }},
  };
  for (const Query& q : queries) {
    SCOPED_TRACE(q.name);
    const short wrongKind = q.synth ? 1 : 2;
    // Valid numbers are 1 to 15, so 0 and 16 are the nearest misses. The extremes of short catch
    // an offset computed before the range check, and the last entry is a valid number of the other
    // kind.
    for (short n : {short{0}, short{16}, short{-1}, short{-32768}, short{32767}, wrongKind}) {
      SCOPED_TRACE(n);
      Outcome o = q.call(n);
      EXPECT_EQ(o.result, 0);
      EXPECT_TRUE(o.untouched);
    }
    // The same call with a matching instrument must change its outputs, which proves that the
    // presets can reveal a write.
    Outcome o = q.call(q.synth ? 2 : 1);
    EXPECT_EQ(o.result, 1);
    EXPECT_FALSE(o.untouched);
  }
  // These two return their value directly and have no separate failure result, so a bad number
  // reads as not synthetic and as volume 0.
  for (short n : {0, 16, -1}) {
    EXPECT_EQ(m.IsSynthInstrument(n), 0);
    EXPECT_EQ(m.GetInstrumentVolume(n), 0);
  }
}

TEST(ModuleAccess, StoredLengthsAreDoubledInSixteenBits) {
  // Doubling 0x8002 gives 0x10004, which keeps 4 in sixteen bits and matches the four data bytes.
  // The repeat length 0x8001 becomes 2 in the same way.
  Sampled big{"wraps", {1, 2, 3, 4}, 0, 0x8001, 64, 0x8002};  // 0x8002 words: 4 bytes
  Synth wave;
  // 0x8010 * 2 = 0x10020, and the low sixteen bits are 0x20.
  wave.waveWords = 0x8010;  // 32 bytes
  HeapImage image(ModuleBuilder().AddStep(1, 1, 1, 1).AddTable(ConstantTable(0)).SetSampled(1, big).SetSynth(2, wave).Build());
  Module m(image.data(), image.size());
  ASSERT_EQ(m.Init(), LoadResult::kLoaded);
  unsigned short length, repeatStart, repeatLength, volume;
  unsigned char* data;
  char* name;
  ASSERT_EQ(m.GetSampledInstrument(1, name, length, repeatStart, repeatLength, volume), 1);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(repeatLength, 2);
  // The overload that returns the data pointer is checked as well, so both must wrap alike.
  ASSERT_EQ(m.GetSampledInstrument(1, length, repeatStart, repeatLength, volume, data), 1);
  EXPECT_EQ(length, 4);
  unsigned short waveLength;
  ASSERT_EQ(m.GetSynthInstrument(2, waveLength, data), 1);
  EXPECT_EQ(waveLength, 32);
}
