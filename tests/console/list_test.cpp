// SPDX-License-Identifier: MIT
// kwplay's command line and play lists: the refusals of bad command lines,
// lists of files and folders with their bad entries, and how long each song
// of a list plays (passes, --end) as heard on SDL's disk driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "child_process.h"
#include "module_builder.h"
#include "program_files.h"

using namespace kwtest;

namespace {

const std::vector<std::string> kDummyAudio = {"SDL_AUDIODRIVER=dummy"};
constexpr size_t kPassBytes = 16 * 882 * 2;  // 16 rows at speed 1

// A short song: speed 1 from its first row, so one pass is 16 ticks (0.32 s).
std::vector<uint8_t> ShortSong(const std::string& name) {
  ModuleBuilder b;
  b.Name(name).AddStep(1, 2, 2, 2).AddTable(SquareTable());
  b.SetSampled(1, {"tone", std::vector<int8_t>(64, 50), 0, 32});
  b.SetCell(1, 0, {20, 1, 2, 1});
  return b.Build();
}

// The song names of the listings, in the order they were played.
std::vector<std::string> Played(const std::string& out) {
  std::vector<std::string> names;
  const std::string mark = "Module name: ";
  for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1))
    names.push_back(out.substr(at + mark.size(), out.find(" \n", at) - at - mark.size()));
  return names;
}

class ListTest : public ScratchFolder {};

// One run of a list: what is named, the songs heard in order, what standard
// error says and the exit status.
struct ListCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> played;
  std::string err;
  int status;
};

}  // namespace

