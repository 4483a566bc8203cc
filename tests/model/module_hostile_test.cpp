// SPDX-License-Identifier: MIT
// Hostile images: files cut short in every region, counts and numbers that
// point past the end. A refused image stays as it was; an accepted one is read
// and played without a single read outside it (AddressSanitizer watches).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "kwplay/audio_output.h"
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"
#include "module_builder.h"
#include "pulled_stream.h"

using namespace kwtest;

namespace {

// Takes the file by value, so the caller's copy stays whole. bytes must not exceed the file's
// size, or the unsigned subtraction wraps. Cut(Song(), Song().size() - 26) keeps the first 26
// bytes.
std::vector<uint8_t> Cut(std::vector<uint8_t> file, size_t bytes) {
  file.resize(file.size() - bytes);
  return file;
}

// Stores the value high byte first, as the file's words are: 0x7FFF at 66 puts 0x7F in byte 66 and
// 0xFF in byte 67. Both bytes must already exist.
std::vector<uint8_t> WithWord(std::vector<uint8_t> file, size_t at, uint16_t value) {
  file[at] = static_cast<uint8_t>(value >> 8);
  file[at + 1] = static_cast<uint8_t>(value);
  return file;
}

// In V.3 this is 728 bytes: a 512-byte head, one 16-byte step, two 48-byte patterns, a 64-byte
// table at 624 and 40 sample bytes at 688. The cases below patch it by offset; instrument n's
// record starts at 32 * n.
std::vector<uint8_t> Song(Version version = Version::kV3) {
  Synth synth;
  synth.adsrControl = 2, synth.adsrSpeed = 1, synth.adsrLength = 64;
  return ModuleBuilder(version)
      .Name("hostile")
      .AddStep(1, 2, 1, 2)
      .SetCell(1, 0, {12, 1, 0, 0})
      .SetCell(2, 0, {24, 2, 0, 0})
      .SetSampled(1, {"s", std::vector<int8_t>(40, 50), 4, 8})
      .SetSynth(2, synth)
      .AddTable(SquareTable())
      .Build();
}

// Every region in turn ends the file, so cutting its last byte cuts that region.
std::vector<uint8_t> EndsInStepList() { return ModuleBuilder().AddStep(0, 0, 0, 0).AddStep(0, 0, 0, 0).Build(); }
// Three patterns are stored, 3 being the highest number named, and no table or sample bytes follow
// them.
std::vector<uint8_t> EndsInPatterns() { return ModuleBuilder().AddStep(1, 2, 3, 1).Build(); }
// With two tables, cutting one byte leaves the first whole and the second at 63 bytes.
std::vector<uint8_t> EndsInTables() {
  return ModuleBuilder().AddStep(1, 1, 1, 1).AddTable(SquareTable()).AddTable(SquareTable()).Build();
}

// The file is a function, so each image is built afresh when its row runs.
struct Hostile {
  const char* why;
  std::function<std::vector<uint8_t>()> file;
  int init;  // what Init answers
};

// Rows answering 1 have no steps, or regions that do not fit in the file. Rows answering 0 fit,
// but may carry numbers that point elsewhere, which have to be bounded when they are used: a loop
// length of 0x0040 words is 128 bytes, starting at byte 4 of a 40-byte sample.
const Hostile kCases[] = {
    {"empty file", [] { return std::vector<uint8_t>{}; }, 1},
    {"only a song name", [] { return Cut(Song(), Song().size() - 26); }, 1},
    {"head one byte short", [] { return Cut(Song(), Song().size() - 511); }, 1},
    {"no steps", [] { return ModuleBuilder().Build(); }, 1},
    {"step list cut short", [] { return Cut(EndsInStepList(), 1); }, 1},
    {"step count far past the end", [] { return WithWord(Song(), 30, 0xFFFF); }, 1},
    {"pattern region cut short", [] { return Cut(EndsInPatterns(), 1); }, 1},
    {"pattern number 65535", [] { return WithWord(Song(), 512 + 4, 0xFFFF); }, 1},
    {"synth tables cut short", [] { return Cut(EndsInTables(), 1); }, 1},
    {"synth table count 255", [] { auto f = Song(); f[29] = 255; return f; }, 1},
    {"last sample cut short", [] { return Cut(Song(), 1); }, 1},
    {"sample lengths together past the end",
     [] {
       // Instruments 3 to 15 each claim 256, together 13 * 256 = 3328, while the file ends after
       // 40 sample bytes.
       auto f = Song();
       for (int n = 3; n <= 15; ++n) f = WithWord(f, 32 * n + 24, 0x0100);
       return f;
     },
     1},
    {"V.2 file cut short is not converted", [] { return Cut(Song(Version::kV2), 1); }, 1},
    {"ZMQV file cut short keeps its tag", [] { return Cut(Song(Version::kZmqv), 1); }, 1},

    {"the smallest module", [] { return ModuleBuilder().AddStep(0, 0, 0, 0).Build(); }, 0},
    {"a healthy song", [] { return Song(); }, 0},
    {"steps name pattern 0 only",
     [] { auto f = Song(); for (int v = 0; v < 4; ++v) f = WithWord(f, 512 + 4 * v, 0); return f; }, 0},
    {"wave table past the image", [] { auto f = Song(); f[64 + 1] = 255; return f; }, 0},
    {"wave running past the image", [] { auto f = WithWord(Song(), 64 + 2, 0x7FFF); f[64 + 1] = 1; return f; }, 0},
    {"group tables and lengths past the image",
     [] {
       auto f = Song();
       // Record 2 starts at 2 * 32 = 64. Table 255 would begin 255 * 64 = 16320 bytes into the
       // tables, far past this image. The pointer stays valid because f is not resized after this.
       uint8_t* r = f.data() + 64;
       r[4] = 2, r[5] = 255, r[6] = r[7] = 0xFF, r[8] = 1;      // ADSR
       r[9] = 2, r[10] = 255, r[12] = r[13] = 0xFF, r[15] = 1;  // LFO
       r[16] = 2, r[17] = 255, r[18] = r[19] = 0xFF, r[21] = 1;  // EG
       r[22] = 2, r[23] = 1;                                     // FX toward inverted table 255
       r[1] = 255;
       r[25] = 2, r[26] = 255, r[27] = 1, r[30] = r[31] = 0xFF;  // MOD
       return f;
     },
     0},
    {"loop far past the image", [] { auto f = WithWord(Song(), 32 + 26, 0xFFF0); return WithWord(f, 32 + 28, 0x7FFF); },
     0},
    {"loop running past the last sample", [] { return WithWord(Song(), 32 + 28, 0x0040); }, 0},
    {"instrument numbers past 15 through the sound transpose",
     [] { auto f = Song(); for (int v = 0; v < 4; ++v) f[512 + 4 * v + 2] = 0xF8; return f; }, 0},
};

// Plays the module through the player and every instrument on every voice,
// pulling the sound as the device would.
void PlayEverything(Player& player) {
  unsigned char out[4096];
  LSoundPlayer* sound = player.GetSoundPlayer();
  // These pulls run the song's own steps before instruments are forced onto the voices.
  for (int i = 0; i < 20; ++i) LSoundPlayer::audioCallback(sound, out, sizeof out);
  for (short n = 1; n <= 15; ++n) {
    // Playing by number bypasses the patterns, so instruments the song does not name are heard
    // too. The third argument runs through 8000, 19000, 30000 and 41000.
    for (short v = 0; v < 4; ++v) sound->Play(v, static_cast<unsigned char>(n), 8000 + 11000 * v, 64);
    for (int i = 0; i < 8; ++i) LSoundPlayer::audioCallback(sound, out, sizeof out);
  }
}

// Every accessor over the ranges the replay engine can pass.
void ReadEverything(Module& m) {
  unsigned sum = 0;
  // Song() has step 0 alone, so the other numbers lie past its step list.
  for (unsigned short s : {0, 1, 2, 255, 65535})
    for (unsigned short v = 0; v < 4; ++v) sum += m.GetPattern(s, v) + m.GetST(s, v) + m.GetTR(s, v);
  for (unsigned short p : {0, 1, 2, 3, 1000, 65535})
    for (unsigned short r : {0, 15, 65535})
      sum += m.GetNote(p, r) + m.GetInstrument(p, r) + m.GetFX(p, r) + m.GetFXByte(p, r);
  // A table covers positions 0 to 63; 64 is the first one beyond it.
  for (int t : {0, 1, 2, 255})
    for (unsigned short pos : {0, 63, 64, 1000, 65535}) sum += m.GetTableValue(static_cast<unsigned char>(t), pos);
  for (short n = 1; n <= 15; ++n) {
    unsigned short length = 0, a = 0, b = 0, c = 0;
    unsigned char* data = nullptr;
    if (m.GetSampledInstrument(n, length, a, b, c, data)) {
      unsigned reach = length;
      // A loop longer than 2 bytes may reach past the sample's own length: length 40, start 36 and
      // loop 12 give a reach of 48.
      if (b > 2) reach = std::max<unsigned>(reach, unsigned{a} + b);
      for (unsigned i = 0; i < reach; ++i) sum += data[i];
    }
    if (m.GetSynthInstrument(n, length, data))
      for (unsigned i = 0; i < length; ++i) sum += data[i];
  }
  // The volatile store gives the sum a use, so the compiler cannot drop the reads that
  // AddressSanitizer has to see.
  volatile unsigned sink = sum;
  (void)sink;
}

}  // namespace

