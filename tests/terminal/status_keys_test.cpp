// SPDX-License-Identifier: MIT
// The status line's text and the decoding of the keys typed while playing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "status_line.h"
#include "terminal.h"

TEST(StatusLine, TimePositionSpeedAndAMeterPerVoice) {
  struct Case { const char* name; StatusView view; int width; std::string line; };
  const Case cases[] = {
      {"start", {0, 2309, 0, 0, 6, {0, 0, 0, 0}, false}, 200,
       "00:00.0 / 00:46.1  step 0  row 00  speed 6   1 ....  2 ....  3 ....  4 ...."},
      // Any sound lights a cell; full volume lights all four.
      {"meters", {617, 2309, 12, 7, 3, {1, 16, 17, 64}, false}, 200,
       "00:12.3 / 00:46.1  step 12  row 07  speed 3   1 #...  2 #...  3 ##..  4 ####"},
      {"past an hour", {50 * 3725 + 4, 50 * 3600, 255, 15, 255, {64, 64, 64, 64}, false}, 200,
       "62:05.0 / 60:00.0  step 255  row 15  speed 255   1 ####  2 ####  3 ####  4 ####"},
      {"paused", {100, 2309, 1, 2, 6, {64, 0, 0, 0}, true}, 200,
       "00:02.0 / 00:46.1  step 1  row 02  speed 6   -- paused --"},
      {"cut to the width", {100, 2309, 1, 2, 6, {64, 0, 0, 0}, false}, 20, "00:02.0 / 00:46.1  s"},
      // Voices are 1 to 4, as --mute, --solo and the keys name them.
      {"muted voices", {100, 2309, 1, 2, 6, {64, 64, 0, 0}, false, false, 0b0101}, 200,
       "00:02.0 / 00:46.1  step 1  row 02  speed 6   1 mute  2 ####  3 mute  4 ...."},
      // The clock would stand still: the line says why instead.
      {"no sound device", {0, 2309, 0, 0, 6, {0, 0, 0, 0}, false, true}, 200,
       "no sound device  (one pass 00:46.1)  step 0  row 00  speed 6"},
      // The output stage: only what is away from its default, after the meters.
      {"width and gain", {0, 2309, 0, 0, 6, {0, 0, 0, 0}, false, false, 0, 60, -3}, 200,
       "00:00.0 / 00:46.1  step 0  row 00  speed 6   1 ....  2 ....  3 ....  4 ....  width 60%  gain -3 dB"},
      {"louder, normalised, crossfeed", {0, 2309, 0, 0, 6, {0, 0, 0, 0}, true, false, 0, 100, 2, true, true}, 200,
       "00:00.0 / 00:46.1  step 0  row 00  speed 6   -- paused --  gain +2 dB  normalize  crossfeed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatStatusLine(c.view, c.width), c.line);
  }
  // The widest line of a song below 1000 steps fits an 80-column terminal
  // with a column to spare.
  StatusView widest{50 * 5999, 50 * 5999, 999, 15, 255, {64, 64, 64, 64}, false};
  EXPECT_LE(FormatStatusLine(widest, 1000).size(), 79u);
}

TEST(StatusLine, FitToWidthCountsCharactersAndNeverSplitsOne) {
  EXPECT_EQ(FitToWidth("abcdef", 4), "abcd");
  EXPECT_EQ(FitToWidth("abc", 4), "abc");
  EXPECT_EQ(FitToWidth("abc", 0), "a") << "at least one";
  // Two-, three- and four-byte characters count once each.
  EXPECT_EQ(FitToWidth("\xc3\xa4\xe2\x82\xac\xf0\x9f\x8e\xb5xyz", 4), "\xc3\xa4\xe2\x82\xac\xf0\x9f\x8e\xb5x");
  EXPECT_EQ(FitToWidth("ab\xe2\x82\xac", 2), "ab");
}

TEST(KeyDecoder, KeysAndEscapeSequences) {
  using K = Key;
  struct Case { const char* name; std::string bytes; std::vector<Key> keys; };
  const Case cases[] = {
      {"quit", "\n\rqQ", {K::kQuit, K::kQuit, K::kQuit, K::kQuit}},
      {"pause and steps", " nNpP", {K::kPause, K::kNextStep, K::kNextStep, K::kPreviousStep, K::kPreviousStep}},
      {"cursor keys, normal and application mode", "\033[C\033[D\033OC\033OD",
       {K::kNextStep, K::kPreviousStep, K::kNextStep, K::kPreviousStep}},
      {"with modifiers", "\033[1;5C", {K::kNextStep}},
      // Their final letters must not count as the keys q, n, p or space.
      {"other sequences are swallowed whole", "\033[A\033OP\033[15~\033[1;2Q\033[200~", {}},
      {"a lone Escape before a key", "\033q", {K::kQuit}},
      {"list, seek, voices and view", "><\033[6~\033[5~fbFB1234vV",
       {K::kNextFile, K::kPreviousFile, K::kNextFile, K::kPreviousFile, K::kForward, K::kBack, K::kForwardLong,
        K::kBackLong, K::kVoice1, K::kVoice2, K::kVoice3, K::kVoice4, K::kPatternView, K::kPatternView}},
      {"width and volume", "[]-+=", {K::kNarrower, K::kWider, K::kQuieter, K::kLouder, K::kLouder}},
      {"other keys", "xZ05\t", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDecoder decoder;
    std::vector<Key> got;
    for (unsigned char b : c.bytes)
      if (Key k = decoder.Feed(b); k != K::kNone) got.push_back(k);
    EXPECT_EQ(got, c.keys);
  }
}
