// SPDX-License-Identifier: MIT
// Loading, starting and stopping a module: the jukebox owns the file image,
// the Module and the Player (theplayer, declared in kwplay/default_player.h).
// Threading: GLUT thread only; the audio thread reaches the Player through its
// sound player, the argument its device's callback gets.
#pragma once

#include <string>

#include "kwplay/results.h"

class Module;

extern unsigned char* memptr;  // the whole module file, malloc'd; outlives themodule
extern Module* themodule;      // set together with theplayer, or both null

// Frees the previous image and reads the file whole into memptr; null when the
// file cannot be opened, sized, allocated or read in full.
unsigned char* LoadModule(const char* path);
// Player::Start's result; kNoSoundPlayer when an object cannot be allocated.
// Does nothing (kPlaying) while a module is started.
StartResult KwStartPlayModule();
// Deletes the Player (which closes the audio output) and then the Module; always 0.
int KwStopPlayModule();
// Frees the file image; only after KwStopPlayModule.
void CleanUp();

// Reads the file and checks that this player can read it before the playing
// module is touched: a file that cannot be read or is not a module changes
// nothing (false). Otherwise the playing module is stopped and the new one
// started in its place: true, with KwStartPlayModule's status in *status.
// `problem` says why nothing will be heard, in the console's words and naming
// the file ("PATH: Not a recognized module format", "cannot read PATH: ...",
// "PATH: No sound device: ..."); empty when the module plays.
bool ReplaceModule(const char* path, StartResult* status, std::string& problem);
