// SPDX-License-Identifier: MIT
// One-time GL state, the scene's light and quadric, the modules list, and the
// projection. Threading: GLUT thread, with the window's GL context current.
#pragma once

void InitGL();      // GL state and the font texture, then InitStuff
void InitStuff();   // light, material, quadric, trails, modules folder and list
void KillStuff();   // InitStuff's counterpart; the quadric releases itself
void ReSizeGLScene(int width, int height);
