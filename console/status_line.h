// SPDX-License-Identifier: MIT
// The status line shown below the prompt while a module plays on a terminal.
#pragma once

#include <string>

struct StatusView {
  long long ticks;        // ticks played since the start (50 a second)
  long long songTicks;    // one pass through the song
  int step, row, speed;   // row: the one being heard
  int levels[4];          // each voice's volume 0..64 while it sounds, else 0
  bool paused;
  bool noSound = false;   // no audio device: the clock would stand still
  unsigned muted = 0;     // bit v: voice v + 1 is muted, its meter reads "mute"
  // The output stage; at the defaults the line says nothing of it.
  double width = 100.0;   // percent
  double gain = 0.0;      // dB
  bool normalize = false;
  bool crossfeed = false;
};

// One line, cut to `width` characters (at least 1), for example
// "00:12.4 / 01:36.0  step 3  row 05  speed 6   1 ####  2 ##..  3 ....  4 #..."
// (voices 1 to 4, as the keys and options number them);
// paused, "-- paused --" stands in place of the meters. Without a sound
// device, "no sound device" and the song's length, as in
// "no sound device  (one pass 01:36.0)  step 0  row 00  speed 6".
// A stage that is on follows: "  width 60%  gain -3 dB  normalize  crossfeed",
// each part only when away from its default.
std::string FormatStatusLine(const StatusView& view, int width);

// `text` cut to `width` characters (at least 1), never inside a UTF-8 sequence.
std::string FitToWidth(std::string text, int width);
