// SPDX-License-Identifier: MIT
// kwplay on a terminal: the status line below the prompt, the keys, the
// terminal's settings on every way out, and the plain program whenever
// standard input or output is not a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "module_builder.h"
#include "program_files.h"

using namespace kwtest;

namespace {

const std::vector<std::string> kDummyAudio = {"SDL_AUDIODRIVER=dummy"};
const std::string kGoodbye = "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n*** Goodbye\n\n\n\n\n\n\n\n\n\n";
const std::string kEraseLine = "\r\033[K";

// Three steps at speed 255 (a step lasts 81.6 s, so only the keys move it
// while a test runs); voice 0 holds a looped note at volume 64, voice 2 one at
// volume 32, voices 1 and 3 are silent. One pass: 5 + 48 * 255 ticks, 04:04.9;
// an uninterrupted pass starts step 1 at tick 6 + 16 * 255 (01:21.7), step 2
// at tick 6 + 32 * 255 (02:43.3).
std::vector<uint8_t> SlowSong() {
  ModuleBuilder b;
  b.Name("slow song");
  for (int s = 0; s < 3; ++s) b.AddStep(1, 2, 3, 2);
  b.SetSampled(1, {"loud", std::vector<int8_t>(64, 50), 0, 32, 64});
  b.SetSampled(2, {"soft", std::vector<int8_t>(64, 50), 0, 32, 32});
  b.SetCell(1, 0, {20, 1, 2, 255}).SetCell(3, 0, {25, 2, 0, 0});
  return b.Build();
}

struct Status {
  int tenths = 0;  // elapsed
  std::string songLength;
  int step = -1;
  std::string rest;  // the meters, or the pause mark
  bool paused() const { return rest == "-- paused --"; }
};

// Every status line drawn so far ("\r" line "\033[K"), oldest first.
std::vector<Status> StatusLines(const std::string& out) {
  static const std::regex line(R"((\d\d):(\d\d)\.(\d) / (\d\d:\d\d\.\d)  step (\d+)  row \d\d  speed \d+   (.*))");
  std::vector<Status> found;
  size_t at = 0;
  while ((at = out.find('\r', at)) != std::string::npos) {
    size_t end = out.find("\033[K", at);
    if (end == std::string::npos) break;
    std::string text = out.substr(at + 1, end - at - 1);
    std::smatch m;
    if (std::regex_match(text, m, line)) {
      found.push_back({std::stoi(m[1]) * 600 + std::stoi(m[2]) * 10 + std::stoi(m[3]), m[4], std::stoi(m[5]), m[6]});
    } else if (!text.empty()) {
      ADD_FAILURE() << "not a status line: " << text;
    }
    at = end;
  }
  return found;
}

// Waits for a status line after the first `after` lines that meets `wanted`.
bool WaitForStatus(PtyChild& child, size_t after, const std::function<bool(const Status&)>& wanted) {
  return child.WaitUntil(
      [&](const std::string& out) {
        std::vector<Status> lines = StatusLines(out);
        for (size_t i = after; i < lines.size(); ++i)
          if (wanted(lines[i])) return true;
        return false;
      },
      30);
}

size_t CountStatus(const PtyChild& child) { return StatusLines(child.Output()).size(); }

bool SettingsRestored(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }

class TerminalTest : public ScratchFolder {};

}  // namespace

