// SPDX-License-Identifier: MIT
// Loading: the three versions and their conversion bytes, refused tags, and
// where the regions and the instruments' data lie.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kwplay/module.h"
#include "module_builder.h"

using namespace kwtest;

namespace {

// Instrument 1 sampled, instrument 2 synthetic, one synth table (none in ZMQV).
// The synthetic fields the old version lacks carry its conversion defaults.
std::vector<uint8_t> TwoInstruments(Version version) {
  // The lengths have different high and low bytes, and most other set fields differ from each
  // other, so a swapped byte or shifted field shows up: 0x0203 read backwards would be 0x0302.
  // Table numbers stay 0 because one table at most is stored.
  Synth synth;
  synth.waveWords = 8;
  synth.adsrControl = 2, synth.adsrTable = 0, synth.adsrLength = 0x0203, synth.adsrSpeed = 4;
  synth.lfoControl = 1, synth.lfoTable = 0, synth.lfoDepth = 5, synth.lfoLength = 0x0607;
  synth.lfoDelay = 8, synth.lfoSpeed = 9;
  synth.egControl = 3, synth.egTable = 0, synth.egLength = 0x0A0B, synth.egDelay = 12, synth.egSpeed = 13;
  synth.fxType = 0, synth.fxSpeed = 1, synth.fxDelay = 0;
  synth.modControl = 0, synth.modTable = 0, synth.modSpeed = 1, synth.modDelay = 0, synth.modLength = 0;
  synth.volume = 40;
  return ModuleBuilder(version)
      .Name("three versions")
      .AddStep(1, 1, 1, 1)
      .SetSampled(1, {"lead", {0x00, 0x7F, -128, -1}, 0, 0, 0x0140})
      .SetSynth(2, synth)
      .AddTable(RampTable(0, 1))
      .Build();
}

// The tag has no terminating zero and is compared as four raw bytes. Its last byte is the synth
// table count.
struct VersionCase {
  const char* name;
  Version version;
  const char tag[4];  // bytes 26 to 29 after Init
  unsigned short tables;
};

// Each version ends up tagged V.3. The fourth letter of ZMQV sits in the count byte, so conversion
// has to put 0 there, or 'V' would be read as 86 tables.
const VersionCase kVersions[] = {
    {"V.3", Version::kV3, {'V', '.', '3', 1}, 1},
    {"V.2", Version::kV2, {'V', '.', '3', 1}, 1},
    {"ZMQV", Version::kZmqv, {'V', '.', '3', 0}, 0},
};

}  // namespace

TEST(ModuleVersions, EachVersionLoadsAsTheCurrentOne) {
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(c.name);
    HeapImage image(TwoInstruments(c.version));
    Module m(image.data(), image.size());
    ASSERT_EQ(m.Init(), LoadResult::kLoaded);
    // Conversion happens in place, so the new tag shows in the image itself.
    EXPECT_EQ(0, std::memcmp(image.data() + 26, c.tag, 4));
    EXPECT_EQ(m.GetNumSynthTables(), c.tables);
    EXPECT_EQ(m.GetNumSteps(), 1);
    EXPECT_STREQ(m.GetSongName(), "three versions");

    // Sample bytes: the file's signed values become offset binary.
    unsigned short length, repeatStart, repeatLength, volume;
    unsigned char* data = nullptr;
    ASSERT_EQ(m.GetSampledInstrument(1, length, repeatStart, repeatLength, volume, data), 1);
    // Flipping the top bit maps 0x00 to 0x80, 0x7F to 0xFF, -128 to 0x00 and -1 to 0x7F.
    EXPECT_EQ((std::vector<int>{data[0], data[1], data[2], data[3]}), (std::vector<int>{0x80, 0xFF, 0x00, 0x7F}));

    // The synthetic record decodes the same in every version.
    unsigned char a, b, d, e, f;
    unsigned short l;
    // The outputs come as table, length, speed; EG and MOD use the same order, and LFO adds its
    // depth at the end.
    ASSERT_EQ(m.GetSynthADSRData(2, a, l, b), 1);
    EXPECT_EQ((std::vector<int>{a, l, b}), (std::vector<int>{0, 0x0203, 4}));
    ASSERT_EQ(m.GetSynthLFOData(2, a, l, b, d), 1);
    EXPECT_EQ((std::vector<int>{a, l, b, d}), (std::vector<int>{0, 0x0607, 9, 5}));
    ASSERT_EQ(m.GetSynthEGData(2, a, l, b), 1);
    EXPECT_EQ((std::vector<int>{a, l, b}), (std::vector<int>{0, 0x0A0B, 13}));
    ASSERT_EQ(m.GetSynthFXData(2, a, b), 1);
    EXPECT_EQ((std::vector<int>{a, b}), (std::vector<int>{0, 1}));
    ASSERT_EQ(m.GetSynthMODData(2, a, l, b), 1);
    EXPECT_EQ((std::vector<int>{a, l, b}), (std::vector<int>{0, 0, 1}));
    // The controls come in the order ADSR, LFO, EG, FX, MOD.
    ASSERT_EQ(m.GetSynthControls(2, a, b, d, e, f), 1);
    EXPECT_EQ((std::vector<int>{a, b, d, e, f}), (std::vector<int>{2, 1, 3, 0, 0}));
    // Here EG comes before LFO, unlike in the controls: 12 is the EG delay and 8 the LFO delay.
    ASSERT_EQ(m.GetSynthDelays(2, a, b, d, e), 1);
    EXPECT_EQ((std::vector<int>{a, b, d, e}), (std::vector<int>{12, 8, 0, 0}));
    EXPECT_EQ(m.GetInstrumentVolume(2), 40);
  }
}

