// SPDX-License-Identifier: MIT
// kwplay's list, seek, voice and view keys on a terminal: the list position
// in the status line, > and < between files, f b F B on the clock, 1 to 4 on
// the meters, and the pattern view drawn above the status line and erased on
// the way out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "module_builder.h"
#include "program_files.h"

using namespace kwtest;

namespace {

const std::vector<std::string> kDummyAudio = {"SDL_AUDIODRIVER=dummy"};

// One step at speed 255: a row lasts 5.1 s, a pass 81.6 s.
std::vector<uint8_t> SlowSong(const std::string& name) {
  ModuleBuilder b;
  b.Name(name).AddStep(1, 2, 2, 2);
  b.SetSampled(1, {"loud", std::vector<int8_t>(64, 50), 0, 32, 64});
  b.SetCell(1, 0, {20, 1, 2, 255}).SetCell(1, 1, {13, 1, 0, 0});
  return b.Build();
}

// The text after the last carriage return: the status line drawn last.
std::string LastStatus(const std::string& out) {
  size_t at = out.rfind('\r');
  return at == std::string::npos ? "" : out.substr(at + 1, out.find("\033[K", at) - at - 1);
}

// Seconds on the clock of the last status line ("[1/2] a  00:12.3 / ...").
int Clock(const std::string& out) {
  static const std::regex time(R"((\d\d):(\d\d)\.\d / )");
  std::smatch m;
  std::string line = LastStatus(out);
  if (!std::regex_search(line, m, time)) return -1;
  return std::stoi(m[1]) * 60 + std::stoi(m[2]);
}

bool WaitForLast(PtyChild& child, const std::function<bool(const std::string&)>& wanted) {
  return child.WaitUntil([&](const std::string& out) { return wanted(LastStatus(out)); }, 30);
}

class ListKeysTest : public ScratchFolder {};

}  // namespace

TEST_F(ListKeysTest, ListKeysMoveBetweenFilesAndSeekKeysMoveTheClock) {
  std::string a = WriteFile("a.kwm", SlowSong("first")), b = WriteFile("b.kwm", SlowSong("second"));
  PtyChild child({kKwplay, "--loops", "0", a, b}, kDummyAudio);
  auto starts = [](const std::string& prefix) {
    return [prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; };
  };
  ASSERT_TRUE(WaitForLast(child, starts("[1/2] first  00:"))) << child.Output();
  child.Type(">");
  ASSERT_TRUE(WaitForLast(child, starts("[2/2] second  00:"))) << child.Output();
  child.Type("\033[5~");  // Page Up
  ASSERT_TRUE(WaitForLast(child, starts("[1/2] first  00:"))) << child.Output();

  child.Type("F");
  ASSERT_TRUE(child.WaitUntil([](const std::string& out) { return Clock(out) >= 60; }, 30)) << child.Output();
  child.Type("f");
  ASSERT_TRUE(child.WaitUntil([](const std::string& out) { return Clock(out) >= 70; }, 30));
  child.Type("Bb");
  ASSERT_TRUE(child.WaitUntil([](const std::string& out) { int c = Clock(out); return c >= 0 && c < 10; }, 30));
  child.Type("13");  // the meters number the voices as the keys do
  ASSERT_TRUE(WaitForLast(child, [](const std::string& line) {
    return line.find("  1 mute  2 ....  3 mute  4 ....") != std::string::npos;
  })) << child.Output().substr(child.Output().size() - 300);
  child.Type("1");
  ASSERT_TRUE(WaitForLast(child, [](const std::string& line) {
    return line.find("  1 ####  2 ....  3 mute  4 ....") != std::string::npos;
  }));
  child.Type("q");
  ASSERT_TRUE(child.WaitForExit(30));
  EXPECT_TRUE(WIFEXITED(child.RawStatus()) && WEXITSTATUS(child.RawStatus()) == 0);
}