TEST_F(TerminalTest, StatusLineFollowsThePlayAndTheKeysPauseAndMoveSteps) {
  PtyChild child({kKwplay, WriteFile("slow.kwm", SlowSong())}, kDummyAudio);
  const std::string meters = "1 ####  2 ....  3 ##..  4 ....";  // voices 1 to 4
  ASSERT_TRUE(WaitForStatus(child, 0, [&](const Status& s) { return s.rest == meters && s.tenths > 0; }))
      << child.Output();
  // Below the prompt, the listing untouched above it.
  const std::string& out = child.Output();
  EXPECT_NE(out.find("Module name: slow song \n\n01: loud\n02: soft\n03: \n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nPress [ENTER] to quit\n\r"), std::string::npos) << out;
  Status first = StatusLines(out).back();
  EXPECT_EQ(first.songLength, "04:04.9");
  EXPECT_EQ(first.step, 0);
  EXPECT_FALSE(child.Settings().c_lflag & (ICANON | ECHO)) << "keys must come without Enter or echo";

  // Paused: the output is held, so the time stands still; a step move goes to
  // where the step starts at once, and the play goes on from there.
  const int stepStart[] = {0, 817, 1633};  // tenths of a second
  child.Type(" ");
  size_t seen = CountStatus(child);
  ASSERT_TRUE(WaitForStatus(child, seen, [](const Status& s) { return s.paused(); }));
  child.Type("n");
  seen = CountStatus(child);
  ASSERT_TRUE(WaitForStatus(child, seen + 5, [](const Status&) { return true; }));
  std::vector<Status> lines = StatusLines(child.Output());
  for (size_t i = seen; i < lines.size(); ++i) {
    const Status& s = lines[i];
    EXPECT_TRUE(s.paused());
    EXPECT_EQ(s.tenths, stepStart[1]);
    EXPECT_EQ(s.step, 1);
  }
  child.Type(" ");
  seen = CountStatus(child);
  ASSERT_TRUE(WaitForStatus(child, seen, [&](const Status& s) {
    return !s.paused() && s.tenths > stepStart[1] && s.step == 1 && s.rest == meters;
  })) << child.Output().substr(child.Output().size() - 300);

  // n / p and the cursor keys (normal and application mode); moves wrap, and
  // the clock reads the time at which the step starts.
  struct Move { const char* keys; int step; };
  const Move moves[] = {{"\033[C", 2}, {"p", 1}, {"\033[D", 0}, {"\033OD", 2}, {"\033OC", 0}, {"n", 1}};
  for (const Move& m : moves) {
    SCOPED_TRACE(m.keys + 1);
    seen = CountStatus(child);
    child.Type(m.keys);
    ASSERT_TRUE(WaitForStatus(child, seen, [&](const Status& s) { return s.step == m.step; }));
    lines = StatusLines(child.Output());
    auto moved = std::find_if(lines.begin() + static_cast<long>(seen), lines.end(),
                              [&](const Status& s) { return s.step == m.step; });
    EXPECT_GE(moved->tenths, stepStart[m.step]);
    EXPECT_LE(moved->tenths, stepStart[m.step] + 5);
  }
  // A seek counts from the step's start: 10 s on, still in step 1.
  child.Type("f");
  seen = CountStatus(child);
  ASSERT_TRUE(WaitForStatus(child, seen, [&](const Status& s) { return s.tenths >= stepStart[1] + 100; }));
  lines = StatusLines(child.Output());
  auto sought = std::find_if(lines.begin() + static_cast<long>(seen), lines.end(),
                             [&](const Status& s) { return s.tenths >= stepStart[1] + 100; });
  EXPECT_EQ(sought->step, 1);
  EXPECT_LE(sought->tenths, stepStart[1] + 110);
  // Keys that mean nothing, an unknown escape sequence included, change nothing.
  child.Type("x\033[A\033OP");
  seen = CountStatus(child);
  ASSERT_TRUE(WaitForStatus(child, seen + 3, [](const Status&) { return true; }));
  EXPECT_EQ(StatusLines(child.Output()).back().step, 1);
  EXPECT_FALSE(StatusLines(child.Output()).back().paused());

  child.Type("q");
  ASSERT_TRUE(child.WaitForExit(30));
  ASSERT_TRUE(WIFEXITED(child.RawStatus()));
  EXPECT_EQ(WEXITSTATUS(child.RawStatus()), 0);
  // The status line is erased before the goodbye.
  EXPECT_TRUE(child.Output().ends_with("\033[K" + kEraseLine + kGoodbye)) << child.Output();
  EXPECT_TRUE(SettingsRestored(child.Settings()));
}