TEST(ModuleVersions, V2SynthRecordIsRewrittenByteForByte) {
  // Record 3 in the old layout, with a distinct value in every byte.
  std::vector<uint8_t> file = ModuleBuilder(Version::kV2)
                                  .AddStep(1, 1, 1, 1)
                                  .SetSampled(1, {"keep me", {1, 2}, 0x1A1B, 0x1C1D, 0x1E1F})
                                  .AddTable(ConstantTable(0))
                                  .Build();
  uint8_t old[32];
  for (int i = 0; i < 32; ++i) old[i] = static_cast<uint8_t>(0x40 + i);
  // These bytes need workable values instead of distinct ones: wave table 0 and a wave length of
  // 16 words, which is 32 bytes.
  old[0] = 0xFF, old[1] = 0, old[2] = 0, old[3] = 16;
  std::memcpy(file.data() + 96, old, 32);
  // Record 1 is kept aside to show that conversion leaves a sampled record alone.
  std::vector<uint8_t> sampledBefore(file.begin() + 32, file.begin() + 64);

  HeapImage image(file);
  Module m(image.data(), image.size());
  ASSERT_EQ(m.Init(), LoadResult::kLoaded);

  // Bytes 0 to 13 stay in place. Old bytes 14, 19, 22 and 26 to 31 are dropped, and the kept ones
  // between close up. The constants are the FX and MOD defaults, with both speeds 1. The volume
  // moves from byte 25 to byte 29, so 0x59 is expected there.
  std::vector<int> expected(old, old + 14);
  std::vector<int> rest = {old[15], old[16], old[17], old[18], old[20], old[21], old[23], old[24], 0, 1, 0,
                           0,       0,       1,       0,       old[25], 0,       0};
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(std::vector<int>(image.data() + 96, image.data() + 128), expected);
  EXPECT_EQ(std::vector<uint8_t>(image.data() + 32, image.data() + 64), sampledBefore);
  EXPECT_EQ(0, std::memcmp(image.data() + 26, "V.3\x01", 4));
}

TEST(ModuleVersions, SecondInitConvertsNothingAgain) {
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(c.name);
    HeapImage image(TwoInstruments(c.version));
    Module m(image.data(), image.size());
    ASSERT_EQ(m.Init(), LoadResult::kLoaded);
    // Taken after the first Init, since that one is meant to change the image.
    std::vector<uint8_t> afterFirst = image.Contents();
    ASSERT_EQ(m.Init(), LoadResult::kLoaded);
    EXPECT_EQ(image.Contents(), afterFirst);
    // The ramp's value 1 becomes 129 once converted; a second conversion would turn it back into
    // 1. Without tables, table 0 falls on the sample data, which starts at 512 + 16 + 48 = 576, so
    // position 1 reads byte 577.
    EXPECT_EQ(m.GetTableValue(0, 1), c.tables ? 129 : afterFirst[512 + 16 + 48 + 1]);
    EXPECT_EQ(m.GetInstrumentVolume(2), 40);
  }
}

TEST(ModuleVersions, UnknownTagIsRefusedAndLeavesTheImageAlone) {
  const char* tags[] = {"V.4", "V.1", "v.3", "ZMQW", "V3.", "\0\0\0"};
  for (const char* tag : tags) {
    SCOPED_TRACE(tag);
    std::vector<uint8_t> file = TwoInstruments(Version::kV3);
    // Three bytes are copied whatever the string's length, which lets the all-zero tag through
    // although strlen gives 0 for it.
    std::memcpy(file.data() + 26, tag, 3);
    // A four-letter tag also fills byte 29; for the shorter ones that byte keeps the table count.
    if (std::strlen(tag) == 4) file[29] = static_cast<uint8_t>(tag[3]);
    HeapImage image(file);
    Module m(image.data(), image.size());
    EXPECT_EQ(m.Init(), LoadResult::kNotModule);
    EXPECT_STREQ(m.GetSongName(), "three versions");
    EXPECT_EQ(m.GetNumSteps(), 0);
    EXPECT_EQ(image.Contents(), file);
  }
}

