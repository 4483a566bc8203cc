// kwplay-gl, the jukebox: a drum of module names to walk with the cursor keys;
// Return plays the selected file, Escape or F12 quits.
#include <GL/freeglut.h>

#include <cstdlib>

#include "drum_list.h"
#include "frame_clock.h"
#include "gl_setup.h"
#include "keys.h"
#include "module_control.h"
#include "scene.h"

namespace {

int win = 0;

void Idle() {
  WaitForNextFrame();
  if (keys[kKeyF12] || keys[kKeyEscape]) {
    glutDestroyWindow(win);
    KwStopPlayModule();
    std::exit(0);  // the file image goes with the process
  }
  glutPostRedisplay();
}

// A hidden window draws nothing and acts on no keys; the music plays on.
void Visible(int state) { glutIdleFunc(state == GLUT_VISIBLE ? Idle : nullptr); }

}  // namespace

int main(int argc, char** argv) {
  arg = argv[0];
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(800, 600);
  glutInitWindowPosition(100, 100);
  win = glutCreateWindow(argv[0]);
  glutIgnoreKeyRepeat(1);
  glutKeyboardFunc(KeyboardDown);
  glutKeyboardUpFunc(KeyboardUp);
  glutSpecialFunc(SpecialKeyboardDown);
  glutSpecialUpFunc(SpecialKeyboardUp);
  glutVisibilityFunc(Visible);
  InitGL();
  glutDisplayFunc(DrawGLScene);
  glutReshapeFunc(ReSizeGLScene);
  glutIdleFunc(Idle);
  glutMainLoop();
  KwStopPlayModule();
  KillStuff();
  return 0;
}
