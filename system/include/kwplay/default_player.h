// SPDX-License-Identifier: MIT
// The programs' default instance: the one playing Player of a program and the
// globals its displays, seeks and tests read (theplayer, playbuffer, bufptr).
// The engine never reads them; each Player's sound player is reached through
// its device's callback argument.
// Threading: theplayer is set and cleared on the front end's thread, the
// Player created before its Start and deleted before its Module.
#pragma once

class Module;
class Player;

// The playing Player, or null.
extern Player* theplayer;
// Its block: 882 frames of a left and a right signed byte, published by the
// audio thread in relaxed atomic words (read it through ReadPlayBuffer); null
// while no output is started.
extern signed char* playbuffer;
// Its read index: the next byte the device gets; above 1763, block used up.
extern int bufptr;

// A Player on the audio output that keeps its block and read index in
// playbuffer and bufptr; null when it cannot be allocated. The caller sets
// theplayer to it before Start and owns it.
Player* NewDevicePlayer(Module* module);

// Copies count bytes from offset of playbuffer (zeros when there is none);
// safe on any thread while the buffer exists. A torn block is possible.
void ReadPlayBuffer(signed char* dst, int offset, int count);

// SeekOutput for theplayer: the next frame the device gets is `frame` of an
// uninterrupted play. False when nothing is playing.
bool SeekPlayback(long long frame);
// SeekOutputToTick for theplayer.
bool SeekPlaybackToTick(long long ticks);
