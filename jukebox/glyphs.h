// SPDX-License-Identifier: MIT
// Where a character's glyph lies on the font sheet and where its square goes.
#pragma once

constexpr float kCellS = 0.125f;     // cell width in texture coordinates (32 of 256)
constexpr float kCellT = 0.140625f;  // cell height (36 of 256)

// The sheet cell of a character, or -1 when it draws nothing (blank, "-" and
// everything the font does not cover). Lower case shares the capitals' cells.
int GlyphCell(char c);

// One glyph's square, corners in drawing order: bottom left, bottom right,
// top right, top left.
struct GlyphQuad {
  float s[4], t[4];  // texture coordinates
  float x[4], y[4];  // corners in the plane z
  float z;
};

// Centre of the first glyph that centres the text's glyphs of this size on x = 0.
float CentredStart(const char* text, float size);

// False when the character draws nothing.
bool MakeGlyphQuad(char c, float x, float y, float z, float size, GlyphQuad& quad);
