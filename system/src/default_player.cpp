// SPDX-License-Identifier: MIT
// The programs' default instance and the globals that name it.
#include "kwplay/default_player.h"

#include <new>

#include "kwplay/player.h"
#include "kwplay/song_stream.h"
#include "kwplay/sound_player.h"

// The seeks reach one process-wide player through theplayer and return false while it is null.
Player* theplayer = nullptr;
signed char* playbuffer = nullptr;
int bufptr = kPlayBufferBytes;

Player* NewDevicePlayer(Module* module) {
  Player* player = new (std::nothrow) Player(module, true);
  // Passes the globals' addresses, not their values, so the sound player can update both;
  // theplayer is not set here, so the caller stores the result.
  if (player) player->GetSoundPlayer()->ShareBlock(&playbuffer, &bufptr);
  return player;
}

void ReadPlayBuffer(signed char* dst, int offset, int count) { ReadBlock(playbuffer, dst, offset, count); }

bool SeekPlayback(long long frame) { return theplayer && SeekOutput(*theplayer, frame); }

bool SeekPlaybackToTick(long long ticks) { return theplayer && SeekOutputToTick(*theplayer, ticks); }