TEST_F(ListKeysTest, PatternViewStandsAboveTheStatusLineAndGoesOnEveryWayOut) {
  std::string song = WriteFile("song.kwm", SlowSong("viewed"));
  PtyChild child({kKwplay, "--pattern", song}, kDummyAudio);
  // A header, then nine rows around the playing row 0: four blank, the marked row, rows 1 to 4.
  const std::string marked = ">00 | G-2 01 2 FF | --- .. 0 00 | --- .. 0 00 | --- .. 0 00\033[K\n";
  const std::string next = " 01 | C-2 01 0 00 | --- .. 0 00";
  // Redrawn in place: up over its ten lines and erased first.
  ASSERT_TRUE(child.WaitUntil([&](const std::string& out) {
    size_t at = out.find(marked);
    return at != std::string::npos && out.find("\r\033[10A\033[J", at) != std::string::npos;
  }, 30)) << child.Output();
  std::string out = child.Output();
  size_t at = out.find(marked);
  EXPECT_EQ(out.compare(at + marked.size(), next.size(), next), 0) << out.substr(at);

  // v hides it; the line above the status line is the prompt again.
  child.Type("v");
  size_t before = child.Output().size();
  ASSERT_TRUE(child.WaitUntil([&](const std::string& o) { return o.find("\r\033[10A\033[J", before) != std::string::npos; }, 30));
  child.Type("v");
  before = child.Output().size();
  ASSERT_TRUE(child.WaitUntil([&](const std::string& o) { return o.find(marked, before) != std::string::npos; }, 30)) << testing::PrintToString(child.Output().substr(before));
  child.Type("q");
  ASSERT_TRUE(child.WaitForExit(30));
  out = child.Output();
  // Erased with the status line: up over its ten lines, and to the screen's end.
  EXPECT_NE(out.find("\r\033[K\033[10A\033[J\n\n"), std::string::npos) << out.substr(out.size() - 200);
  EXPECT_TRUE(WIFEXITED(child.RawStatus()) && WEXITSTATUS(child.RawStatus()) == 0);

  // Off a terminal it never appears.
  PtyChild piped({kKwplay, "--pattern", song}, kDummyAudio, PtyOptions{false, true});
  piped.Type("q\n");
  ASSERT_TRUE(piped.WaitForExit(30));
  EXPECT_EQ(piped.Output().find(">00 |"), std::string::npos);
}

namespace {

// One redraw of the pattern view and the status line below it.
struct Redraw {
  std::string header, marked, status;
  int statusStep = -1, statusRow = -1, markedRow = -1;
};

std::vector<Redraw> Redraws(const std::string& out) {
  static const std::regex position(R"(step (\d+)  row (\d\d))");
  std::vector<Redraw> found;
  for (size_t at = out.find('\r'); at != std::string::npos; at = out.find('\r', at + 1)) {
    const std::string chunk = out.substr(at + 1, out.find('\r', at + 1) - at - 1);
    std::vector<std::string> lines;
    for (size_t from = 0, end; (end = chunk.find("\033[K", from)) != std::string::npos; from = end + 3)
      lines.push_back(chunk.substr(from, end - from));
    if (lines.size() < 2) continue;  // no view above the status line
    Redraw r;
    r.header = lines[0].substr(lines[0].find_last_of('J') + 1);  // after the move up and erase
    const size_t statusAt = lines.back().find_first_not_of('\n');
    if (statusAt == std::string::npos) continue;  // a redraw still being written
    r.status = lines.back().substr(statusAt);
    for (const std::string& line : lines)
      if (line.size() > 4 && line[1] == '>') r.marked = line.substr(1);  // after the newline
    std::smatch m;
    if (!std::regex_search(r.status, m, position) || r.marked.empty()) continue;
    r.statusStep = std::stoi(m[1]);
    r.statusRow = std::stoi(m[2]);
    r.markedRow = std::stoi(r.marked.substr(1, 2));
    found.push_back(r);
  }
  return found;
}

}  // namespace

