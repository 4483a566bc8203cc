// Formatting the pattern view.
#include "pattern_view.h"

#include <cstdio>

#include "kwplay/module.h"

namespace {
constexpr int kRows = 16;
}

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
  if (height > kRows) height = kRows + 1;  // never more rows than a pattern has, and one blank
  const int first = (row < 0 ? 0 : row) - height / 2;
  for (int r = first; r < first + height; ++r) {
    std::string line;
    if (r >= 0 && r < kRows) {
      char head[8];
      std::snprintf(head, sizeof head, "%c%02d", r == row ? '>' : ' ', r);
      line = head;
      for (unsigned short voice = 0; voice < 4; ++voice) {
        unsigned short pattern = module.GetPattern(static_cast<unsigned short>(step), voice);
        const auto at = static_cast<unsigned short>(r);
        unsigned char note = module.GetNote(pattern, at), instrument = module.GetInstrument(pattern, at);
        char cell[32];
        if (instrument != 0)
          std::snprintf(cell, sizeof cell, " | %s %02X %X %02X", NoteName(note).c_str(), instrument,
                        module.GetFX(pattern, at), module.GetFXByte(pattern, at));
        else
          std::snprintf(cell, sizeof cell, " | %s .. %X %02X", NoteName(note).c_str(), module.GetFX(pattern, at),
                        module.GetFXByte(pattern, at));
        line += cell;
      }
    }
    if (line.size() > static_cast<size_t>(width)) line.resize(static_cast<size_t>(width));
    lines.push_back(line);
  }
  return lines;
}
