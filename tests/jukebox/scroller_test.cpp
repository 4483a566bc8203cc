// SPDX-License-Identifier: MIT
// The scroller's stepping and wrap, and the frame clock's sleep.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame_clock.h"
#include "scroller.h"

namespace {

// Checks the scroller through its globals scrollptr and scroll_x, which the stepping tests set
// first because they outlast a test. StepScroller moves them, and ForEachScrollerChar reports the
// characters in view. The frame clock's sleep is checked as plain arithmetic.
TEST(Scroller, MovesOneCharacterEvery17Frames) {
  scrollptr = scrolltext;
  scroll_x = 0.5f;
  for (int frame = 1; frame <= 16; ++frame) StepScroller();
  // Each step takes 0.03: 0.5 - 16 * 0.03 = 0.02, near only, as float rounding adds up.
  EXPECT_NEAR(scroll_x, 0.02f, 1e-5);
  EXPECT_EQ(scrollptr, scrolltext);
  StepScroller();  // -0.01: back to 0.5, one character on
  EXPECT_EQ(scroll_x, 0.5f);
  EXPECT_EQ(scrollptr, scrolltext + 1);
}

TEST(Scroller, TextStartsWithFortyBlanksThenTheHelp) {
  std::string text = scrolltext;
  EXPECT_EQ(text.find_first_not_of(' '), 40u);
  const std::string help =
      "... USE CURSOR UP AND DOWN TO SELECT, CURSOR LEFT AND RIGHT MOVES 8 ENTRIES, "
      "(ENTER) SELECTS AND (F12) OR (ESCAPE) QUITS... ";
  EXPECT_EQ(text.substr(40, help.size()), help);
  EXPECT_EQ(text.substr(text.size() - 6), " ...  ");
}

TEST(Scroller, WrapsFromTheLastCharacterToTheFirst) {
  size_t length = std::strlen(scrolltext);
  scrollptr = scrolltext + length - 1;
  scroll_x = 0.01f;
  std::string shown;
  float first = 0, last = 0;
  int drawn = 0;
  ForEachScrollerChar([&](char c, float x) {
    if (drawn++ == 0) first = x;
    last = x;
    shown += c;
  });
  EXPECT_EQ(drawn, 40);
  // The row starts at scroll_x - 10 and advances 0.5 a character: -9.99 + 39 * 0.5 = 9.51.
  EXPECT_NEAR(first, -9.99f, 1e-4);
  EXPECT_NEAR(last, 9.51f, 1e-4);
  // The text's last blank, then its first 39 characters: drawing wraps within one row.
  EXPECT_EQ(shown, " " + std::string(scrolltext, 39));

  StepScroller();
  EXPECT_EQ(scrollptr, scrolltext);  // past the end: the start again
  scroll_x = 0.5f;
  drawn = 0;
  ForEachScrollerChar([&](char, float) { ++drawn; });
  EXPECT_EQ(drawn, 39);  // from -9.5: 9.5 is the last below 10
}

TEST(FrameClock, SleepsWhatIsLeftOf20Milliseconds) {
  const struct {
    int now, last, sleep;
  } cases[] = {
      {10000, 0, 10000},     {20000, 0, 0},         {25000, 0, 0},
      {3000, 995000, 12000},  // the microseconds part wrapped: 8000 elapsed
      {500000, 500000, 20000}, {0, 999999, 19999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.now << " after " << c.last);
    // An overdue frame gives 0, never a negative sleep; equal readings count as no time elapsed,
    // so the full 20000.
    EXPECT_EQ(FrameSleepMicros(c.now, c.last), c.sleep);
  }
}

}  // namespace
