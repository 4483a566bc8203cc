// SPDX-License-Identifier: MIT
// The jukebox scene, drawn anew every frame: drum with names and band (or the
// line of an empty folder), the waveform trails, the title, the line of a
// lost audio output and the scroller. Threading: GLUT thread.
#pragma once

#include <GL/glu.h>

#include <memory>

struct QuadricDeleter {
  void operator()(GLUquadric* q) const { gluDeleteQuadric(q); }
};
extern std::unique_ptr<GLUquadric, QuadricDeleter> quadratic;  // draws the drum

void DrawGLScene();  // display callback: clear, ShowAll, swap
void ShowAll();      // one frame of the scene, ending with HandleKeys
void SetView();
void DrawMainCylinder();
void DisplayText();    // names, rotation step and band; ShowNoModules for an empty list
void ShowNoModules();
void DrawDisps();
void ShowTitle();
void ShowOutputLost();
void Scroller();
