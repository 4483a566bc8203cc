// SPDX-License-Identifier: MIT
// Reading and formatting pattern rows as heard.
#include "kwplay/pattern_rows.h"

#include <cstdio>

#include "kwplay/module.h"

namespace {

// Shows pattern rows as text, with the transposes applied as the player applies them.
// ReadPatternRow follows a step to each voice's pattern and adjusts note and instrument;
// FormatPatternRow prints those cells, or a header line for row -1. The transpose rules repeat
// those of Player::ZmNext, so a change to one must be made in both.
constexpr unsigned char kNoTranspose = 10;  // the command that keeps this row's note or instrument untransposed

// "+3", "-4", or nothing for 0: a transpose is a signed byte.
std::string Signed(unsigned char value) {
  if (value == 0) return "";
  char text[8];
  std::snprintf(text, sizeof text, "%+d", static_cast<signed char>(value));
  return text;
}

// "pat 3 +3/+1": the voice's pattern, its transpose and sound transpose as a
// song's step line writes them.
std::string VoiceHeader(Module& module, unsigned short step, unsigned short voice) {
  std::string text = "pat " + std::to_string(module.GetPattern(step, voice));
  const std::string transpose = Signed(module.GetTR(step, voice));
  const std::string sound = Signed(module.GetST(step, voice));
  // The space is added even when only the sound transpose is set, so that case reads "pat 3 /+1".
  if (!transpose.empty() || !sound.empty()) text += " " + transpose;
  if (!sound.empty()) text += "/" + sound;
  return text;
}

// Tested on the int before callers narrow it to 16 bits, since 65536 would otherwise pass as step
// 0.
bool HasStep(Module& module, int step) { return step >= 0 && step < module.GetNumSteps(); }

}  // namespace

// Notes 1 to 84 cover seven octaves: 1 is "C-1", 13 is "C-2" and 84 is "B-7". Higher values, which
// transposing can produce, show as hex, so 85 is "?55".
std::string NoteName(unsigned char note) {
  static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  if (note == 0) return "---";
  char text[8];
  if (note > 84) {
    std::snprintf(text, sizeof text, "?%02X", note);
  } else {
    std::snprintf(text, sizeof text, "%s%d", kNames[(note - 1) % 12], 1 + (note - 1) / 12);
  }
  return text;
}

// On false the cells are left as they were.
bool ReadPatternRow(Module& module, int step, int row, PatternCell (&cells)[kVoices]) {
  if (!HasStep(module, step) || row < 0 || row >= kPatternRows) return false;
  const auto at = static_cast<unsigned short>(step);
  const auto cellRow = static_cast<unsigned short>(row);
  for (unsigned short voice = 0; voice < kVoices; ++voice) {
    const unsigned short pattern = module.GetPattern(at, voice);
    PatternCell cell{module.GetNote(pattern, cellRow), module.GetInstrument(pattern, cellRow),
                     module.GetFX(pattern, cellRow), module.GetFXByte(pattern, cellRow)};
    // As the player reads the row: a note transposed to 0 is no note.
    const bool keepNote = cell.command == kNoTranspose && (cell.param >> 4) != 0;
    const bool keepInstrument = cell.command == kNoTranspose && (cell.param & 15) != 0;
    // The sum wraps as a byte, which makes negative transposes work: note 5 with 0xFB (-5) becomes
    // 0.
    if (cell.note != 0 && !keepNote) cell.note = static_cast<unsigned char>(cell.note + module.GetTR(at, voice));
    if (cell.instrument != 0 && !keepInstrument)
      cell.instrument = static_cast<unsigned char>(cell.instrument + module.GetST(at, voice));
    // The transposed instrument may exceed 15; it is shown as it is.
    cells[voice] = cell;
  }
  return true;
}

std::string FormatPatternRow(Module& module, int step, int row) {
  if (!HasStep(module, step) || row < -1 || row >= kPatternRows) return "";
  if (row < 0) {
    std::string header = "   ";
    for (unsigned short voice = 0; voice < kVoices; ++voice) {
      char cell[40];
      // Padding to 11 characters matches the width of a cell such as "C-1 01 A 3F", so the columns
      // line up under the header.
      std::snprintf(cell, sizeof cell, " | %-11s", VoiceHeader(module, static_cast<unsigned short>(step), voice).c_str());
      header += cell;
    }
    header.erase(header.find_last_not_of(' ') + 1);
    return header;
  }
  PatternCell cells[kVoices];
  // The result needs no test, as step and row were checked above.
  ReadPatternRow(module, step, row, cells);
  char head[8];
  std::snprintf(head, sizeof head, " %02d", row);
  std::string line = head;
  for (const PatternCell& c : cells) {
    char text[32];
    if (c.instrument != 0)
      std::snprintf(text, sizeof text, " | %s %02X %X %02X", NoteName(c.note).c_str(), c.instrument, c.command, c.param);
    else
      std::snprintf(text, sizeof text, " | %s .. %X %02X", NoteName(c.note).c_str(), c.command, c.param);
    line += text;
  }
  return line;
}
