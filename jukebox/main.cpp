// SPDX-License-Identifier: MIT
// kwplay-gl, the jukebox: a drum of module names to walk with the cursor keys;
// Return plays the selected file, Escape or F12 quits.
//   kwplay-gl [GLUT options] [FOLDER] | --help | --version
#include <GL/freeglut.h>
#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drum_list.h"
#include "kwplay/device_output.h"
#include "frame_clock.h"
#include "gl_setup.h"
#include "kwplay/printable_text.h"
#include "keys.h"
#include "module_control.h"
#include "output_watch.h"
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
  WatchOutput();
  glutPostRedisplay();
}

// A hidden window draws nothing and acts on no keys; the music plays on.
void Visible(int state) { glutIdleFunc(state == GLUT_VISIBLE ? Idle : nullptr); }

const char kUsage[] = "usage: kwplay-gl [FOLDER]\n";

// A folder the user names must be readable: an empty drum would not say why.
bool ReadableFolder(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir) {
    const int error = errno;
    std::fprintf(stderr, "kwplay-gl: cannot read the folder %s: %s\n", PrintableText(folder).c_str(),
                 std::strerror(error));
    return false;
  }
  closedir(dir);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  UseDeviceOutput();
  SetDeviceStage(&ListeningStage());  // off (the exact stream) until a listening key is pressed
  // Before glutInit, which needs a display.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("kwplay-gl " KWPLAY_VERSION);
      return 0;
    }
  arg = argv[0];
  glutInit(&argc, argv);  // takes GLUT's own options, such as -display, out of argv
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (argc == 2) {
    if (!ReadableFolder(argv[1])) return 1;
    folderarg = argv[1];
  }
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(800, 600);
  glutInitWindowPosition(100, 100);
  win = glutCreateWindow("kwplay-gl");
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