TEST_F(ListTest, BadCommandLinesSayWhyInOneLineAndDoNothing) {
  std::string song = WriteFile("song.kwm", ShortSong("a"));
  std::string out = (dir / "out.wav").string();
  struct Case { std::vector<std::string> args; std::string line; };
  const std::string help = " (see kwplay --help)\n";
  const Case cases[] = {
      {{"--bogus", song}, "kwplay: unrecognized option '--bogus'" + help},
      {{"--bogus=1", song}, "kwplay: unrecognized option '--bogus'" + help},
      {{"-x", song}, "kwplay: invalid option '-x'" + help},
      {{song, "--start"}, "kwplay: option '--start' needs a value" + help},
      {{"--render", out, "--start", "1", song, "-j"}, "kwplay: option '-j' needs a value" + help},
      {{"--start", "ten", song}, "kwplay: --start needs a time as seconds or mm:ss[.cc], not 'ten'" + help},
      {{"--start", "1:75", song}, "kwplay: --start needs a time as seconds or mm:ss[.cc], not '1:75'" + help},
      {{"--end", "-3", song}, "kwplay: --end needs a time as seconds or mm:ss[.cc], not '-3'" + help},
      {{"--end", "0x10", song}, "kwplay: --end needs a time as seconds or mm:ss[.cc], not '0x10'" + help},
      {{"--start", "1:2:03", song}, "kwplay: --start needs a time as seconds or mm:ss[.cc], not '1:2:03'" + help},
      {{"--start", "0:30", "--end", "29.9", song}, "kwplay: --end must come after --start" + help},
      // A list's song would end before it starts (and --repeat would go round for ever).
      {{"--end", "0", "--repeat", song}, "kwplay: --end needs a time after 0, not '0'" + help},
      {{"--end", "0:00.00", song}, "kwplay: --end needs a time after 0, not '0:00.00'" + help},
      // A time of the right form past the limit says the limit.
      {{"--start", "100000", song}, "kwplay: --start needs a time of at most a day (86400 seconds), not '100000'" + help},
      {{"--end", "1441:00", song}, "kwplay: --end needs a time of at most a day (86400 seconds), not '1441:00'" + help},
      // --seconds takes the forms --start takes, and no others.
      {{"--render", out, "--seconds", "0x10", song}, "kwplay: --seconds needs a time as seconds or mm:ss[.cc], not '0x10'" + help},
      {{"--render", out, "--seconds", "1e3", song}, "kwplay: --seconds needs a time as seconds or mm:ss[.cc], not '1e3'" + help},
      {{"--render", out, "--seconds", " 5", song}, "kwplay: --seconds needs a time as seconds or mm:ss[.cc], not ' 5'" + help},
      {{"--render", out, "--seconds", "86401", song}, "kwplay: --seconds needs a time of at most a day (86400 seconds), not '86401'" + help},
      // A voice both heard alone and silenced.
      {{"--solo", "1", "--mute", "1", song}, "kwplay: --solo and --mute both name voice 1: hear it or silence it" + help},
      {{"--mute", "2,3", "--solo", "1,3", song}, "kwplay: --solo and --mute both name voice 3: hear it or silence it" + help},
      {{"--loops", "two", song}, "kwplay: --loops needs a number of passes (0: forever), not 'two'" + help},
      {{"--mute", "5", song}, "kwplay: --mute needs voices 1 to 4 separated by commas, not '5'" + help},
      {{"--solo", "1,,2", song}, "kwplay: --solo needs voices 1 to 4 separated by commas, not '1,,2'" + help},
      {{"--render", out, "--format", "mp3", song}, "kwplay: --format needs wav, flac or raw, not 'mp3'" + help},
      {{"--render", out, "--seconds", "2", "--end", "3", song}, "kwplay: --seconds and --end do not go together" + help},
      {{"--seconds", "2", song}, "kwplay: --seconds goes only with --render or --render-dir" + help},
      {{"--json", song}, "kwplay: --json goes only with --info" + help},
      {{"-j", "2", song}, "kwplay: -j goes only with --render-dir" + help},
      {{"--render-dir", "d", "-j", "0", song}, "kwplay: -j needs a number of files from 1 to 256, not '0'" + help},
      {{"--render", out, "--render-dir", "d", song}, "kwplay: --render and --render-dir do not go together" + help},
      {{"--info", "--render", out, song}, "kwplay: --info and --render do not go together" + help},
      {{"--render", out, "--pattern", song}, "kwplay: --pattern goes only with playing" + help},
      {{"--info", "--start", "3", song}, "kwplay: --info takes no playing options (--start, --end, --loops, --mute, --solo)" + help},
      {{"--format", "wav", song}, "kwplay: --format goes only with --render or --render-dir" + help},
      {{"--render", out, song, song}, "kwplay: --render takes one module; --render-dir renders several" + help},
      {{"--loops", "2", "--end", "3", song}, "kwplay: --loops and --end do not go together" + help},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {kKwplay};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.line);
    // Standard input stays open: a program that played would time out.
    ChildResult r = RunChild(args, kDummyAudio, std::nullopt, 20);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.line);
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Files and folders make one list; what gives no module has its line and the
// list goes on; the status tells whether every file played.
TEST_F(ListTest, ListsPlayEveryModuleAndSkipTheRestWithALine) {
  std::filesystem::create_directories(dir / "box" / "inner");
  std::string a = WriteFile("box/a.kwm", ShortSong("a"));
  WriteFile("box/b.kwm", ShortSong("b"));
  WriteFile("box/notes.txt", std::vector<uint8_t>(700, 'x'));
  WriteFile("box/inner/c.kwm", ShortSong("c"));
  std::string notModule = WriteFile("notes.kwm", std::vector<uint8_t>(700, 'x'));
  std::string missing = (dir / "gone.kwm").string();
  std::string empty = (dir / "empty").string();
  std::filesystem::create_directory(empty);
  std::string box = (dir / "box").string();
  const ListCase cases[] = {
      {"files in order, formerly only the last", {a, a, a}, {"a", "a", "a"}, "", 0},
      {"a folder, sorted, modules by content", {box}, {"a", "b"}, "", 0},
      {"-r takes subfolders after the folder's own files", {"-r", box}, {"a", "b", "c"}, "", 0},
      {"a file that is not a module", {a, notModule, a}, {"a", "a"},
       "kwplay: " + notModule + ": Not a recognized module format\n", 255},
      {"a missing file", {missing, a}, {"a"}, "kwplay: " + missing + ": ", 255},
      {"a folder without modules", {empty, a}, {"a"}, "kwplay: " + empty + ": ", 255},
      {"--repeat stops when nothing of the list plays", {"--repeat", notModule}, {},
       "kwplay: " + notModule + ": Not a recognized module format\n", 255},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {kKwplay, "--end", "0.1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildResult r = RunChild(args, kDummyAudio, "", 30);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(Played(r.out), c.played) << r.out;
    EXPECT_EQ(r.err.compare(0, c.err.size(), c.err), 0) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.err.empty() ? 0 : 1) << r.err;
    EXPECT_NE(r.out.find("*** Goodbye"), std::string::npos);
  }
}