// The name fills its whole field and the tag follows at byte 26, so the field holds no zero. Read
// straight from the image, the name would run on into "V.3".
TEST(ModuleVersions, SongNameOfTwentySixCharactersIsTerminated) {
  HeapImage image(ModuleBuilder().Name("ABCDEFGHIJKLMNOPQRSTUVWXYZ").AddStep(1, 1, 1, 1).Build());
  Module m(image.data(), image.size());
  ASSERT_EQ(m.Init(), LoadResult::kLoaded);
  EXPECT_EQ(std::string(m.GetSongName()), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

// Steps name patterns 1 and 3 only, so three patterns are stored; two synth
// tables; instrument 1 (4 bytes), 2 synthetic on table 1, 3 empty, 4 (6 bytes).
TEST(ModuleLayout, RegionsFollowTheHighestPatternAndTheTableCount) {
  Synth synth;
  synth.waveTable = 1;
  std::vector<uint8_t> file = ModuleBuilder()
                                  .AddStep(1, 3, 1, 1)
                                  .AddStep(1, 1, 1, 1)
                                  .SetCell(3, 15, {0x55, 0, 0, 0})
                                  .SetSampled(1, {"one", {1, 2, 3, 4}})
                                  .SetSynth(2, synth)
                                  .SetSampled(3, {"empty", {}})
                                  .SetSampled(4, {"four", {5, 6, 7, 8, 9, 10}})
                                  .AddTable(ConstantTable(0x11))
                                  .AddTable(RampTable(0x20, 1))
                                  .Trailer({0x00, 0x7F})
                                  .Build();
  HeapImage image(file);
  Module m(image.data(), image.size());
  ASSERT_EQ(m.Init(), LoadResult::kLoaded);
  // The count comes from the highest number named, so pattern 2 is counted though no step uses it.
  EXPECT_EQ(m.GetNumPatterns(), 3);

  // This gives patterns at 544, tables at 544 + 144 = 688 and samples at 688 + 128 = 816.
  const long patterns = 512 + 2 * 16, tables = patterns + 3 * 48, samples = tables + 2 * 64;
  // Pattern numbers start at 1 and a row takes 3 bytes, so pattern 3, row 15 is at 2 * 48 + 15 * 3
  // = 141.
  EXPECT_EQ(image.data()[patterns + 141], 0x55);
  EXPECT_EQ(m.GetNote(3, 15), 0x55);

  struct Expect { short instrument; long offset; unsigned short length; };
  // Synthetic instrument 2 takes no sample bytes. Empty instrument 3 still gets an address, the
  // one where instrument 4 begins: 816 + 4 = 820.
  const Expect sampled[] = {{1, samples, 4}, {3, samples + 4, 0}, {4, samples + 4, 6}};
  for (const Expect& e : sampled) {
    SCOPED_TRACE(e.instrument);
    unsigned short length, repeatStart, repeatLength, volume;
    unsigned char* data = nullptr;
    ASSERT_EQ(m.GetSampledInstrument(e.instrument, length, repeatStart, repeatLength, volume, data), 1);
    EXPECT_EQ(data - image.data(), e.offset);
    EXPECT_EQ(length, e.length);
  }
  unsigned short waveLength;
  unsigned char* wave = nullptr;
  ASSERT_EQ(m.GetSynthInstrument(2, waveLength, wave), 1);
  // Wave table 1 is the second 64-byte table, at 688 + 64 = 752.
  EXPECT_EQ(wave - image.data(), tables + 64);
  EXPECT_EQ(waveLength, 32);

  // Every table and sample byte converted exactly once; the bytes after the
  // last sample are not touched.
  for (long i = tables; i < tables + 64; ++i) ASSERT_EQ(image.data()[i], 0x91) << i;
  // Position 3 of the ramp is 0x20 + 3 = 0x23, and 0xA3 once converted.
  EXPECT_EQ(image.data()[tables + 64 + 3], 0xA3);
  const int sampleBytes[] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(image.data()[samples + i], sampleBytes[i]) << i;
  // The trailer keeps its file values; converted, they would read 0x80 and 0xFF.
  EXPECT_EQ(image.data()[samples + 10], 0x00);
  EXPECT_EQ(image.data()[samples + 11], 0x7F);
}

TEST(ModuleLayout, WithoutSynthTablesTheFirstSampleFollowsTheLastPattern) {
  HeapImage image(ModuleBuilder().AddStep(2, 1, 1, 1).SetSampled(5, {"first", {9, 9}}).Build());
  Module m(image.data(), image.size());
  ASSERT_EQ(m.Init(), LoadResult::kLoaded);
  unsigned short length, repeatStart, repeatLength, volume;
  unsigned char* data = nullptr;
  ASSERT_EQ(m.GetSampledInstrument(5, length, repeatStart, repeatLength, volume, data), 1);
  // Two patterns put the sample at 624. Instruments 1 to 4 are unset and take up no bytes before
  // it.
  EXPECT_EQ(data - image.data(), 512 + 16 + 2 * 48);
  EXPECT_EQ(data[0], 0x89);
}