TEST_F(TerminalTest, EveryWayOutGivesTheTerminalBack) {
  std::string song = WriteFile("slow.kwm", SlowSong());
  struct Case {
    const char* name;
    std::function<void(PtyChild&)> leave;
    int signal;  // 0: a normal exit with the goodbye
  };
  const Case cases[] = {
      {"Enter", [](PtyChild& c) { c.Type("\r"); }, 0},
      {"q", [](PtyChild& c) { c.Type("q"); }, 0},
      {"Ctrl-C", [](PtyChild& c) { c.Type("\003"); }, SIGINT},
      {"SIGTERM", [](PtyChild& c) { c.Signal(SIGTERM); }, SIGTERM},
      {"Ctrl-\\", [](PtyChild& c) { c.Type("\034"); }, SIGQUIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child({kKwplay, song}, kDummyAudio);
    ASSERT_TRUE(WaitForStatus(child, 0, [](const Status&) { return true; })) << child.Output();
    c.leave(child);
    ASSERT_TRUE(child.WaitForExit(30));
    EXPECT_TRUE(SettingsRestored(child.Settings()));
    if (c.signal == 0) {
      ASSERT_TRUE(WIFEXITED(child.RawStatus()));
      EXPECT_EQ(WEXITSTATUS(child.RawStatus()), 0);
      EXPECT_TRUE(child.Output().ends_with(kEraseLine + kGoodbye));
    } else {
      // The signal still ends the program, as it did before the terminal was taken.
      ASSERT_TRUE(WIFSIGNALED(child.RawStatus()));
      EXPECT_EQ(WTERMSIG(child.RawStatus()), c.signal);
      EXPECT_TRUE(child.Output().ends_with(kEraseLine));
    }
  }
  // A terminal that goes away ends the program too.
  PtyChild child({kKwplay, song}, kDummyAudio);
  ASSERT_TRUE(WaitForStatus(child, 0, [](const Status&) { return true; }));
  child.HangUp();
  EXPECT_TRUE(child.WaitForExit(30)) << "still playing after its terminal hung up";
}

// The device fails while the status line runs (SDL's disk driver and a file
// size limit, set by the shell that starts the program): the line goes, the
// program says why in one line, exits with status -1 and gives the terminal back.
TEST_F(TerminalTest, LostAudioOutputEndsThePlayOnTheTerminalToo) {
  std::string song = WriteFile("slow.kwm", SlowSong());
  PtyChild child({"/bin/sh", "-c", "ulimit -f 96 && trap '' XFSZ && exec \"$0\" \"$@\"", kKwplay, song},
                 {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (dir / "device.raw").string()});
  ASSERT_TRUE(child.WaitForExit(30)) << child.Output();
  ASSERT_TRUE(WIFEXITED(child.RawStatus()));
  EXPECT_EQ(WEXITSTATUS(child.RawStatus()), 255);
  EXPECT_TRUE(child.Output().ends_with(kEraseLine + "\nAudio output lost: the device went away\n")) << child.Output();
  EXPECT_TRUE(SettingsRestored(child.Settings()));
}

TEST_F(TerminalTest, PlainProgramWhenInputOrOutputIsNotATerminal) {
  std::string song = WriteFile("slow.kwm", SlowSong());
  ChildResult plain = RunChild({kKwplay, song}, kDummyAudio, "\n", 30);
  ASSERT_EQ(plain.status, 0);
  struct Case { const char* name; PtyOptions options; };
  const Case cases[] = {{"input from a pipe", {true, false}}, {"output to a pipe", {false, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyChild child({kKwplay, song}, kDummyAudio, c.options);
    ASSERT_TRUE(child.WaitUntil([](const std::string& out) { return out.ends_with("to quit"); }, 30));
    EXPECT_TRUE(SettingsRestored(child.Settings())) << "the terminal was changed";
    child.Type("\n");
    child.CloseInputPipe();
    ASSERT_TRUE(child.WaitForExit(30));
    ASSERT_TRUE(WIFEXITED(child.RawStatus()));
    EXPECT_EQ(WEXITSTATUS(child.RawStatus()), 0);
    EXPECT_EQ(child.Output(), plain.out);
  }
}

// A terminal that cannot rewrite a line (TERM dumb or unset) gets the plain
// program: no key-at-a-time input, no status line, Enter quits.
TEST_F(TerminalTest, DumbTerminalGetsThePlainProgram) {
  std::string song = WriteFile("slow.kwm", SlowSong());
  ChildResult plain = RunChild({kKwplay, song}, kDummyAudio, "\n", 30);
  ASSERT_EQ(plain.status, 0);
  const std::string prompt = "to quit";
  for (const char* term : {"TERM=dumb", "TERM"}) {
    SCOPED_TRACE(term);
    PtyChild child({kKwplay, song}, {"SDL_AUDIODRIVER=dummy", term});
    ASSERT_TRUE(child.WaitUntil([&](const std::string& out) { return out.ends_with(prompt); }, 30));
    // Time for a status line to come, if one were drawn.
    child.WaitUntil([](const std::string&) { return false; }, 0.5);
    EXPECT_TRUE(child.Output().ends_with(prompt)) << child.Output();
    EXPECT_TRUE(SettingsRestored(child.Settings())) << "the terminal was changed";
    child.Type("\n");
    ASSERT_TRUE(child.WaitForExit(30));
    ASSERT_TRUE(WIFEXITED(child.RawStatus()));
    EXPECT_EQ(WEXITSTATUS(child.RawStatus()), 0);
    std::string expected = plain.out;
    expected.insert(expected.find(prompt) + prompt.size(), "\n");  // the terminal's echo of Enter
    EXPECT_EQ(child.Output(), expected);
  }
}

// Narrowed while playing: the next line is drawn at once, cut to the new width.
TEST_F(TerminalTest, NarrowedTerminalGetsALineThatFits) {
  PtyChild child({kKwplay, WriteFile("slow.kwm", SlowSong())}, kDummyAudio);
  ASSERT_TRUE(WaitForStatus(child, 0, [](const Status&) { return true; })) << child.Output();
  size_t from = child.Output().size();
  child.Resize(30, 30);
  ASSERT_TRUE(child.WaitUntil(
      [&](const std::string& out) {
        size_t at = out.find('\r', from), end = out.find("\033[K", at);
        return at != std::string::npos && end != std::string::npos;
      },
      5));
  const std::string& out = child.Output();
  for (size_t at = out.find('\r', from); at != std::string::npos; at = out.find('\r', at + 1)) {
    size_t end = out.find("\033[K", at);
    if (end == std::string::npos) break;
    std::string line = out.substr(at + 1, end - at - 1);
    EXPECT_LE(line.size(), 29u) << line;
  }
  child.Type("q");
  ASSERT_TRUE(child.WaitForExit(30));
  EXPECT_TRUE(SettingsRestored(child.Settings()));
}

// Without a sound device the status line says so instead of a clock that stands still.
TEST_F(TerminalTest, NoSoundDeviceIsShownInTheStatusLine) {
  PtyChild child({kKwplay, WriteFile("slow.kwm", SlowSong())}, {"SDL_AUDIODRIVER=no-such-driver"});
  ASSERT_TRUE(child.WaitUntil(
      [](const std::string& out) {
        return out.find("\rno sound device  (one pass 04:04.9)  step 0  row 00  speed 6\033[K") != std::string::npos;
      },
      30))
      << child.Output();
  EXPECT_NE(child.Output().find("No sound device: nothing will be heard"), std::string::npos);
  child.Type("q");
  ASSERT_TRUE(child.WaitForExit(30));
  ASSERT_TRUE(WIFEXITED(child.RawStatus()));
  EXPECT_EQ(WEXITSTATUS(child.RawStatus()), 0);
}

namespace {
char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}
}  // namespace

// Started in the background (`kwplay song &` from a shell with job control), it
// plays without touching the terminal; brought to the foreground, the status
// line and the keys start.
TEST_F(TerminalTest, BackgroundStartPlaysAndLeavesTheTerminalAlone) {
  const std::string script =
      "set -m\n"
      "\"$1\" \"$2\" &\n"
      "echo \"started $!\"\n"
      "read -r go\n"
      "fg %1 > /dev/null\n";
  PtyChild child({"/bin/bash", "-c", script, "bash", kKwplay, WriteFile("slow.kwm", SlowSong())}, kDummyAudio);
  ASSERT_TRUE(child.WaitUntil([](const std::string& out) { return out.find("to quit") != std::string::npos; }, 30))
      << child.Output();
  std::smatch m;
  std::string out = child.Output();
  ASSERT_TRUE(std::regex_search(out, m, std::regex("started (\\d+)"))) << out;
  pid_t player = std::stoi(m[1]);
  child.WaitUntil([](const std::string&) { return false; }, 1.5);
  EXPECT_NE(ProcessState(player), 'T') << "stopped in the background";
  EXPECT_TRUE(SettingsRestored(child.Settings())) << "the terminal was changed from the background";
  EXPECT_TRUE(StatusLines(child.Output()).empty()) << child.Output();

  size_t seen = CountStatus(child);
  child.Type("go\n");
  // In the foreground: the status line, which shows the time played meanwhile.
  ASSERT_TRUE(WaitForStatus(child, seen, [](const Status& s) { return s.tenths >= 15; })) << child.Output();
  EXPECT_FALSE(child.Settings().c_lflag & (ICANON | ECHO));
  child.Type("q");
  ASSERT_TRUE(child.WaitForExit(30));
  ASSERT_TRUE(WIFEXITED(child.RawStatus()));
  EXPECT_EQ(WEXITSTATUS(child.RawStatus()), 0);
  EXPECT_TRUE(SettingsRestored(child.Settings()));
}

// Names from files (song, instrument, file) reach the terminal with their
// control characters shown, never acted on: in --info, the listing, the status
// line and the list's lines. --info --json keeps its own escapes.
TEST_F(TerminalTest, NamesFromFilesShowTheirControlCharacters) {
  const std::string hostile = "\033[2J\033]2;PWNED\007\033[31mRED";
  const std::string shown = "\\x1b[2J\\x1b]2;PWNED\\x07\\x1b[31mRED";
  ModuleBuilder b;
  b.Name(hostile).AddStep(1, 2, 2, 2);
  b.SetSampled(1, {"\033[5mblink\233" "2J", std::vector<int8_t>(64, 50), 0, 32, 64});
  b.SetCell(1, 0, {20, 1, 2, 255});
  const std::string song = WriteFile("song\033[2J.kwm", b.Build());
  const std::string songShown = (dir / "song\\x1b[2J.kwm").string();
  auto noControls = [](const std::string& text) {
    return text.find_first_of("\007\233") == std::string::npos && text.find("\033[2J") == std::string::npos &&
           text.find("\033]") == std::string::npos && text.find("\033[31m") == std::string::npos &&
           text.find("\033[5m") == std::string::npos;
  };

  ChildResult info = RunChild({kKwplay, "--info", song}, {}, "", 20);
  EXPECT_EQ(info.status, 0);
  EXPECT_TRUE(noControls(info.out)) << info.out;
  EXPECT_NE(info.out.find("File:          " + songShown + "\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Song name:     " + shown + "\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("01: sampled    \\x1b[5mblink\\x9b2J        length"), std::string::npos) << info.out;
  ChildResult json = RunChild({kKwplay, "--info", "--json", song}, {}, "", 20);
  EXPECT_NE(json.out.find(R"("name": "\u001b[2J\u001b]2;PWNED\u0007\u001b[31mRED")"), std::string::npos) << json.out;

  ChildResult plain = RunChild({kKwplay, song}, kDummyAudio, "\n", 20);
  EXPECT_EQ(plain.status, 0);
  EXPECT_TRUE(noControls(plain.out)) << plain.out;
  EXPECT_NE(plain.out.find("Module name: " + shown + " \n\n01: \\x1b[5mblink\\x9b2J\n"), std::string::npos) << plain.out;
  const std::string missing = (dir / "gone\033]2;X\007").string();
  ChildResult gone = RunChild({kKwplay, missing}, kDummyAudio, "\n", 20);
  EXPECT_NE(gone.out.find("Could not open file:" + (dir / "gone\\x1b]2;X\\x07").string() + "\n"), std::string::npos)
      << gone.out;
  ChildResult list = RunChild({kKwplay, "--end", "0.1", missing, song}, kDummyAudio, "", 20);
  EXPECT_EQ(list.err, "kwplay: " + (dir / "gone\\x1b]2;X\\x07").string() + ": No such file or directory\n")
      << list.err;
  EXPECT_TRUE(noControls(list.out + list.err));

  // On a terminal, the status line's title, with the pattern view above it.
  PtyChild child({kKwplay, "--loops", "0", "--pattern", song}, kDummyAudio);
  ASSERT_TRUE(child.WaitUntil([&](const std::string& out) { return out.find("[1/1] " + shown + "  00:") != std::string::npos; },
                              30)) << child.Output();
  child.Type("q");
  ASSERT_TRUE(child.WaitForExit(30));
  EXPECT_TRUE(noControls(child.Output())) << child.Output();
}
