// SPDX-License-Identifier: MIT
// The composing tool as its users run it: what a song text becomes in each
// version, read back through the module model, and the faults it reports with
// their line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kwplay/module.h"
#include "temp_folder.h"

namespace {

// status is the tool's exit code, or -1 if it did not exit normally, a value that neither the
// expected 0 nor the expected 1 can match. errors is what it wrote to standard error.
struct Outcome {
  int status;
  std::string errors;
};

// Runs the real program through the shell on files in the scratch folder. ComposeText is for texts
// that must be accepted and hands back the module's bytes; tests of faults call Run themselves and
// look at the status and the messages.
class Compose : public kwtest::ScratchFolder {
 protected:
  std::string Path(const std::string& name) { return (dir / name).string(); }

  // The arguments go to the shell as they stand, so callers put quotes around paths and may add
  // redirections of their own. Only standard error is caught, in a file in the scratch folder.
  Outcome Run(const std::string& arguments) {
    std::string errors = Path("stderr");
    int raw = std::system((std::string("'") + KWCOMPOSE + "' " + arguments + " 2> '" + errors + "'").c_str());
    std::ifstream in(errors);
    // std::system returns a wait status, not the exit code; WEXITSTATUS is meaningful only when
    // WIFEXITED is true.
    Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
                    std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
    std::remove(errors.c_str());
    return outcome;
  }

