// SPDX-License-Identifier: MIT
// A step's pattern rows as the song sounds them: each voice's note,
// instrument, command and parameter with the step's transposes added, as data
// and as the text kwplay's pattern view prints.
// Threading: reads only the module's converted image, which nothing changes
// after Start: any thread.
#pragma once

#include <string>

#include "kwplay/channel.h"

class Module;

constexpr int kPatternRows = 16;

// One voice's cell of a row, as heard: the note and instrument with the
// step's transpose and sound transpose added (command 10 keeps either out), a
// note transposed to 0 being no note; 0 is no note / no instrument.
struct PatternCell {
  unsigned char note;
  unsigned char instrument;
  unsigned char command;
  unsigned char param;
};

// Fills the four cells of `row` (0..15) of `step`; false, leaving them as they
// are, for a step the module does not have or a row outside the pattern.
bool ReadPatternRow(Module& module, int step, int row, PatternCell (&cells)[kVoices]);

// " 05 | C-2 01 2 06 | --- .. 0 00 | D#3 0F 0 00 | --- .. 0 00": the row
// number, then per voice the note, the instrument ("..": none), the command
// and its parameter in hex. The first column is the pattern view's marker,
// a space here (the view puts '>' on the row heard). Row -1 gives the step's
// header, "    | pat 3 +3     | pat 1 ..." (each voice's pattern and its
// transposes, trailing spaces dropped). Empty for a step the module does not
// have or a row outside -1..15.
std::string FormatPatternRow(Module& module, int step, int row);

// "C-1" for note 1 up to "B-7" for note 84; "---" for no note, "?" and the
// hex byte for a note outside the period table.
std::string NoteName(unsigned char note);
