// SPDX-License-Identifier: MIT
// kwplay --info on each version of the format and on files that are not
// modules, and --render's length without --seconds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "module_builder.h"
#include "program_files.h"

using namespace kwtest;

namespace {

// Sampled 1 (looped), 2 (one-shot), 3 (empty slot), synthetic 4 and 5; one step
// at speed 6 (5 + 16 * 6 = 101 ticks, 2.02 s).
std::vector<uint8_t> InfoSong(Version version) {
  ModuleBuilder b(version);
  b.Name("info song").AddStep(1, 2, 2, 2).AddTable(SquareTable()).AddTable(RampTable(-64, 4));
  // The loop start is in bytes but its length in words: 40 and 30 words must come out as "loop
  // 40+60" in kSampledLines.
  b.SetSampled(1, {"strings", std::vector<int8_t>(200, 30), 40, 30, 48});
  // The name has exactly 24 characters, the most that is stored, so it fills its column without
  // padding. A repeat of 1 word is below 2, hence "loop none".
  b.SetSampled(2, {"ABCDEFGHIJKLMNOPQRSTUVWX", std::vector<int8_t>(64, -20), 0, 1, 64});
  Synth lead;
  lead.waveTable = 1;
  // Counted in words; SynthLines expects the 32 bytes they make.
  lead.waveWords = 16;
  lead.adsrControl = 1;
  // ADSR, EG and FX are switched on while the LFO and modulation controls stay 0, so the expected
  // group list also shows that unused groups are left out.
  lead.egControl = 2;
  lead.fxType = 2;
  lead.volume = 40;
  b.SetSynth(4, lead);
  Synth plain;
  plain.fxType = 7;  // a type that changes nothing
  plain.volume = 64;
  b.SetSynth(5, plain);
  for (int n = 6; n <= 15; ++n) b.SetSynth(n, plain);
  return b.Build();
}

// Builds the part above the instruments. Only path, tag and table count vary between versions; the
// two patterns are numbers 1 and 2, which the single step names. The length is 101 ticks at 50 a
// second, 2.02 s.
std::string Head(const std::string& file, const char* tag, int tables) {
  return "File:          " + file + "\n"
         "Version:       " + tag + "\n"
         "Song name:     info song\n"
         "Steps:         1\n"
         "Patterns:      2\n"
         "Synth tables:  " + std::to_string(tables) + "\n"
         "Song length:   00:02.02 (101 ticks)\n"
         "Instruments:\n";
}

// Shared by all three versions, so each builder must set sampled instruments 1 and 2 alike and
// leave 3 unset.
const std::string kSampledLines =
    "  01: sampled    strings                   length   200  loop 40+60        volume 48\n"
    "  02: sampled    ABCDEFGHIJKLMNOPQRSTUVWX  length    64  loop none         volume 64\n"
    "  03: sampled                              length     0  loop none         volume 0\n";

// Only the groups of instrument 4 depend on the version. The others must read "none" although
// their fxType is 7, not 0.
std::string SynthLines(const char* leadGroups) {
  std::string lines = std::string("  04: synthetic  wave table   1  wave length    32  volume  40  groups ") + leadGroups + "\n";
  for (int n = 5; n <= 15; ++n) {
    char line[128];
    std::snprintf(line, sizeof line, "  %02d: synthetic  wave table   0  wave length    32  volume  64  groups none\n", n);
    lines += line;
  }
  return lines;
}

// The song plays no note: its loudness lines, which close the text, say so
// (the figures of a song that sounds are held to the library's in its tests).
const std::string kSilentLines = "Loudness:      silent\nTrack gain:    +0.00 dB (ReplayGain 2.0)\n";

class InfoTest : public ScratchFolder {};

}  // namespace

