// SPDX-License-Identifier: MIT
// The key table shared by character and special keys, and the per-frame key
// handling. Threading: GLUT thread only.
#pragma once

// Character keys use their code, GLUT special keys theirs, in one table: so
// "d" to "g" (100 to 103) also act as the cursor keys.
constexpr int kKeyF12 = 12;     // GLUT_KEY_F12
constexpr int kKeyReturn = 13;
constexpr int kKeyEscape = 27;
constexpr int kKeyLeft = 100;   // GLUT_KEY_LEFT
constexpr int kKeyUp = 101;     // GLUT_KEY_UP
constexpr int kKeyRight = 102;  // GLUT_KEY_RIGHT
constexpr int kKeyDown = 103;   // GLUT_KEY_DOWN

extern int keys[256];  // 1 while the key is down

class OutputStage;
// The output stage the device plays through (made on first use, never freed:
// the device's thread may pull through it until the process ends). The
// listening keys change it: [ ] the stereo width by 10 %, - and + (or =) the
// volume by 1 dB, once per press.
OutputStage& ListeningStage();

void KeyboardDown(unsigned char key, int x, int y);
void KeyboardUp(unsigned char key, int x, int y);
void SpecialKeyboardDown(int key, int x, int y);
void SpecialKeyboardUp(int key, int x, int y);

// Once per drawn frame: turning, 8-entry jumps, Return to play the selection,
// and the listening keys.
void HandleKeys();
