// SPDX-License-Identifier: MIT
// How long one frame of the jukebox scene takes to draw, in the 800 x 600
// window, with a short and a very long module list and trails full of sound.
//   xvfb-run -a -s '-screen 0 1024x768x24' jukebox_bench [FRAMES]
#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drum_list.h"
#include "frame_clock.h"
#include "gl_setup.h"
#include "kwplay/default_player.h"
#include "kwplay/sound_player.h"
#include "scene.h"
#include "trails.h"

namespace {

signed char block[kPlayBufferBytes];

// The scene alone: what DrawGLScene draws, without showing it.
void DrawOnly() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ShowAll();
}

// Milliseconds per frame: median, mean and 95th percentile of the wall time,
// each frame finished by glFinish, and the processor time of all the process's
// threads (the renderer's included), which a busy machine does not inflate.
void Measure(const char* label, void (*frame)(), int frames) {
  std::vector<double> times;
  std::clock_t cpu = std::clock();
  for (int i = 0; i < frames; ++i) {
    auto start = std::chrono::steady_clock::now();
    frame();
    glFinish();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  double mean = 0;
  for (double t : times) mean += t;
  mean /= frames;
  double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC / frames;
  std::printf("%-28s median %6.2f ms  mean %6.2f ms  p95 %6.2f ms  processor %5.2f ms  (%d frames)\n",
              label, sorted[sorted.size() / 2], mean, sorted[sorted.size() * 95 / 100], cpuMs, frames);
}

// The frame clock alone: frames a second, and the processor time it takes
// (near zero when it sleeps rather than spins).
void MeasureClock(int frames) {
  auto start = std::chrono::steady_clock::now();
  std::clock_t cpu = std::clock();
  for (int i = 0; i < frames; ++i) WaitForNextFrame();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
  std::printf("%-28s %6.1f frames/s  processor %.1f ms over %d frames\n", "frame clock, empty frames",
              frames / seconds, cpuMs, frames);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 500;
  if (frames < 1) frames = 500;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::puts("needs an X display: run under xvfb-run");
    return 1;
  }
  arg = argv[0];
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
  glutInitWindowSize(800, 600);
  glutCreateWindow("jukebox_bench");
  InitGL();
  ReSizeGLScene(800, 600);
  std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

  // A loud block in the play buffer, so the trails are full waveforms.
  for (int i = 0; i < kPlayBufferBytes; ++i) block[i] = static_cast<signed char>((i / 2) % 32 < 16 ? 100 : -100);
  playbuffer = block;

  dirlister = DirList();
  for (int i = 0; i < 6; ++i) dirlister.Add("SONG" + std::to_string(i) + ".MOD");
  Measure("6 names, scene", DrawOnly, frames);
  Measure("6 names, scene + swap", DrawGLScene, frames);
  dirlister = DirList();
  for (int i = 0; i < 5000; ++i) dirlister.Add("A_RATHER_LONG_NAME_" + std::to_string(i) + ".MOD");
  Measure("5000 names, scene", DrawOnly, frames);
  Measure("5000 names, scene + swap", DrawGLScene, frames);

  playbuffer = nullptr;
  MeasureClock(100);
  return 0;
}
