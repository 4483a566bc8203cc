// SPDX-License-Identifier: MIT
// Drawing the scene, in immediate mode, and stepping its animations.
#include "scene.h"

#include <GL/freeglut.h>

#include "drum_list.h"
#include "font.h"
#include "glyphs.h"
#include "keys.h"
#include "output_watch.h"
#include "scroller.h"
#include "trails.h"

std::unique_ptr<GLUquadric, QuadricDeleter> quadratic;

namespace {
const char kTitleLine1[] = "OPENGL KWPLAY";
const char kTitleLine2[] = "FOUR VOICES ON A SPINNING DRUM";
constexpr float kNameSize = 0.6f;
constexpr float kRingRadius = 3.15f;
constexpr float kTitleSize = 0.4f;
constexpr float kLostSize = 0.4f;
constexpr float kLostY = -2.3f;  // under the title, where the lowest trail cannot reach
// The console's words for a folder without modules; 12 units wide, it fits
// the window at the front of the drum.
const char kNoModulesLine[] = "NO MODULE FILES IN THIS FOLDER";
constexpr float kNoModulesSize = 0.4f;

void DrawTitleLines(float z) {
  DrawString(kTitleLine1, CentredStart(kTitleLine1, kTitleSize), 0.3f, z, kTitleSize);
  DrawString(kTitleLine2, CentredStart(kTitleLine2, kTitleSize), -0.3f, z, kTitleSize);
}
}  // namespace

void DrawGLScene() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ShowAll();
  glutSwapBuffers();
  glFlush();
}

// Each step starts and ends with texturing, lighting and blending off and
// the depth test on.
void ShowAll() {
  SetView();
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTranslatef(0.0f, 2.0f, 0.0f);
  DrawMainCylinder();
  DisplayText();
  glTranslatef(0.0f, -6.0f, 0.0f);
  DrawDisps();
  ShowTitle();
  ShowOutputLost();
  glTranslatef(0.0f, 10.0f, 0.0f);
  Scroller();
  HandleKeys();
}

void SetView() {
  glLoadIdentity();
  gluLookAt(0.0, 0.0, 16.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
}

// A four-sided prism from x = -15 to 15 around the x axis, lit, not textured.
void DrawMainCylinder() {
  glEnable(GL_LIGHTING);
  glPushMatrix();
  glColor3f(0.3f, 0.1f, 1.0f);
  glTranslatef(-15.0f, 0.0f, 0.0f);
  glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
  gluCylinder(quadratic.get(), 3.0, 3.0, 30.0, 4, 1);
  glPopMatrix();
  glDisable(GL_LIGHTING);
}

void DisplayText() {
  if (dirlister.GetDirItemCount() == 0) {
    ShowNoModules();
    return;
  }
  glPushMatrix();
  glRotatef(rotpos - 90.0f, 1.0f, 0.0f, 0.0f);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture[0]);
  glEnable(GL_BLEND);
  int entries[kNameSlots];
  VisibleEntries(entries);
  for (int entry : entries) {
    const char* name = dirlister.GetDirItem(entry);
    // The entry that plays stands out in amber, the others are white.
    if (entry == playingentry)
      glColor4f(1.0f, 0.7f, 0.1f, 1.0f);
    else
      glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    DrawString(name, CentredStart(name, kNameSize), 0.0f, kRingRadius, kNameSize);
    glRotatef(kSlotAngle, 1.0f, 0.0f, 0.0f);
  }
  StepRotation();
  glPopMatrix();
  glDisable(GL_TEXTURE_2D);

  // The selection band, fixed just in front of the ring, tints the front name.
  glColor4f(0.2f, 0.0f, 0.5f, 0.5f);
  glBegin(GL_QUADS);
  glVertex3f(-10.0f, 0.4f, 3.18f);
  glVertex3f(10.0f, 0.4f, 3.18f);
  glVertex3f(10.0f, -0.3f, 3.18f);
  glVertex3f(-10.0f, -0.3f, 3.18f);
  glEnd();
  glDisable(GL_BLEND);
}

void DrawDisps() {
  for (const DispLine& line : disp) {
    if (line.depth < 0.3f) {
      glColor3f(0.5f, 1.0f, 0.7f);  // the newest, light and wide
      glLineWidth(2.0f);
    } else {
      glColor3f(0.0f, line.brightness * 0.7f, 0.0f);
      glLineWidth(1.0f);
    }
    glBegin(GL_LINE_STRIP);
    for (int j = 0; j < kTrailSamples; ++j)
      glVertex3f(-10.0f + static_cast<float>(j) * 0.078125f,
                 static_cast<float>(line.samples[j]) * 2.0f / 128.0f, -line.depth);
    glEnd();
  }
  // Drawing a trail does not depend on the others' ageing, so all age after.
  StepDisps();
}

// In place of the names, at the front of the drum, where the selected one
// would stand; no band, as nothing can be selected.
void ShowNoModules() {
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture[0]);
  glEnable(GL_BLEND);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  DrawString(kNoModulesLine, CentredStart(kNoModulesLine, kNoModulesSize), 0.0f, kRingRadius, kNoModulesSize);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
}

// Over the trails: the depth test is off while the title is drawn.
void ShowTitle() {
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture[0]);
  glEnable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glColor4f(0.1f, 0.1f, 0.1f, 1.0f);  // the shadow, nearer the camera
  DrawTitleLines(0.2f);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  DrawTitleLines(0.0f);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
}

// Red, at the foot of the window below the trails, over everything.
void ShowOutputLost() {
  const std::string& line = OutputLostLine();
  if (line.empty()) return;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture[0]);
  glEnable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glColor4f(1.0f, 0.1f, 0.1f, 1.0f);
  DrawString(line.c_str(), CentredStart(line.c_str(), kLostSize), kLostY, 0.0f, kLostSize);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
}

// Without blending: the glyphs' transparent black shows on the black background.
void Scroller() {
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture[0]);
  glColor3f(1.0f, 1.0f, 1.0f);
  ForEachScrollerChar([](char c, float x) { DrawChar(c, x, 0.0f, 0.0f, kScrollCharWidth); });
  StepScroller();
  glDisable(GL_TEXTURE_2D);
}
