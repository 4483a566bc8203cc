// SPDX-License-Identifier: MIT
// GL start-up state and the reshape callback.
#include "gl_setup.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "drum_list.h"
#include "font.h"
#include "font_image.h"
#include "scene.h"
#include "trails.h"

// Sets up the GL state, the light and the module list, and fits the projection to the window.
// InitGL must generate the texture name before LoadTextureAlpha binds it, and ends by calling
// InitStuff. ReSizeGLScene touches only the viewport and the matrices, so it can run again at each
// resize.
void InitGL() {
  glShadeModel(GL_SMOOTH);
  glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glGenTextures(1, texture);
  LoadTextureAlpha(texture1, 256, 256, 0);
  InitStuff();
}

void InitStuff() {
  const GLfloat ambient[] = {0.6f, 0.2f, 0.0f, 1.0f};
  const GLfloat position[] = {0.0f, 4.0f, 5.0f, 1.0f};
  const GLfloat white[] = {1.0f, 1.0f, 1.0f, 1.0f};
  // Placed under the identity, so the light stays put in eye coordinates.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT1, GL_POSITION, position);
  glLightf(GL_LIGHT1, GL_CONSTANT_ATTENUATION, 1.0f);
  glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.0f);
  glLightf(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, 0.0f);
  glLightfv(GL_LIGHT1, GL_SPECULAR, white);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 8.5f);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
  glEnable(GL_LIGHT1);
  glEnable(GL_COLOR_MATERIAL);  // lighting itself goes on only for the drum

  quadratic.reset(gluNewQuadric());
  gluQuadricNormals(quadratic.get(), GLU_SMOOTH);
  InitDisp();
  // On entry arg holds the program's path, from which the folder is derived; the result replaces
  // it, so the order of these two lines matters.
  arg = ModulesFolder(arg, folderarg);
  dirlister.InitializeModules(arg.c_str());
}

void KillStuff() {}

void ReSizeGLScene(int width, int height) {
  // Keeps the aspect ratio below from dividing by zero.
  if (height == 0) height = 1;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, static_cast<float>(width) / static_cast<float>(height), 0.1, 100.0);
  // Leaves the modelview matrix current, so later transforms do not change the projection.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}