// The view marks the row being heard, the one the status line names, from the
// very start; its notes are those heard, the step's transpose added, and its
// header names the transpose.
TEST_F(ListKeysTest, PatternViewMarksTheRowHeardWithTheStepsTranspose) {
  ModuleBuilder b;
  b.Name("transposed").AddTable(SquareTable());
  b.AddStep(1, 2, 2, 2);
  Step up;
  up.pattern = {1, 2, 2, 2};
  up.transpose = {3, 0, 0, 0};
  b.AddStep(up);
  b.SetSampled(1, {"tone", std::vector<int8_t>(64, 50), 0, 32, 64});
  b.SetCell(1, 0, {10, 1, 2, 3});  // A-1, speed 3: a pass is 2 s
  for (int row = 1; row < 16; ++row) b.SetCell(1, row, {static_cast<uint8_t>(10 + row), 1, 0, 0});
  PtyChild child({kKwplay, "--pattern", WriteFile("song.kwm", b.Build())}, kDummyAudio);
  ASSERT_TRUE(child.WaitUntil([](const std::string& out) { return Redraws(out).size() >= 25; }, 30))
      << child.Output();
  for (const Redraw& r : Redraws(child.Output())) {
    SCOPED_TRACE(r.status);
    EXPECT_EQ(r.markedRow, r.statusRow);
    EXPECT_EQ(r.header, r.statusStep == 1 ? "    | pat 1 +3    | pat 2       | pat 2       | pat 2"
                                          : "    | pat 1       | pat 2       | pat 2       | pat 2");
  }

  // Paused, at the start of step 1, then of step 0 (00:00.0, nothing read yet).
  child.Type(" ");
  ASSERT_TRUE(child.WaitUntil([](const std::string& out) {
    std::vector<Redraw> r = Redraws(out);
    return !r.empty() && r.back().status.find("-- paused --") != std::string::npos;
  }, 30));
  child.Type(Redraws(child.Output()).back().statusStep == 0 ? "n" : "nn");
  struct Expected { const char* key; std::string status, marked; };
  const Expected moves[] = {
      {"", "00:01.0 / 00:02.0  step 1  row 00", ">00 | C-2 01 2 03 | --- .. 0 00"},
      {"p", "00:00.0 / 00:02.0  step 0  row 00", ">00 | A-1 01 2 03 | --- .. 0 00"},
  };
  for (const Expected& e : moves) {
    SCOPED_TRACE(e.status);
    child.Type(e.key);
    ASSERT_TRUE(child.WaitUntil([&](const std::string& out) {
      std::vector<Redraw> r = Redraws(out);
      return !r.empty() && r.back().status.rfind(e.status, 0) == 0;
    }, 30)) << Redraws(child.Output()).back().status;
    EXPECT_EQ(Redraws(child.Output()).back().marked.rfind(e.marked, 0), 0u) << Redraws(child.Output()).back().marked;
  }
  child.Type("q");
  ASSERT_TRUE(child.WaitForExit(30));
}

TEST_F(ListKeysTest, WidthAndVolumeKeysShowInTheStatusLine) {
  std::string song = WriteFile("a.kwm", SlowSong("wide"));
  PtyChild child({kKwplay, "--stereo", "50", song}, kDummyAudio);
  auto ends = [](const std::string& tail) {
    return [tail](const std::string& line) {
      return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
  };
  ASSERT_TRUE(WaitForLast(child, ends("  width 50%"))) << LastStatus(child.Output());
  child.Type("[[---");
  ASSERT_TRUE(WaitForLast(child, ends("  width 30%  gain -3 dB"))) << LastStatus(child.Output());
  // Held at the ends of their ranges; back at the defaults the line says nothing of them.
  child.Type(std::string(30, ']') + "+++");
  ASSERT_TRUE(WaitForLast(child, ends("  width 200%"))) << LastStatus(child.Output());
  child.Type(std::string(10, '['));
  ASSERT_TRUE(WaitForLast(child, [](const std::string& line) {
    return line.find("speed") != std::string::npos && line.find("width") == std::string::npos &&
           line.find("gain") == std::string::npos;
  })) << LastStatus(child.Output());
  child.Type("q");
  EXPECT_TRUE(child.WaitForExit(30));
}
