// SPDX-License-Identifier: MIT
// The terminal while a module plays on it: keys one at a time without echo,
// the settings put back on every way out, and the keys' escape sequences.
#pragma once

#include <termios.h>

// Switches the terminal on standard input to key-at-a-time input without
// echo (Ctrl-C and the other signal keys still work) for as long as it lives.
// The settings come back when it is destroyed, and also when a signal ends
// the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT and every other signal that
// ends a program: the signal then goes on and ends it as before) or stops it (SIGTSTP: taken again on SIGCONT). On the way
// out it also erases the line the cursor is on, where the status line stands.
// Lines drawn above the status line (the pattern view) are erased with it.
// One at a time; main thread only.
class RawTerminal {
 public:
  RawTerminal();
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // False when the terminal's settings could not be read or changed.
  bool Active() const { return active; }

  // How many lines above the cursor's line the program has drawn, for the
  // erase on the way out; kept where a signal handler can read it.
  static void SetLinesAbove(int lines);

 private:
  bool active = false;
};

enum class Key {
  kNone, kQuit, kPause, kNextStep, kPreviousStep,
  kNextFile, kPreviousFile,        // > and <, Page Down and Page Up
  kForward, kBack,                 // f and b: 10 seconds
  kForwardLong, kBackLong,         // F and B: 60 seconds
  kVoice1, kVoice2, kVoice3, kVoice4,  // 1 to 4: mute or unmute
  kPatternView,                    // v
  kNarrower, kWider,               // [ and ]: the stereo width
  kQuieter, kLouder,               // - and + (or =): the volume
};

// Turns the bytes typed into keys: Enter, q, space, n, p, the cursor keys
// right and left (in both the normal and the application cursor mode), Page
// Down and Page Up, > < f b F B 1 2 3 4 v [ ] - + =. Other escape sequences are
// swallowed whole, also when they arrive split.
class KeyDecoder {
 public:
  Key Feed(unsigned char byte);

 private:
  enum class State { kText, kEscape, kSequence } state = State::kText;
  int parameter = 0;  // the first number of a sequence ("6" of ESC [ 6 ~)
  bool firstDone = false;
};