class ModuleHostile : public testing::Test {
 protected:
  // As a fixture member it is built before the test body and outlives each Player made there.
  kwtest::OutputFinderScope pulled;
};

TEST_F(ModuleHostile, RefusesWhatItCannotHoldAndStaysInsideWhatItAccepts) {
  for (const Hostile& c : kCases) {
    SCOPED_TRACE(c.why);
    std::vector<uint8_t> file = c.file();
    HeapImage image(file);
    // The module works on the image's own bytes and the player on the module. Declared in this
    // order, they are destroyed player first and image last.
    Module module(image.data(), image.size());
    Player player(&module, true);
    ASSERT_EQ(ResultCode(player.Start()), c.init);
    if (c.init != 0) {
      EXPECT_EQ(image.Contents(), file);
      EXPECT_EQ(module.GetNumSteps(), 0);
      // Below 26 bytes the expected name is empty; from there on it runs to the first zero, at
      // most 26 bytes. The file cut to 26 bytes still gives "hostile", 7 bytes.
      size_t nameBytes = file.size() < 26 ? 0 : strnlen(reinterpret_cast<const char*>(file.data()), 26);
      EXPECT_EQ(std::string(module.GetSongName()), std::string(file.begin(), file.begin() + nameBytes));
    } else {
      ReadEverything(module);
      PlayEverything(player);
    }
    player.Stop();
  }
}

