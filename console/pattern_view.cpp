// SPDX-License-Identifier: MIT
// Formatting the pattern view.
#include "pattern_view.h"

#include <cstdio>

#include "kwplay/module.h"

namespace {

constexpr int kRows = 16;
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
  if (!transpose.empty() || !sound.empty()) text += " " + transpose;
  if (!sound.empty()) text += "/" + sound;
  return text;
}

}  // namespace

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

std::vector<std::string> FormatPatternView(Module& module, int step, int row, int width, int height) {
  std::vector<std::string> lines;
  if (height < 1 || width < 1 || step < 0 || step >= module.GetNumSteps()) return lines;
  const auto at = static_cast<unsigned short>(step);
  std::string header = "   ";
  for (unsigned short voice = 0; voice < 4; ++voice) {
    char cell[40];
    std::snprintf(cell, sizeof cell, " | %-11s", VoiceHeader(module, at, voice).c_str());
    header += cell;
  }
  header.erase(header.find_last_not_of(' ') + 1);
  if (header.size() > static_cast<size_t>(width)) header.resize(static_cast<size_t>(width));
  lines.push_back(header);

  int rows = height - 1;
  if (rows > kRows) rows = kRows + 1;  // never more rows than a pattern has, and one blank
  const int first = (row < 0 ? 0 : row) - rows / 2;
  for (int r = first; r < first + rows; ++r) {
    std::string line;
    if (r >= 0 && r < kRows) {
      char head[8];
      std::snprintf(head, sizeof head, "%c%02d", r == row ? '>' : ' ', r);
      line = head;
      for (unsigned short voice = 0; voice < 4; ++voice) {
        const unsigned short pattern = module.GetPattern(at, voice);
        const auto cellRow = static_cast<unsigned short>(r);
        unsigned char note = module.GetNote(pattern, cellRow), instrument = module.GetInstrument(pattern, cellRow);
        const unsigned char command = module.GetFX(pattern, cellRow), param = module.GetFXByte(pattern, cellRow);
        // As the player reads the row: a note transposed to 0 is no note.
        const bool keepNote = command == kNoTranspose && (param >> 4) != 0;
        const bool keepInstrument = command == kNoTranspose && (param & 15) != 0;
        if (note != 0 && !keepNote) note = static_cast<unsigned char>(note + module.GetTR(at, voice));
        if (instrument != 0 && !keepInstrument)
          instrument = static_cast<unsigned char>(instrument + module.GetST(at, voice));
        char cell[32];
        if (instrument != 0)
          std::snprintf(cell, sizeof cell, " | %s %02X %X %02X", NoteName(note).c_str(), instrument, command, param);
        else
          std::snprintf(cell, sizeof cell, " | %s .. %X %02X", NoteName(note).c_str(), command, param);
        line += cell;
      }
    }
    if (line.size() > static_cast<size_t>(width)) line.resize(static_cast<size_t>(width));
    lines.push_back(line);
  }
  return lines;
}
