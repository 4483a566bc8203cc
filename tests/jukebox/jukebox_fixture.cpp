// SPDX-License-Identifier: MIT
// The jukebox tests' scratch folder and reset.
#include "jukebox_fixture.h"

#include "drum_list.h"
#include "keys.h"
#include "module_control.h"

// Runs before and after every test, so no playing module or held key carries over.
// KwStopPlayModule drops the player first, then CleanUp releases the module image.
void ResetJukebox() {
  KwStopPlayModule();
  CleanUp();
  for (int& key : keys) key = 0;
  arg.clear();
  dirlister = DirList();
  disppos = 0;
  rotpos = kSlotAngle;
  drotpos = 0.0f;
  keypressed = 0;
  returnpressed = 0;
  playingentry = -1;
}

void JukeboxTest::SetUp() {
  ResetJukebox();
}

void JukeboxTest::TearDown() { ResetJukebox(); }

void JukeboxTest::ListFolder() {
  arg = folder.string();
  dirlister.InitializeModules(arg.c_str());
}
