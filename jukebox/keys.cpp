// SPDX-License-Identifier: MIT
// The key table and what the keys do to the list and the playing module.
#include "keys.h"

#include <cstdio>
#include <string>

#include "drum_list.h"
#include "kwplay/output_stage.h"
#include "kwplay/printable_text.h"
#include "module_control.h"

int keys[256] = {};

OutputStage& ListeningStage() {
  static OutputStage* stage = new OutputStage();
  return *stage;
}

namespace {

bool listeningHeld = false;  // one change per press, like the jumps

void HandleListeningKeys() {
  const int width = keys[']'] - keys['['];
  const int volume = (keys['+'] || keys['=']) - keys['-'];
  if (!listeningHeld) {
    OutputStage& stage = ListeningStage();
    if (width != 0) stage.SetWidth(stage.GetWidth() + 10.0 * width);
    if (volume != 0) stage.SetGain(stage.GetGain() + volume);
  }
  listeningHeld = keys['['] || keys[']'] || keys['-'] || keys['+'] || keys['='];
}

}  // namespace

void KeyboardDown(unsigned char key, int, int) { keys[key] = 1; }
void KeyboardUp(unsigned char key, int, int) { keys[key] = 0; }

// Codes above 255 (none today) have no entry.
void SpecialKeyboardDown(int key, int, int) {
  if (key >= 0 && key <= 255) keys[key] = 1;
}
void SpecialKeyboardUp(int key, int, int) {
  if (key >= 0 && key <= 255) keys[key] = 0;
}

void HandleKeys() {
  int count = dirlister.GetDirItemCount();
  if (keys[kKeyDown]) drotpos = 0.5f;
  if (keys[kKeyUp]) drotpos = -0.5f;
  if (!keypressed && keys[kKeyRight] && count > 0) {
    disppos += 8;
    while (disppos >= count) disppos -= count;
    keypressed = 1;
  }
  if (!keypressed && keys[kKeyLeft] && count > 0) {
    disppos -= 8;
    while (disppos < 0) disppos += count;
    keypressed = 1;
  }
  if (!keys[kKeyRight] && !keys[kKeyLeft]) keypressed = 0;

  // Return acts on its press, like the jumps: held, it does not restart the
  // module (test: ModuleControlTest.HeldReturnPlaysOnce).
  if (keys[kKeyReturn] && !returnpressed && count > 0) {
    std::string path = arg + "/" + dirlister.GetDirItem(disppos);
    StartResult status = StartResult::kPlaying;
    std::string problem;
    if (ReplaceModule(path.c_str(), &status, problem)) playingentry = status == StartResult::kPlaying ? disppos : -1;
    // The screen shows only what plays; why nothing new does goes to stderr.
    if (!problem.empty()) std::fprintf(stderr, "kwplay-gl: %s\n", PrintableText(problem).c_str());
  }
  returnpressed = keys[kKeyReturn];
  HandleListeningKeys();
}
