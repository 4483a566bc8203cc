// SPDX-License-Identifier: MIT
// The render and info modes from the command line, end to end: standard
// output in a pipe, --start/--seconds, --solo against --mute, --render-dir
// with a failing file, and --info --json read back by a JSON parser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "console_song.h"
#include "program_files.h"

using namespace kwtest;

namespace {

// Three sampled voices and a synthetic one over two steps.
std::vector<uint8_t> CommandLineSong(const std::string& name) {
  // The second step swaps the patterns within each pair of voices, so no voice plays the same
  // pattern in both steps.
  return ConsoleSongVoices(name).AddStep(1, 2, 3, 4).AddStep(2, 1, 4, 3).Build();
}

class RenderCommandLineTest : public ScratchFolder {};

}  // namespace

// Each format is rendered twice, to a named file and to "-", and the two must match byte for byte.
// The file takes its format from its extension; "-" has none and depends on --format.
TEST_F(RenderCommandLineTest, StandardOutputInAPipeHoldsTheBytesOfTheFile) {
  const std::string song = WriteFile("song.kwm", CommandLineSong("pipe"));
  struct Case {
    std::vector<std::string> format;
    const char* file;
  };
  // The first case passes no --format, and standard output must then carry the same bytes as
  // out.wav.
  const Case cases[] = {{{}, "out.wav"}, {{"--format", "flac"}, "out.flac"}, {{"--format", "raw"}, "out.raw"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = (dir / c.file).string();
    ChildResult toFile = RunChild({kKwplay, "--render", file, "--seconds", "3", song}, {}, "", 60);
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    std::vector<std::string> args{kKwplay, "--render", "-"};
    args.insert(args.end(), c.format.begin(), c.format.end());
    args.insert(args.end(), {"--seconds", "3", song});
    ChildResult piped = RunChild(args, {}, "", 60);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    // Comparing inside EXPECT_TRUE reports a mismatch without printing either byte list; three
    // seconds of WAV are 44 + 2 * 3 * 44100 = 264644 bytes.
    EXPECT_TRUE(std::vector<uint8_t>(piped.out.begin(), piped.out.end()) == ReadFile(file));
  }
}

TEST_F(RenderCommandLineTest, StartAndSecondsCutTheLongerRender) {
  const std::string song = WriteFile("song.kwm", CommandLineSong("cut"));
  const std::string whole = (dir / "whole.raw").string(), part = (dir / "part.raw").string();
  ChildResult r = RunChild({kKwplay, "--render", whole, "--seconds", "15", song}, {}, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunChild({kKwplay, "--render", part, "--start", "10", "--seconds", "5", song}, {}, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> wholeBytes = ReadFile(whole), partBytes = ReadFile(part);
  // Raw sound is two bytes a frame, so 15 seconds are 1323000 bytes and 5 seconds 441000. Both
  // sizes are asserted first because std::equal below reads the part's full length from byte
  // 882000 of the whole without checking where the whole ends.
  ASSERT_EQ(wholeBytes.size(), 2u * 15 * 44100);
  ASSERT_EQ(partBytes.size(), 2u * 5 * 44100);
  EXPECT_TRUE(std::equal(partBytes.begin(), partBytes.end(), wholeBytes.begin() + 2 * 10 * 44100));
  // This writes over part.raw, while partBytes still holds the render made with --seconds; the
  // same span given by its end time must produce the same bytes.
  r = RunChild({kKwplay, "--render", part, "--start", "0:10", "--end", "0:15.00", song}, {}, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile(part) == partBytes) << "mm:ss times";
}

TEST_F(RenderCommandLineTest, SoloIsMutingTheOtherVoices) {
  const std::string song = WriteFile("song.kwm", CommandLineSong("solo"));
  const std::string solo = (dir / "solo.raw").string(), muted = (dir / "muted.raw").string();
  ChildResult r = RunChild({kKwplay, "--render", solo, "--solo", "2", "--seconds", "2", song}, {}, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  r = RunChild({kKwplay, "--render", muted, "--mute", "1,3,4", "--seconds", "2", song}, {}, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile(solo) == ReadFile(muted));
  // The full mix has to differ from voice 2 alone, or the test would also pass with both options
  // ignored.
  r = RunChild({kKwplay, "--render", muted, "--seconds", "2", song}, {}, "", 60);
  EXPECT_FALSE(ReadFile(solo) == ReadFile(muted));
}

TEST_F(RenderCommandLineTest, RenderDirGoesOnPastAFailingFile) {
  std::filesystem::create_directories(dir / "in");
  const std::string a = WriteFile("in/a.kwm", CommandLineSong("a"));
  const std::string bad = WriteFile("in/bad.kwm", std::vector<uint8_t>(900, 'x'));
  const std::string c = WriteFile("in/c.kwm", CommandLineSong("c"));
  // The output folder is not made here: the program has to create it, or listing it below would
  // throw.
  const std::string out = (dir / "out").string();
  ChildResult r = RunChild({kKwplay, "--render-dir", out, "-j", "2", "--seconds", "1", a, bad, c}, {}, "", 60);
  // 255 is -1 cut to the eight bits an exit status keeps.
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "2 written, 0 skipped, 1 failed\n");
  EXPECT_EQ(r.err, "kwplay: " + bad + ": Not a recognized module format\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(out)) names.push_back(entry.path().filename());
  // A directory iterator gives no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "c.wav"}));
  EXPECT_EQ(ReadFile(dir / "out" / "a.wav").size(), 44u + 2 * 44100);
}

TEST_F(RenderCommandLineTest, InfoAsJsonIsOneDocumentForAllFiles) {
  // The byte 0xff cannot occur in UTF-8, which JSON text has to be, so the name is expected back
  // with U+FFFD (ef bf bd) in its place.
  const std::string a = WriteFile("a.kwm", CommandLineSong("first \xff"));
  const std::string b = WriteFile("b.kwm", CommandLineSong("second"));
  ChildResult r = RunChild({kKwplay, "--info", "--json", a, b}, {}, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  // The parser throws on anything after the first complete value, so one document per file would
  // fail here.
  nlohmann::json all = nlohmann::json::parse(r.out);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["file"], a);
  EXPECT_EQ(all[0]["name"], "first \xef\xbf\xbd");
  EXPECT_EQ(all[1]["name"], "second");
  EXPECT_EQ(all[1]["instruments"][2]["kind"], "synthetic");
}

// A file in a folder that cannot be read gets its line (and counts as failed)
// instead of being passed over. The superuser reads every file, so as the
// superuser the program runs as nobody.
TEST_F(RenderCommandLineTest, AnUnreadableFileInAFolderGetsItsLine) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "out");
  WriteFile("in/a.kwm", CommandLineSong("a"));
  const std::string locked = WriteFile("in/locked.kwm", CommandLineSong("locked"));
  fs::permissions(locked, fs::perms::none);
  std::vector<std::string> args{kKwplay, "--render-dir", (dir / "out").string(), "--seconds", "1", (dir / "in").string()};
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run the program as another user";
    // The other user must be able to pass through the scratch folder and list in/. Adding the bits
    // leaves those already set alone, and locked.kwm is not touched, so it keeps no permission at
    // all.
    for (const fs::path& p : {dir, dir / "in"}) fs::permissions(p, fs::perms::all, fs::perm_options::add);
    fs::permissions(dir / "out", fs::perms::all);
    // setpriv changes user and group, then runs the rest of the list as its command, so it has to
    // stand before the program's path. Clearing the supplementary groups takes away access they
    // could still grant.
    args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  ChildResult r = RunChild(args, {}, "", 60);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "kwplay: " + locked + ": Permission denied\n");
  EXPECT_EQ(r.out, "1 written, 0 skipped, 1 failed\n");
  EXPECT_TRUE(fs::exists(dir / "out" / "a.wav"));
}
