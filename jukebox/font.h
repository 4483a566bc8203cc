// SPDX-License-Identifier: MIT
// The bitmap font: the sheet as a texture and text drawn one square per glyph.
// Threading: GLUT thread, with the window's GL context current.
#pragma once

#include <GL/gl.h>

extern GLuint texture[1];  // slot 0: the font sheet

// Uploads RGBA pixels into texture[slot], linear filtering, no mipmaps.
void LoadTextureAlpha(const void* pixels, int width, int height, int slot);

// These set no GL state: the caller enables texturing, binds texture[0], sets
// the colour and chooses blending. x, y is the centre of the (first) glyph.
void DrawString(const char* text, float x, float y, float z, float size);
void DrawChar(char c, float x, float y, float z, float size);
