// SPDX-License-Identifier: MIT
// The console player run as a user runs it: its exact texts on standard
// output, its exit status, and that it waits for Enter only when it plays.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "module_builder.h"
#include "program_files.h"

using namespace kwtest;

namespace {

const std::vector<std::string> kDummyAudio = {"SDL_AUDIODRIVER=dummy"};

// Instruments 1, 2 and 4 sampled (2 with a name of exactly 24 characters),
// 3 and 5 to 14 synthetic, 15 an empty sampled slot.
std::vector<uint8_t> ListedSong() {
  ModuleBuilder b;
  b.Name("console song").AddStep(1, 2, 1, 2).AddTable(SquareTable());
  b.SetSampled(1, {"Bass guitar", std::vector<int8_t>(64, 40), 0, 32});
  b.SetSampled(2, {"ABCDEFGHIJKLMNOPQRSTUVWX", std::vector<int8_t>(16, -30)});
  b.SetSampled(4, {"hat", {1, 2, 3, 4}});
  b.SetSampled(15, {"", {}});
  Synth synth;
  for (int n : {3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}) b.SetSynth(n, synth);
  b.SetCell(1, 0, {20, 1, 0, 0}).SetCell(2, 0, {25, 3, 0, 0}).SetCell(2, 8, {32, 2, 0, 0});
  return b.Build();
}

const std::string kListing =
    "Module name: console song \n\n"
    "01: Bass guitar\n"
    "02: ABCDEFGHIJKLMNOPQRSTUVWX\n"
    "03: Synthetic instrument\n"
    "04: hat\n"
    "05: Synthetic instrument\n06: Synthetic instrument\n07: Synthetic instrument\n"
    "08: Synthetic instrument\n09: Synthetic instrument\n10: Synthetic instrument\n"
    "11: Synthetic instrument\n12: Synthetic instrument\n13: Synthetic instrument\n"
    "14: Synthetic instrument\n"
    "15: \n"
    "\nPress [ENTER] to quit";
const std::string kGoodbye = "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n*** Goodbye\n\n\n\n\n\n\n\n\n\n";

class ConsoleTest : public ScratchFolder {};

}  // namespace

