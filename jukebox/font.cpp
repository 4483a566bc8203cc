// SPDX-License-Identifier: MIT
// Font texture upload and glyph drawing.
#include "font.h"

#include "glyphs.h"

// Uploads the font sheet and draws text from it, DrawString passing each character to DrawChar,
// which takes its corners from MakeGlyphQuad.
GLuint texture[1];

void LoadTextureAlpha(const void* pixels, int width, int height, int slot) {
  glBindTexture(GL_TEXTURE_2D, texture[slot]);
  glTexImage2D(GL_TEXTURE_2D, 0, 4, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  // The default minifying filter needs mipmaps; without them the texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void DrawString(const char* text, float x, float y, float z, float size) {
  // x advances for undrawn characters too, so a blank leaves a gap.
  for (; *text; ++text, x += size) DrawChar(*text, x, y, z, size);
}

void DrawChar(char c, float x, float y, float z, float size) {
  GlyphQuad q;
  if (!MakeGlyphQuad(c, x, y, z, size, q)) return;
  glBegin(GL_QUADS);
  for (int i = 0; i < 4; ++i) {
    glTexCoord2f(q.s[i], q.t[i]);
    glVertex3f(q.x[i], q.y[i], q.z);
  }
  glEnd();
}
