// The pattern view shown above the status line: the rows around the playing
// row of the current step's four patterns.
#pragma once

#include <string>
#include <vector>

class Module;

// Up to `height` lines (an odd count keeps the playing row in the middle),
// each cut to `width` characters; rows before the first or after the last of
// the step's patterns are blank. One line reads, for example,
// ">05 | C-2 01 2 06 | --- .. 0 00 | D#3 0F 0 00 | --- .. 0 00"
// (note, instrument, command and parameter of voices 1 to 4, in hex), with
// ">" marking the playing row (-1: none yet, the view stands at the start).
// Nothing for a step the module does not have.
std::vector<std::string> FormatPatternView(Module& module, int step, int row, int width, int height);

// "C-1" for note 1 up to "B-7" for note 84; "---" for no note, "?" and the
// hex byte for a note outside the period table.
std::string NoteName(unsigned char note);
