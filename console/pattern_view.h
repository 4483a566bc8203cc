// SPDX-License-Identifier: MIT
// The pattern view shown above the status line: the rows around the row being
// heard of the current step's four patterns, as they sound.
#pragma once

#include <string>
#include <vector>

#include "kwplay/pattern_rows.h"  // NoteName, the rows' text

class Module;

// Up to `height` lines, each cut to `width` characters: a header with each
// voice's pattern and the step's transposes, then the rows (an odd count of
// them keeps the row heard in the middle); rows before the first or after the
// last of the step's patterns are blank. For example
// "    | pat 3 +3     | pat 1        | pat 2 /+1    | pat 1       " and
// ">05 | C-2 01 2 06 | --- .. 0 00 | D#3 0F 0 00 | --- .. 0 00"
// (note, instrument, command and parameter of voices 1 to 4, in hex), with
// ">" marking the row heard. Notes and instruments are shown with the step's
// transpose and sound transpose added as the player adds them (command 10
// keeps them out). Nothing for a step the module does not have.
std::vector<std::string> FormatPatternView(Module& module, int step, int row, int width, int height);

