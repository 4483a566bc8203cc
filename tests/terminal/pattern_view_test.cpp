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
  ASSERT_EQ(module.Init(), 0);

  std::vector<std::string> lines = FormatPatternView(module, 0, 14, 200, 5);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], " 12 | --- .. 0 00 | --- .. 0 00 | --- .. 0 00 | --- .. 0 00");
  EXPECT_EQ(lines[2], ">14 | --- .. 0 00 | --- .. 2 03 | --- .. 0 00 | --- .. 2 03");
  EXPECT_EQ(lines[3], " 15 | C-4 01 9 3A | --- .. 0 00 | C-4 01 9 3A | --- .. 0 00");
  EXPECT_EQ(lines[4], "") << "past the pattern's end";

  lines = FormatPatternView(module, 1, 0, 10, 40);
  ASSERT_EQ(lines.size(), 17u) << "no more than a pattern and a blank";
  EXPECT_EQ(lines[8], ">00 | --- ");
  EXPECT_TRUE(FormatPatternView(module, 2, 0, 80, 9).empty()) << "a step the module does not have";
  EXPECT_TRUE(FormatPatternView(module, 0, 0, 80, 0).empty());
}