// A song that would end at or before its start (--start past its passes or
// --end, an --end below one tick) is passed over with a line; a list of which
// nothing plays ends at once with status 255, --repeat or not.
TEST_F(ListTest, SongsWithNothingToPlayAreSaidAndPassedOver) {
  std::string a = WriteFile("a.kwm", ShortSong("a"));  // one pass: 5 + 16 ticks, 0.42 s
  ModuleBuilder longer;
  longer.Name("b").AddStep(1, 2, 2, 2).AddStep(1, 2, 2, 2).AddStep(1, 2, 2, 2).AddTable(SquareTable());
  longer.SetSampled(1, {"tone", std::vector<int8_t>(64, 50), 0, 32});
  longer.SetCell(1, 0, {20, 1, 2, 1});
  std::string b = WriteFile("b.kwm", longer.Build());  // 5 + 48 ticks, 1.06 s
  const std::string nothing = ": nothing to play: the start is at or past the end\n";
  const ListCase cases[] = {
      {"every song shorter than --start", {"--start", "50", a, b}, {}, "kwplay: " + a + nothing + "kwplay: " + b + nothing, 255},
      {"--repeat with an --end below a tick", {"--repeat", "--end", "0.005", a, b}, {},
       "kwplay: " + a + nothing + "kwplay: " + b + nothing, 255},
      {"one song of two shorter than --start", {"--start", "0.5", a, b}, {"b"}, "kwplay: " + a + nothing, 0},
      {"--loops makes it long enough", {"--start", "0.5", "--loops", "2", a}, {"a"}, "", 0},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {kKwplay};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildResult r = RunChild(args, kDummyAudio, "", 30);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(Played(r.out), c.played) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(ListTest, ShuffleKeepsEverySongOnceAndRepeatStartsAgain) {
  std::vector<std::string> args = {kKwplay, "--shuffle", "--end", "0.05"};
  std::multiset<std::string> all;
  for (std::string name : {"a", "b", "c", "d", "e"}) {
    args.push_back(WriteFile(name + ".kwm", ShortSong(name)));
    all.insert(name);
  }
  ChildResult r = RunChild(args, kDummyAudio, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> played = Played(r.out);
  EXPECT_EQ(std::multiset<std::string>(played.begin(), played.end()), all);

  // --repeat runs until Enter; the list comes round again in its order.
  Child child({kKwplay, "--repeat", "--end", "0.05", (dir / "a.kwm").string(), (dir / "b.kwm").string()},
              kDummyAudio);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  child.Write("\n");
  ChildResult repeated = child.Wait(20);
  ASSERT_EQ(repeated.status, 0);
  played = Played(repeated.out);
  ASSERT_GE(played.size(), 4u) << repeated.out;
  for (size_t i = 0; i < played.size(); ++i) EXPECT_EQ(played[i], i % 2 == 0 ? "a" : "b");
}

// A song of a list plays its passes, or up to --end, and then ends: the
// device hears that much of it, give or take the driver's buffer (the ticks
// run ahead of it) and the moment the end is seen; never a pass more.
TEST_F(ListTest, SongsPlayTheirPassesOrUpToTheirEnd) {
  std::string song = WriteFile("song.kwm", ShortSong("a"));
  struct Case { const char* name; std::vector<std::string> args; size_t bytes; };
  const Case cases[] = {
      {"one pass", {"--loops", "1"}, kPassBytes},
      {"three passes", {"--loops", "3"}, 3 * kPassBytes},
      {"up to --end", {"--end", "0.5"}, 2 * 22050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path device = dir / "device.raw";
    std::filesystem::remove(device);
    std::vector<std::string> args = {kKwplay};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(song);
    ChildResult r = RunChild(args, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + device.string()}, "", 30);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.status, 0) << r.err;
    size_t heard = ReadFile(device).size();
    constexpr size_t kDriverBuffer = 8192;
    EXPECT_GE(heard + kDriverBuffer, c.bytes);
    EXPECT_LT(heard, c.bytes + kPassBytes) << "played on past its end";
  }
}

// --start and the voice options as the device hears them: from the start
// time on, the stream is the render's from that time; a muted voice adds
// nothing, a solo voice sounds as it does in the full mix.
TEST_F(ListTest, StartAndVoiceOptionsReachTheDevice) {
  ModuleBuilder b;
  b.Name("voices").AddStep(1, 2, 2, 2).AddTable(SquareTable());
  std::vector<int8_t> saw(128);
  for (int i = 0; i < 128; ++i) saw[i] = static_cast<int8_t>(2 * i - 128);
  b.SetSampled(1, {"saw", saw, 0, 64});
  b.SetCell(1, 0, {20, 1, 2, 2});
  for (int row = 1; row < 16; ++row) b.SetCell(1, row, {static_cast<uint8_t>(10 + row * 2), 1, 0, 0});
  std::string song = WriteFile("song.kwm", b.Build());  // voice 1 alone sounds; a pass is 0.64 s
  std::filesystem::path reference = dir / "reference.raw";
  ASSERT_EQ(RunChild({kKwplay, "--render", reference.string(), "--seconds", "2", song}, {}, "", 30).status, 0);
  const std::vector<uint8_t> render = ReadFile(reference);

  auto play = [&](std::vector<std::string> options) {
    std::filesystem::path device = dir / "device.raw";
    std::filesystem::remove(device);
    std::vector<std::string> args = {kKwplay};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(song);
    ChildResult r = RunChild(args, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + device.string()}, "", 30);
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFile(device);
  };
  auto stripZeros = [](std::vector<uint8_t> bytes) {
    bytes.erase(bytes.begin(), std::find_if(bytes.begin(), bytes.end(), [](uint8_t x) { return x != 0; }));
    return bytes;
  };

  const size_t from = 2 * 13230;  // 0.3 s, inside the song's sounding part
  std::vector<uint8_t> heard = play({"--start", "0.3", "--end", "0.6"});
  auto at = std::search(heard.begin(), heard.end(), render.begin() + from, render.begin() + from + 2048);
  ASSERT_NE(at, heard.end()) << "the stream from 0.3 s never reached the device";
  size_t same = std::min<size_t>(heard.end() - at, render.size() - from);
  EXPECT_GE(same, 2u * 8000);
  EXPECT_TRUE(std::equal(at, at + static_cast<long>(same), render.begin() + from));

  for (const char* option : {"--mute", "--solo"}) {
    SCOPED_TRACE(option);
    std::vector<uint8_t> muted = play({option, std::string(option) == "--mute" ? "1" : "2,3,4", "--loops", "1"});
    EXPECT_GT(muted.size(), 0u);
    EXPECT_TRUE(stripZeros(muted).empty()) << "voice 1 was heard";
  }
  std::vector<uint8_t> solo = stripZeros(play({"--solo", "1", "--loops", "1"}));
  ASSERT_GT(solo.size(), 8000u);
  std::vector<uint8_t> full = stripZeros(render);
  EXPECT_TRUE(std::equal(solo.begin(), solo.begin() + 8000, full.begin()));
}