  // Writes the text, runs the tool on it and returns the module bytes (empty on failure).
  std::vector<unsigned char> ComposeText(const std::string& text, const std::string& options = "") {
    std::string source = Path("song.txt"), module = Path("song.kwm");
    // The temporary stream closes at the end of the statement, so the whole text is written out
    // before the tool starts.
    std::ofstream(source) << text;
    Outcome outcome = Run("'" + source + "' '" + module + "' " + options);
    // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
    // value. A failure is recorded, and the caller goes on with whatever bytes there are.
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    std::ifstream in(module, std::ios::binary);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(source.c_str());
    std::remove(module.c_str());
    return bytes;
  }
};

std::string Rows(int count) {
  std::string rows;
  for (int i = 0; i < count; ++i) rows += "---\n";
  return rows;
}

TEST_F(Compose, WritesWhatTheTextSays) {
  std::vector<unsigned char> image = ComposeText(
      "song \"Round Trip\"   # a comment\n"
      "table wave square cycle 32 amp 90\n"
      "table env  env 0:255 10:0\n"
      "table raw  data 1 -2 3\n"
      "sample 1 \"tone\" shape saw length 64 \\\n"
      "  loop 32 32 volume 40\n"
      "sample 2 \"bytes\" data 0 127 -128 1\n"
      "synth 3\n"
      "  wave wave words 16\n"
      "  volume 50\n"
      "  adsr control 1 table env length 11 speed 2\n"
      "  lfo control 2 table raw depth 3 length 4 delay 5 speed 6\n"
      "  eg control 3 table env length 7 delay 8 speed 9\n"
      "  fx type 4 speed 10 delay 11\n"
      "  mod control 2 table 1 length 12 speed 13 delay 14\n"
      "pattern a\n"
      "C-3 01 9 37\n"
      "C#1 02 - --\n"
      "C-0 03 F 00\n"
      "--- -- E 73\n" +
      Rows(12) + "pattern b\n" + Rows(16) + "step a b+5 a-12/+1 b/-1\n");
  Module m(image.data(), image.size());
  ASSERT_EQ(m.Init(), LoadResult::kLoaded);
  EXPECT_STREQ(m.GetSongName(), "Round Trip");
  EXPECT_EQ(m.GetNumSteps(), 1);
  EXPECT_EQ(m.GetNumSynthTables(), 3);

  // Steps: patterns numbered in the order written, transposes as bytes.
  EXPECT_EQ(m.GetPattern(0, 1), 2);
  EXPECT_EQ(m.GetTR(0, 1), 5);
  // In a step entry the number before the slash is TR and the one after it ST: a-12/+1 gives 256 -
  // 12 = 244 and 1, and b/-1 gives 0 and 255.
  EXPECT_EQ(m.GetTR(0, 2), 244);
  EXPECT_EQ(m.GetST(0, 2), 1);
  EXPECT_EQ(m.GetST(0, 3), 255);
  EXPECT_EQ(m.GetTR(0, 3), 0);

  // Cells: C-3 is note 25, C#1 note 2, C-0 note -11; instrument decimal, command and parameter hex.
  struct Cell { int note, instrument, command, param; };
  // The dashes for command and parameter read as 0, and the fourth row shows that a command can
  // stand without a note or instrument.
  const Cell cells[] = {{25, 1, 9, 0x37}, {2, 2, 0, 0}, {245, 3, 15, 0}, {0, 0, 14, 0x73}, {0, 0, 0, 0}};
  for (unsigned short row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(m.GetNote(1, row), cells[row].note);
    EXPECT_EQ(m.GetInstrument(1, row), cells[row].instrument);
    EXPECT_EQ(m.GetFX(1, row), cells[row].command);
    EXPECT_EQ(m.GetFXByte(1, row), cells[row].param);
  }

  // Tables as the engine reads them (128 is the zero line): the square's +90,
  // the envelope's levels, the listed bytes followed by zeros.
  EXPECT_EQ(m.GetTableValue(0, 0), 218);
  // Position 16 is the second half of the 32-byte cycle: 128 - 90.
  EXPECT_EQ(m.GetTableValue(0, 16), 38);
  EXPECT_EQ(m.GetTableValue(1, 0), 255);
  // The envelope falls from 255 at position 0 to 0 at 10, 25.5 for each position, so 2 gives 255 -
  // 51 = 204. After its last point it keeps that level, here up to 63.
  EXPECT_EQ(m.GetTableValue(1, 2), 204);
  EXPECT_EQ(m.GetTableValue(1, 10), 0);
  EXPECT_EQ(m.GetTableValue(1, 63), 0);
  const int raw[] = {129, 126, 131, 128};
  for (unsigned short i = 0; i < 4; ++i) EXPECT_EQ(m.GetTableValue(2, i), raw[i]);

  unsigned short length = 0, start = 0, loop = 0, volume = 0;
  unsigned char* data = nullptr;
  // data is read further down, so a failed lookup must end the test before the pointer is used.
  ASSERT_EQ(m.GetSampledInstrument(1, length, start, loop, volume, data), 1);
  EXPECT_EQ(length, 64);
  EXPECT_EQ(start, 32);
  EXPECT_EQ(loop, 32);
  EXPECT_EQ(volume, 40);
  EXPECT_EQ(data[0], 228);  // the saw starts at its peak, +100
  ASSERT_EQ(m.GetSampledInstrument(2, length, start, loop, volume, data), 1);
  EXPECT_EQ(length, 4);
  // Sample 2 names neither loop nor volume: the loop length is then 0 and the volume 64.
  EXPECT_EQ(loop, 0);
  EXPECT_EQ(volume, 64);
  EXPECT_EQ(std::vector<unsigned char>(data, data + 4), (std::vector<unsigned char>{128, 255, 0, 129}));

  // Every field of the synthetic record, in the accessors' orders.
  unsigned char* wave = nullptr;
  unsigned short waveLength = 0;
  ASSERT_EQ(m.GetSynthInstrument(3, waveLength, wave), 1);
  EXPECT_EQ(waveLength, 32);
  EXPECT_EQ(wave[0], 218);
  // The same variables are filled by call after call, so each result has to be checked before the
  // next call overwrites it.
  unsigned char table = 0, speed = 0, depth = 0;
  m.GetSynthADSRData(3, table, length, speed);
  EXPECT_EQ((std::vector<int>{table, length, speed}), (std::vector<int>{1, 11, 2}));
  m.GetSynthLFOData(3, table, length, speed, depth);
  EXPECT_EQ((std::vector<int>{table, length, speed, depth}), (std::vector<int>{2, 4, 6, 3}));
  m.GetSynthEGData(3, table, length, speed);
  EXPECT_EQ((std::vector<int>{table, length, speed}), (std::vector<int>{1, 7, 9}));
  m.GetSynthFXData(3, table, speed);
  EXPECT_EQ((std::vector<int>{table, speed}), (std::vector<int>{0, 10}));
  m.GetSynthMODData(3, table, length, speed);
  EXPECT_EQ((std::vector<int>{table, length, speed}), (std::vector<int>{1, 12, 13}));
  unsigned char a = 0, b = 0, c = 0, d = 0, e = 0;
  m.GetSynthControls(3, a, b, c, d, e);
  EXPECT_EQ((std::vector<int>{a, b, c, d, e}), (std::vector<int>{1, 2, 3, 4, 2}));
  m.GetSynthDelays(3, a, b, c, d);
  // The order here is EG, LFO, FX, MOD, unlike the controls above, where LFO comes before EG.
  EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{8, 5, 11, 14}));
  EXPECT_EQ(m.GetInstrumentVolume(3), 50);
}

