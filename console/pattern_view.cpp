// SPDX-License-Identifier: MIT
// Formatting the pattern view: the engine's row texts around the row heard.
#include "pattern_view.h"

#include "kwplay/module.h"

std::vector<std::string> FormatPatternView(Module& module, int step, int row, int width, int height) {
  std::vector<std::string> lines;
  if (height < 1 || width < 1 || step < 0 || step >= module.GetNumSteps()) return lines;
  auto fit = [&](std::string line) {
    if (line.size() > static_cast<size_t>(width)) line.resize(static_cast<size_t>(width));
    lines.push_back(std::move(line));
  };
  fit(FormatPatternRow(module, step, -1));
  int rows = height - 1;
  if (rows > kPatternRows) rows = kPatternRows + 1;  // never more rows than a pattern has, and one blank
  const int first = (row < 0 ? 0 : row) - rows / 2;
  for (int r = first; r < first + rows; ++r) {
    std::string line;
    if (r >= 0 && r < kPatternRows) {
      line = FormatPatternRow(module, step, r);
      if (r == row) line[0] = '>';
    }
    fit(std::move(line));
  }
  return lines;
}
