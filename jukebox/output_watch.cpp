// SPDX-License-Identifier: MIT
// A lost audio device: the module stops cleanly and the jukebox says why.
#include "output_watch.h"

#include <cctype>
#include <cstdio>

#include "drum_list.h"
#include "kwplay/default_player.h"
#include "kwplay/player.h"
#include "kwplay/printable_text.h"
#include "module_control.h"

namespace {
std::string lostLine;
}  // namespace

void WatchOutput() {
  if (!theplayer) return;
  const char* reason = theplayer->OutputLost();
  if (!reason) {
    // A module that plays has a device again (a failed start leaves no entry marked).
    if (playingentry >= 0) lostLine.clear();
    return;
  }
  // Copied first: the reason lives in the output unit that the stop deletes.
  std::string why = reason;
  KwStopPlayModule();
  playingentry = -1;
  std::fprintf(stderr, "kwplay-gl: audio output lost: %s\n", PrintableText(why).c_str());
  lostLine = "AUDIO OUTPUT LOST, ";
  for (char c : why) lostLine += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

const std::string& OutputLostLine() { return lostLine; }