TEST_F(ModuleHostile, WavesAndLoopsAreCutToTheImage) {
  // Instrument 1: 40 bytes whose loop runs 200 bytes past them; after it the
  // image holds 8 more bytes. Instrument 2: a 64-byte wave on the last table.
  std::vector<uint8_t> file = Song();
  file = WithWord(file, 32 + 26, 36);
  file = WithWord(file, 32 + 28, 100);
  // The sample starts at 688 and the image now ends at 736, which leaves 48 bytes from the
  // sample's start.
  file.insert(file.end(), 8, 0);
  file = WithWord(file, 64 + 2, 32);
  HeapImage image(file);
  Module m(image.data(), image.size());
  ASSERT_EQ(m.Init(), LoadResult::kLoaded);
  unsigned short length, repeatStart, repeatLength, volume, waveLength;
  unsigned char *data, *wave;
  ASSERT_EQ(m.GetSampledInstrument(1, length, repeatStart, repeatLength, volume, data), 1);
  // The length stays 40; the loop asks for 100 words, or 200 bytes, from 36 and gets 48 - 36 = 12.
  EXPECT_EQ((std::vector<int>{length, repeatStart, repeatLength}), (std::vector<int>{40, 36, 12}));
  ASSERT_EQ(m.GetSynthInstrument(2, waveLength, wave), 1);
  EXPECT_EQ(waveLength, 64);

  // The same wave on table 1, past the only table: what is left of the image.
  image.data()[64 + 1] = 1;
  ASSERT_EQ(m.Init(), LoadResult::kLoaded);
  ASSERT_EQ(m.GetSynthInstrument(2, waveLength, wave), 1);
  // Table 1 would start at 624 + 64 = 688, where the sample lies, and 736 - 688 = 48 bytes remain
  // of the 64 asked for.
  EXPECT_EQ(waveLength, 48);
  EXPECT_EQ(wave + waveLength, image.data() + image.size());
}