// One song written in each version reads back the same after the version's
// conversion; --version overrides the text's own version line.
TEST_F(Compose, WritesEachVersion) {
  // Holds only what all three versions can carry, since ZMQV has no synth tables; the V3 line is
  // what the --version option overrides.
  const std::string sampled =
      "song \"Versions\"\nversion V3\nsample 1 \"s\" data 10 20 30 40 loop 0 4\npattern p\nE-2 01 6 40\n" + Rows(15) +
      "step p p p p+2\n";
  // Left without an fx line, which a V2 song may not have.
  const std::string synth =
      "table t sine\ntable e env 0:200\nsynth 2\n  wave t\n  volume 33\n  adsr control 1 table e length 5 speed 3\n"
      "  lfo control 2 table e depth 4 length 6 delay 7 speed 8\n  eg control 1 table t length 9 delay 10 speed 11\n";
  struct Case { const char* option; const char* tag; std::string text; };
  // The option says V2 or zmqv, the image says V.2 or ZMQV. The empty option leaves the text's own
  // V3 in force.
  const Case cases[] = {{"", "V.3", sampled + synth},
                        {"--version V2", "V.2", sampled + synth},
                        {"--version zmqv", "ZMQV", sampled}};
  // Filled by the V3 case, which has to come first; V2 is compared with it, and ZMQV leaves the
  // loop before this point.
  std::vector<int> synthFields;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    std::vector<unsigned char> image = ComposeText(c.text, c.option);
    // Guards the reads at byte 26 that follow, as ComposeText returns an empty vector when the
    // tool fails.
    ASSERT_GE(image.size(), 512u);
    EXPECT_EQ(std::string(image.begin() + 26, image.begin() + 26 + std::string(c.tag).size()), c.tag);
    Module m(image.data(), image.size());
    ASSERT_EQ(m.Init(), LoadResult::kLoaded);
    // E-2 is four semitones above C-2, which is note 13.
    EXPECT_EQ(m.GetNote(1, 0), 17);
    EXPECT_EQ(m.GetFX(1, 0), 6);
    EXPECT_EQ(m.GetTR(0, 3), 2);
    unsigned short length = 0, start = 0, loop = 0, volume = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(m.GetSampledInstrument(1, length, start, loop, volume, data), 1);
    EXPECT_EQ((std::vector<int>{length, loop, data[0], data[3]}), (std::vector<int>{4, 4, 138, 168}));
    if (std::string(c.tag) == "ZMQV") continue;
    unsigned char t1 = 0, t2 = 0, t3 = 0, s1 = 0, s2 = 0, s3 = 0, depth = 0, a = 0, b = 0, e = 0, fx = 0, mod = 0;
    unsigned short l1 = 0, l2 = 0, l3 = 0;
    m.GetSynthADSRData(2, t1, l1, s1);
    m.GetSynthLFOData(2, t2, l2, s2, depth);
    m.GetSynthEGData(2, t3, l3, s3);
    m.GetSynthControls(2, a, b, e, fx, mod);
    unsigned char d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    m.GetSynthDelays(2, d1, d2, d3, d4);
    std::vector<int> fields{t1, l1, s1, t2, l2, s2, depth, t3, l3, s3, a, b, e, fx, mod, d1, d2, d3, d4,
                            m.GetInstrumentVolume(2)};
    if (synthFields.empty())
      synthFields = fields;
    else
      EXPECT_EQ(fields, synthFields);
  }
}

