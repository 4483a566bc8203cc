// SPDX-License-Identifier: MIT
// Glyph cells and texture coordinates, and the generated font sheet's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "font_image.h"
#include "glyphs.h"

namespace {

TEST(Glyphs, CharactersToCells) {
  const struct {
    char c;
    int cell;
  } cases[] = {
      {'0', 0},  {'9', 9},  {'A', 10}, {'a', 10}, {'Z', 35}, {'z', 35}, {'.', 36},
      {'_', 37}, {'(', 38}, {')', 39}, {',', 40}, {' ', -1}, {'-', -1}, {'!', -1},
      {'\0', -1}, {'\n', -1}, {static_cast<char>(0xC9), -1}, {'[', -1}, {'@', -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.c));
    EXPECT_EQ(GlyphCell(c.c), c.cell);
  }
}

TEST(Glyphs, QuadCornersAndTextureCoordinates) {
  const struct {
    char c;
    float u, v;  // left and top edge of the cell
  } cases[] = {{'A', 0.25f, 0.859375f}, {'9', 0.125f, 0.859375f}, {',', 0.0f, 0.296875f},
               {'0', 0.0f, 1.0f},       {'z', 0.375f, 0.4375f}, {'_', 0.625f, 0.4375f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.c);
    GlyphQuad q;
    ASSERT_TRUE(MakeGlyphQuad(c.c, 1.0f, -2.0f, 3.15f, 0.6f, q));
    const float s[4] = {c.u, c.u + 0.125f, c.u + 0.125f, c.u};
    const float t[4] = {c.v - 0.140625f, c.v - 0.140625f, c.v, c.v};
    const float x[4] = {0.7f, 1.3f, 1.3f, 0.7f};
    const float y[4] = {-2.3f, -2.3f, -1.7f, -1.7f};
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(q.s[i], s[i]) << i;
      EXPECT_FLOAT_EQ(q.t[i], t[i]) << i;
      EXPECT_FLOAT_EQ(q.x[i], x[i]) << i;
      EXPECT_FLOAT_EQ(q.y[i], y[i]) << i;
    }
    EXPECT_EQ(q.z, 3.15f);
  }
  GlyphQuad q;
  EXPECT_FALSE(MakeGlyphQuad('-', 0, 0, 0, 1, q));
}

TEST(Glyphs, CentredStart) {
  EXPECT_FLOAT_EQ(CentredStart("SONG1.MOD", 0.6f), -2.4f);
  EXPECT_FLOAT_EQ(CentredStart("ABCDE", 0.6f), -1.2f);
  EXPECT_FLOAT_EQ(CentredStart("X", 0.4f), 0.0f);
}

// Sheet pixel (x, y) with y counted from the top of the sheet.
const unsigned char* Pixel(int x, int y) { return &texture1[((255 - y) * 256 + x) * 4]; }

bool CellHasGlyph(int cell) {
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 32; ++x)
      if (Pixel(cell % 8 * 32 + x, cell / 8 * 36 + y)[3]) return true;
  return false;
}

TEST(FontSheet, SixValuesAndTransparentBlack) {
  std::set<std::tuple<int, int, int, int>> values;
  for (int i = 0; i < 256 * 256; ++i) {
    const unsigned char* p = &texture1[i * 4];
    values.insert({p[0], p[1], p[2], p[3]});
  }
  const std::set<std::tuple<int, int, int, int>> expected = {
      {0, 0, 0, 0},         {255, 255, 255, 255}, {204, 204, 204, 255},
      {153, 153, 204, 255}, {102, 102, 204, 255}, {0, 128, 0, 255}};
  EXPECT_EQ(values, expected);
}

TEST(FontSheet, CellsHoldTheCoveredCharactersOnly) {
  for (int cell = 0; cell < 48; ++cell) {
    bool used = cell <= 40;
    EXPECT_EQ(CellHasGlyph(cell), used) << "cell " << cell;
  }
  for (int y = 216; y < 256; ++y)  // the bottom 40 rows of the sheet
    for (int x = 0; x < 256; ++x) ASSERT_EQ(Pixel(x, y)[3], 0) << x << "," << y;
}

// Rows are stored bottom-up: a glyph's chrome top must sit above its green
// foot on the sheet, inside a 2-pixel margin above and below.
TEST(FontSheet, GlyphsStandUprightWithMargins) {
  for (int cell : {0, 10, 23, 35}) {
    SCOPED_TRACE(cell);
    int left = cell % 8 * 32, top = cell / 8 * 36;
    int firstRow = -1, lastRow = -1, greenFrom = -1;
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 32; ++x) {
        const unsigned char* p = Pixel(left + x, top + y);
        if (!p[3]) continue;
        if (firstRow < 0) firstRow = y;
        lastRow = y;
        if (p[1] == 128 && greenFrom < 0) greenFrom = y;
      }
    EXPECT_EQ(firstRow, 2);
    EXPECT_EQ(lastRow, 33);
    EXPECT_GE(greenFrom, 17);
  }
}

// "_" is a bar on the foot line of its cell, as wide as the letters, so
// my_song reads as two words joined and not as two words apart.
TEST(FontSheet, UnderscoreIsABarOnTheFootLine) {
  const int left = 37 % 8 * 32, top = 37 / 8 * 36;
  int firstRow = 36, lastRow = -1, firstColumn = 32, lastColumn = -1;
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 32; ++x)
      if (Pixel(left + x, top + y)[3]) {
        firstRow = std::min(firstRow, y), lastRow = std::max(lastRow, y);
        firstColumn = std::min(firstColumn, x), lastColumn = std::max(lastColumn, x);
      }
  EXPECT_EQ(lastRow, 33);  // the letters' foot line
  EXPECT_GE(firstRow, 29);
  EXPECT_EQ(firstColumn, 2);
  EXPECT_EQ(lastColumn, 29);
}

}  // namespace