TEST_F(ConsoleTest, PlaysListsAndQuitsOnEnterOrEndOfInput) {
  std::string song = WriteFile("song.kwm", ListedSong());
  struct Case { const char* name; std::vector<std::string> args; std::string input; };
  const Case cases[] = {
      {"end of input", {kKwplay, song}, ""},
      {"Enter", {kKwplay, song}, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult r = RunChild(c.args, kDummyAudio, c.input, 30);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(AfterBanner(r.out), kListing + kGoodbye);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ConsoleTest, FailuresPrintTheirLineAndExitWithoutWaiting) {
  std::vector<uint8_t> good = ListedSong();
  std::vector<uint8_t> unknownTag = good;
  unknownTag[28] = '9';
  std::string song = WriteFile("song.kwm", good);
  std::string missing = (dir / "no such song.kwm").string();
  std::string pipe = (dir / "pipe.kwm").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string refused = "Not a recognized module format\n";
  // Cut inside the patterns: the step list is whole, so the size is known.
  const size_t patternsStart = 512 + 16;
  // Cut in the head: one step, no pattern known yet, one synth table and the
  // two sampled records inside the 100 bytes (64 and 16 sample bytes).
  const size_t leastFromHead = 512 + 16 + 64 + 64 + 16 - 100;
  struct Case { const char* name; std::vector<std::string> args; std::string text; };
  const Case cases[] = {
      {"no argument", {kKwplay}, "Usage: " + kKwplay + " modulename\n\n"},
      {"missing file", {kKwplay, missing}, "Could not open file:" + missing + "\nNo such file or directory\n"},
      {"a named pipe, never waited on", {kKwplay, pipe}, "Error reading file\n"},
      {"empty file", {kKwplay, WriteFile("empty", {})}, refused},
      {"too short for the version tag", {kKwplay, WriteFile("tiny", std::vector<uint8_t>(good.begin(), good.begin() + 20))},
       refused},
      {"unknown version tag", {kKwplay, WriteFile("tag", unknownTag)}, refused},
      {"cut in the head", {kKwplay, WriteFile("short", std::vector<uint8_t>(good.begin(), good.begin() + 100))},
       "Module file truncated: at least " + std::to_string(leastFromHead) + " bytes missing\n"},
      {"cut in the patterns",
       {kKwplay, WriteFile("patterns", std::vector<uint8_t>(good.begin(), good.begin() + patternsStart + 47))},
       "Module file truncated: " + std::to_string(good.size() - patternsStart - 47) + " bytes missing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Standard input stays open: a program that waited would time out.
    ChildResult r = RunChild(c.args, kDummyAudio, std::nullopt, 20);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(AfterBanner(r.out), c.text);
    EXPECT_EQ(r.err, "");
  }
}

// Sound data missing at the end is played as silence, with one warning line.
TEST_F(ConsoleTest, ModuleCutInItsSoundDataPlaysWithAWarning) {
  std::vector<uint8_t> good = ListedSong();
  // 84: all the sample data; 148: the synth table too.
  for (size_t cut : {size_t{1}, size_t{3}, size_t{84}, size_t{148}}) {
    SCOPED_TRACE(cut);
    std::string path = WriteFile("cut.kwm", std::vector<uint8_t>(good.begin(), good.end() - static_cast<long>(cut)));
    ChildResult r = RunChild({kKwplay, path}, kDummyAudio, "\n", 30);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(AfterBanner(r.out), kListing + kGoodbye);
    EXPECT_EQ(r.err, "kwplay: warning: " + path + " is truncated, " + std::to_string(cut) +
                         (cut == 1 ? " byte" : " bytes") + " missing: played as silence\n");
  }
}

// A full disk behind standard output is a failure, not a success.
TEST_F(ConsoleTest, OutputThatCannotBeWrittenIsReported) {
  std::string song = WriteFile("song.kwm", ListedSong());
  for (std::vector<std::string> args : {std::vector<std::string>{"--info", song}, {"--help"}, {"--version"}}) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full", kKwplay};
    command.insert(command.end(), args.begin(), args.end());
    ChildResult r = RunChild(command, kDummyAudio, std::nullopt, 20);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "kwplay: cannot write to standard output: No space left on device\n");
  }
}

TEST_F(ConsoleTest, WithoutAnAudioDeviceItSaysWhyAndPlaysSilently) {
  std::string song = WriteFile("song.kwm", ListedSong());
  ChildResult r = RunChild({kKwplay, song}, {"SDL_AUDIODRIVER=no-such-driver"}, "\n", 30);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0);
  std::string rest = AfterBanner(r.out);
  const std::string failed = "Failed to start CoreAudio: FindNextComponent returned NULL\n";
  ASSERT_EQ(rest.compare(0, failed.size(), failed), 0) << rest;
  size_t reasonEnd = rest.find('\n', failed.size());
  ASSERT_NE(reasonEnd, std::string::npos);
  EXPECT_GT(reasonEnd, failed.size()) << "the reason line is empty";
  EXPECT_EQ(rest.substr(reasonEnd + 1),
            "No sound device: nothing will be heard (kwplay --render OUT MODULE writes a file)\n" + kListing + kGoodbye);
}

// The device fails mid-stream: SDL's disk driver writes what the device is
// handed to a file, and a file size limit makes its writes fail after about
// half a second of sound, which SDL takes for a device that went away. The
// player says so in one line and stops, without waiting for Enter.
TEST_F(ConsoleTest, LostAudioOutputSaysSoInOneLineAndStops) {
  std::string song = WriteFile("song.kwm", ListedSong());
  const std::vector<std::string> env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (dir / "device.raw").string()};
  ChildResult r = RunChild({kKwplay, song}, env, std::nullopt, 20, 48 * 1024);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(AfterBanner(r.out), kListing + "\nAudio output lost: the device went away\n");
}

TEST_F(ConsoleTest, HelpNamesTheOptions) {
  ChildResult r = RunChild({kKwplay, "--help"}, kDummyAudio, "", 20);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--render"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--seconds"), std::string::npos) << r.out;
}
