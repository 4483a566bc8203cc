// SPDX-License-Identifier: MIT
// Names from files made printable: nothing a terminal acts on gets through,
// every other character stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "kwplay/printable_text.h"

TEST(PrintableText, ControlsAndBadBytesShowAsHexAndTheRestStays) {
  struct Case { const char* name; std::string text, shown; };
  const Case cases[] = {
      {"plain text", "Neon Drift 2 \\o/", "Neon Drift 2 \\o/"},
      {"empty", "", ""},
      // The song name of the report: clear screen, window title, bell, colour.
      {"escape sequences", "\x1b[2J\x1b]2;PWNED\x07\x1b[31mRED", "\\x1b[2J\\x1b]2;PWNED\\x07\\x1b[31mRED"},
      {"C0 controls and DEL", std::string("a\0b\tc\nd\re\x7f", 10), "a\\x00b\\x09c\\x0ad\\x0de\\x7f"},
      {"C1 controls as UTF-8 (U+009B is CSI)", "x\xc2\x9b" "2Jy\xc2\x80\xc2\x9f", "x\\xc2\\x9b2Jy\\xc2\\x80\\xc2\\x9f"},
      {"the first characters past C1 stay", "\xc2\xa0\xc3\xa4", "\xc2\xa0\xc3\xa4"},
      {"three and four bytes", "\xe2\x82\xac \xf0\x9f\x8e\xb5 \xef\xbf\xbd", "\xe2\x82\xac \xf0\x9f\x8e\xb5 \xef\xbf\xbd"},
      {"a raw C1 byte is not UTF-8", "\x9b" "2J", "\\x9b2J"},
      {"Latin-1 bytes", "Caf\xe9", "Caf\\xe9"},
      {"a lone continuation byte", "\x80", "\\x80"},
      {"cut short at the end", "ab\xe2\x82", "ab\\xe2\\x82"},
      {"cut short by a control", "\xe2\x1b[0m", "\\xe2\\x1b[0m"},
      {"overlong forms", "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf\\xf0\\x80\\x80\\xaf"},
      {"surrogates", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80\xf5\x80", "\\xf4\\x90\\x80\\x80\\xf5\\x80"},
      {"the last code point stays", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PrintableText(c.text), c.shown);
  }
}
