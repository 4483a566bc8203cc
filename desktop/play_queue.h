// SPDX-License-Identifier: MIT
// What plays next: the small policy between the playlist and the playing
// song. It asks the list which entry comes (NextPosition), asks the song to
// play it (PlayingSong::Transition) and marks it in the list; neither of them
// calls it back.
// Threading: the GTK main thread.
#pragma once

#include "playing_song.h"

// Plays the entry at position: the status line, the button and the mark
// follow; false (with a message) when it cannot be played.
bool PlayEntry(unsigned position);
// Plays the next entry that can be played, skipping those that cannot;
// stops at the end of the list unless repeat is on.
bool PlayNext(int direction);
// Plays position, or the first entry after it that can be played.
bool PlayNextFrom(unsigned position);
// Observes the song's clock: a song of the list that has played its passes
// makes way for the next, or stops when the list is done.
void FollowPasses(const TransportNotice& notice);
