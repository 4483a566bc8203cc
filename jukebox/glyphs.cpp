// SPDX-License-Identifier: MIT
// Character to cell, and the textured square of one glyph.
#include "glyphs.h"

#include <cstring>

int GlyphCell(char c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return 10 + (c - 'a');
  switch (c) {
    case '.': return 36;
    case '_': return 37;
    case '(': return 38;
    case ')': return 39;
    case ',': return 40;
    default: return -1;
  }
}

bool MakeGlyphQuad(char c, float x, float y, float z, float size, GlyphQuad& quad) {
  int n = GlyphCell(c);
  if (n < 0) return false;
  float half = size / 2;
  float u = static_cast<float>(n % 8) * kCellS;         // left edge of the cell
  float v = 1.0f - static_cast<float>(n / 8) * kCellT;  // top edge of the cell
  quad = {{u, u + kCellS, u + kCellS, u},
          {v - kCellT, v - kCellT, v, v},
          {x - half, x + half, x + half, x - half},
          {y - half, y - half, y + half, y + half},
          z};
  return true;
}

float CentredStart(const char* text, float size) {
  return -(static_cast<float>(std::strlen(text)) - 1.0f) * size / 2;
}