TEST_F(Compose, RejectsBadTextNamingTheLine) {
  const std::string head = "song \"Faults\"\n";                    // line 1
  const std::string pattern = "pattern p\n" + Rows(16);             // lines 2 to 18
  const std::string step = "step p p p p\n";
  struct Case {
    const char* why;
    std::string text;
    int line;  // 0: the fault belongs to no single line
    const char* message;
  };
  const Case cases[] = {
      {"a note name that does not exist", head + "pattern p\nH-3 01\n", 3, "unknown note 'H-3'"},
      {"B-0 would be note 0, no note", head + "pattern p\nB-0 01\n", 3, "B-0 cannot be written"},
      {"an instrument number above 15", head + "pattern p\nC-2 16\n", 3, "the instrument must be 0 to 15"},
      {"a parameter that is not hex", head + "pattern p\nC-2 01 1 4G\n", 3, "two hex digits"},
      {"a pattern one row short", head + "pattern p\n" + Rows(15) + step, 2, "pattern p has 15 rows"},
      {"a seventeenth row", head + pattern + "---\n", 19, "already has 16 rows"},
      {"a step naming no pattern", head + pattern + "step p p zz p\n", 19, "no pattern named 'zz'"},
      {"a step with three voices", head + pattern + "step p p p\n", 19, "a step names four patterns"},
      {"a loop past the sample's end", head + "sample 1 \"s\" data 1 2 3 4 loop 2 4\n" + pattern + step, 2,
       "ends at byte 6, past its 4 bytes"},
      {"an odd sample length", head + "sample 1 \"s\" shape sine length 7\n", 2, "must be even"},
      {"an instrument given twice", head + "sample 3 \"a\" data 1 2\nsample 3 \"b\" data 1 2\n", 3,
       "instrument 3 is defined twice"},
      {"a wave from a table that does not exist", head + "table t sine\nsynth 1\n  wave w\n" + pattern + step, 4,
       "no table named 'w'"},
      {"FX in a V2 song", head + "version V2\ntable t sine\nsynth 1\n  wave t\n  fx type 1\n" + pattern + step, 6,
       "V2 module's synthetic instruments have no FX group"},
      {"a synth table in a ZMQV song", head + "version ZMQV\ntable t sine\n" + pattern + step, 3,
       "a ZMQV module has no synth tables"},
      {"a song name of 27 characters", "song \"abcdefghijklmnopqrstuvwxyz1\"\n", 1, "at most 26 fit"},
      {"an unclosed quote", "song \"Faults\n", 1, "no closing quote"},
      {"a word that starts nothing", head + "tempo 125\n", 2, "unknown keyword 'tempo'"},
      {"no steps at all", head + pattern, 0, "the song has no steps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string source = Path("bad.txt"), module = Path("bad.kwm");
    std::ofstream(source) << c.text;
    Outcome outcome = Run("'" + source + "' '" + module + "'");
    EXPECT_EQ(outcome.status, 1);
    std::string where = source + (c.line > 0 ? ":" + std::to_string(c.line) : std::string()) + ": ";
    EXPECT_NE(outcome.errors.find(where), std::string::npos) << outcome.errors;
    EXPECT_NE(outcome.errors.find(c.message), std::string::npos) << outcome.errors;
    EXPECT_FALSE(std::ifstream(module).good()) << "no module is written for a faulty song";
    std::remove(source.c_str());
  }
}

TEST_F(Compose, RejectsBadCommandLines) {
  std::string source = Path("ok.txt");
  // A correct song, so that a failure can only come from the arguments.
  std::ofstream(source) << "song \"x\"\npattern p\n" << Rows(16) << "step p p p p\n";
  const struct {
    std::string arguments;
    const char* message;
  } cases[] = {
      {"", "Usage: kwcompose"},
      {"'" + source + "' '" + Path("out.kwm") + "' --version V4", "unknown version 'V4'"},
      {"'" + Path("missing.txt") + "' '" + Path("out.kwm") + "'", "cannot read"},
      {"'" + source + "' '" + Path("no/such/folder.kwm") + "'", "cannot write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Standard output is discarded and Run keeps standard error alone, so the usage text too must
    // arrive there.
    Outcome outcome = Run(c.arguments + " > /dev/null");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.errors.find(c.message), std::string::npos) << outcome.errors;
  }
  std::remove(source.c_str());
}

}  // namespace