// Compares the whole output as one string, so an extra, missing or reordered line fails as surely
// as a wrong figure. A change to InfoSong has to be carried into Head, kSampledLines and
// SynthLines.
TEST_F(InfoTest, DescribesEachVersionWithoutPlaying) {
  struct Case { Version version; const char* tag; int tables; const char* leadGroups; };
  // V.2 has no FX group: its record carries none, whatever the builder was given.
  const Case cases[] = {{Version::kV3, "V.3", 2, "ADSR EG FX"}, {Version::kV2, "V.2", 2, "ADSR EG"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    std::string song = WriteFile("song.kwm", InfoSong(c.version));
    // No audio driver at all: --info must not need one.
    ChildResult r = RunChild({kKwplay, "--info", song}, {"SDL_AUDIODRIVER=no-such-driver"}, "", 20);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Head(song, c.tag, c.tables) + kSampledLines + SynthLines(c.leadGroups) + kSilentLines);
    EXPECT_EQ(r.err, "");
  }
  // The oldest version: no synth tables; here all its instruments are sampled.
  ModuleBuilder old(Version::kZmqv);
  // Same name, step and sampled instruments as InfoSong, so Head and kSampledLines still apply; no
  // table is added, which gives the count of 0.
  old.Name("info song").AddStep(1, 2, 2, 2);
  old.SetSampled(1, {"strings", std::vector<int8_t>(200, 30), 40, 30, 48});
  old.SetSampled(2, {"ABCDEFGHIJKLMNOPQRSTUVWX", std::vector<int8_t>(64, -20), 0, 1, 64});
  std::string song = WriteFile("old.kwm", old.Build());
  ChildResult r = RunChild({kKwplay, "--info", song}, {}, "", 20);
  EXPECT_EQ(r.status, 0);
  std::string empties;
  // Slots 4 to 15 were never set and are expected as empty sampled entries. The empty name is
  // padded to 24 columns to keep the later columns in line with kSampledLines.
  for (int n = 4; n <= 15; ++n) {
    char line[128];
    std::snprintf(line, sizeof line, "  %02d: sampled    %-24s  length     0  loop none         volume 0\n", n, "");
    empties += line;
  }
  EXPECT_EQ(r.out, Head(song, "ZMQV", 0) + kSampledLines + empties + kSilentLines);
}

// Each case pairs a command line with the exact text expected on stderr. Whatever the reason for
// refusing, the status is 255 and stdout stays empty.
TEST_F(InfoTest, RefusesWhatIsNotAModuleInOneLine) {
  std::vector<uint8_t> good = InfoSong(Version::kV3);
  std::vector<uint8_t> unknownTag = good;
  // Only this one byte differs from the good module, so the refusal can come from nothing else.
  unknownTag[28] = '9';
  struct Case { const char* name; std::vector<std::string> args; std::string text; };
  std::string tag = WriteFile("tag.kwm", unknownTag), empty = WriteFile("empty", {});
  std::string missing = (dir / "missing.kwm").string();
  std::string pipe = (dir / "pipe.kwm").string();
  // Opening a named pipe for reading normally blocks until a writer appears, and none ever does
  // here. A program that opened it without checking the file type would hang until the 20 second
  // limit and fail the timedOut check.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string emptyFolder = (dir / "nothing-here").string();
  std::filesystem::create_directory(emptyFolder);
  // Keeps the first 600 bytes; the message must then name the rest, good.size() - 600, as missing.
  std::string cut = WriteFile("cut.kwm", std::vector<uint8_t>(good.begin(), good.begin() + 600));
  const Case cases[] = {
      {"unknown version tag", {kKwplay, "--info", tag}, "kwplay: " + tag + ": Not a recognized module format\n"},
      {"empty file", {kKwplay, "--info", empty}, "kwplay: " + empty + ": Not a recognized module format\n"},
      {"missing file", {kKwplay, "--info", missing}, "kwplay: cannot read " + missing + ": No such file or directory\n"},
      // A folder is a list of its modules; one without any is refused.
      {"a folder without modules", {kKwplay, "--info", emptyFolder}, "kwplay: " + emptyFolder + ": no module files in this folder\n"},
      {"no file", {kKwplay, "--info"}, "kwplay: no module file given\n"},
      {"a named pipe, never waited on", {kKwplay, "--info", pipe},
       "kwplay: cannot read " + pipe + ": not a regular file\n"},
      {"cut before its sound data", {kKwplay, "--info", cut},
       "kwplay: " + cut + ": truncated, " + std::to_string(good.size() - 600) + " bytes missing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult r = RunChild(c.args, {}, std::nullopt, 20);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.text);
  }
}

// Checks the length of the raw output by file size alone, not its contents. A frame is 2 bytes and
// a tick 882 frames, 44100 / 50, so one pass of 101 ticks is 101 * 882 * 2 = 178164 bytes. Half a
// second is 22050 frames, or 44100 bytes, in either notation.
TEST_F(InfoTest, RenderWithoutSecondsIsOnePassAndSecondsOverride) {
  std::string song = WriteFile("song.kwm", InfoSong(Version::kV3));
  struct Case { const char* name; std::vector<std::string> extra; uintmax_t bytes; };
  const Case cases[] = {
      {"one pass", {}, 101u * 882 * 2},
      {"--seconds", {"--seconds", "0.5"}, 22050u * 2},
      {"--seconds as minutes and seconds, as --start takes them", {"--seconds", "0:00.50"}, 22050u * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share this path. The first file is the longest, so a later render that failed to
    // cut the old contents would show as a wrong size.
    std::filesystem::path out = dir / "out.raw";
    std::vector<std::string> args = {kKwplay, "--render", out.string()};
    // The extra options go between the output name and the song, which stays last.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.push_back(song);
    ChildResult r = RunChild(args, {}, "", 60);
    // Must stop the test on failure: file_size below throws if no file was made, and in later
    // cases could measure the previous one.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::filesystem::file_size(out), c.bytes);
  }
}
