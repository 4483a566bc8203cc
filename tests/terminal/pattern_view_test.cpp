// SPDX-License-Identifier: MIT
// The pattern view's lines: the rows around the playing row, its mark, the
// cells of the four voices, and the cut to the terminal's size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kwplay/module.h"
#include "module_builder.h"
#include "pattern_view.h"

using namespace kwtest;

TEST(PatternView, NoteNamesCoverThePeriodTable) {
  EXPECT_EQ(NoteName(0), "---");
  EXPECT_EQ(NoteName(1), "C-1");
  EXPECT_EQ(NoteName(14), "C#2");
  EXPECT_EQ(NoteName(84), "B-7");
  EXPECT_EQ(NoteName(85), "?55");
  EXPECT_EQ(NoteName(0xFF), "?FF");
}

TEST(PatternView, RowsAroundThePlayingRowCutToTheTerminal) {
  ModuleBuilder b;
  b.AddStep(1, 2, 1, 2).AddStep(2, 2, 2, 2).AddTable(SquareTable());
  b.SetSampled(1, {"a", std::vector<int8_t>(16, 10)});
  b.SetCell(1, 15, {37, 1, 9, 0x3A}).SetCell(2, 14, {0, 0, 2, 3});
  HeapImage image(b.Build());
  Module module(image.data(), image.size());
  ASSERT_EQ(module.Init(), LoadResult::kLoaded);

  std::vector<std::string> lines = FormatPatternView(module, 0, 14, 200, 6);
  ASSERT_EQ(lines.size(), 6u) << "a header and five rows";
  EXPECT_EQ(lines[0], "    | pat 1       | pat 2       | pat 1       | pat 2");
  EXPECT_EQ(lines[1], " 12 | --- .. 0 00 | --- .. 0 00 | --- .. 0 00 | --- .. 0 00");
  EXPECT_EQ(lines[3], ">14 | --- .. 0 00 | --- .. 2 03 | --- .. 0 00 | --- .. 2 03");
  EXPECT_EQ(lines[4], " 15 | C-4 01 9 3A | --- .. 0 00 | C-4 01 9 3A | --- .. 0 00");
  EXPECT_EQ(lines[5], "") << "past the pattern's end";

  lines = FormatPatternView(module, 1, 0, 10, 40);
  ASSERT_EQ(lines.size(), 18u) << "no more than a header, a pattern and a blank";
  EXPECT_EQ(lines[0], "    | pat ");
  EXPECT_EQ(lines[9], ">00 | --- ");
  EXPECT_TRUE(FormatPatternView(module, 2, 0, 80, 9).empty()) << "a step the module does not have";
  EXPECT_TRUE(FormatPatternView(module, 0, 0, 80, 0).empty());
}

// Notes and instruments as the player plays them: the step's transpose and
// sound transpose added (signed bytes), command 10 keeping either out, a note
// transposed to 0 no note; the header names each voice's transposes.
TEST(PatternView, CellsShowTheStepsTransposes) {
  ModuleBuilder b;
  Step step;
  step.pattern = {1, 1, 1, 1};
  step.transpose = {3, 0xFB, 12, 0};      // +3, -5, +12, none
  step.soundTranspose = {0, 1, 0xFF, 0};  // none, +1, -1, none
  b.AddStep(step).AddTable(SquareTable());
  b.SetSampled(1, {"a", std::vector<int8_t>(16, 10)});
  b.SetCell(1, 0, {10, 2, 0, 0});         // A-1, instrument 2
  b.SetCell(1, 1, {5, 2, 10, 0x10});      // command 10, high nibble: the note stays
  b.SetCell(1, 2, {5, 2, 10, 0x01});      // low nibble: the instrument stays
  HeapImage image(b.Build());
  Module module(image.data(), image.size());
  ASSERT_EQ(module.Init(), LoadResult::kLoaded);

  std::vector<std::string> lines = FormatPatternView(module, 0, 0, 200, 4);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "    | pat 1 +3    | pat 1 -5/+1 | pat 1 +12/-1 | pat 1");
  EXPECT_EQ(lines[2], ">00 | C-2 02 0 00 | E-1 03 0 00 | A-2 01 0 00 | A-1 02 0 00");
  EXPECT_EQ(lines[3], " 01 | E-1 02 A 10 | E-1 03 A 10 | E-1 01 A 10 | E-1 02 A 10");
  lines = FormatPatternView(module, 0, 2, 200, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], ">02 | G-1 02 A 01 | --- 02 A 01 | E-2 02 A 01 | E-1 02 A 01")
      << "note 5 with -5 is no note";
}
