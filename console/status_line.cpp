// SPDX-License-Identifier: MIT
// Formatting the status line: time, position, speed and a meter per voice.
#include "status_line.h"

#include <cstdio>

namespace {

// mm:ss.t from ticks of 1/50 s.
std::string Time(long long ticks) {
  // Five ticks make a tenth, the rest is dropped: 622 ticks are 124 tenths, "00:12.4". Minutes do
  // not roll over into hours.
  long long tenths = ticks / 5;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

// Four cells; any sound at all lights the first.
std::string Meter(int level) {
  // The clamp keeps lit within 0 to 4; beyond that, 4 - lit would turn negative and become a huge
  // size_t.
  if (level < 0) level = 0;
  if (level > 64) level = 64;
  // Rounds up: levels 1 to 16 light one cell, 17 lights two, 64 all four.
  int lit = (level * 4 + 63) / 64;
  return std::string(static_cast<size_t>(lit), '#') + std::string(static_cast<size_t>(4 - lit), '.');
}

}  // namespace

std::string FormatStatusLine(const StatusView& view, int width) {
  char position[64];
  std::snprintf(position, sizeof position, "  step %d  row %02d  speed %d", view.step, view.row, view.speed);
  std::string line;
  if (view.noSound) {
    line = "no sound device  (one pass " + Time(view.songTicks) + ")" + position;
  } else {
    line = Time(view.ticks) + " / " + Time(view.songTicks) + position + " ";
    if (view.paused) {
      line += "  -- paused --";
    } else {
      for (int v = 0; v < 4; ++v)
        line += "  " + std::to_string(v + 1) + " " + ((view.muted >> v & 1u) ? std::string("mute") : Meter(view.levels[v]));
    }
  }
  char stage[64];
  if (view.width != 100.0) {
    std::snprintf(stage, sizeof stage, "  width %.0f%%", view.width);
    line += stage;
  }
  if (view.gain != 0.0) {
    std::snprintf(stage, sizeof stage, "  gain %+.0f dB", view.gain);
    line += stage;
  }
  if (view.normalize) line += "  normalize";
  if (view.crossfeed) line += "  crossfeed";
  // The cut comes last, so on a narrow terminal the stage's parts at the end go first.
  return FitToWidth(line, width);
}

std::string FitToWidth(std::string text, int width) {
  if (width < 1) width = 1;
  int characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (++characters > width) {
      // i is the first byte of the character that no longer fits, so the cut falls between
      // characters: "aéb" at width 2 keeps three bytes. Code points are counted, not terminal
      // columns.
      text.resize(i);
      break;
    }
  }
  return text;
}
