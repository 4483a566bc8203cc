// SPDX-License-Identifier: MIT
// What plays next: the small policy between the playlist and the playing
// song. It asks the list which entry comes (NextPosition), asks the song to
// play it (PlayingSong::Transition) and marks it in the list, and tells the
// song the length of what it plays; neither of them calls it back (the song
// only asks the LengthLookup it was handed).
// Threading: the GTK main thread.
#pragma once

#include "message_line.h"
#include "playing_song.h"

// Each speaks through the window's message line it is handed.
// Plays the entry at position: the status line, the button and the mark
// follow; false (with a message) when it cannot be played.
bool PlayEntry(MessageLine& line, unsigned position);
// Plays the next entry that can be played, skipping those that cannot;
// stops at the end of the list unless repeat is on.
bool PlayNext(MessageLine& line, int direction);
// Plays position, or the first entry after it that can be played.
bool PlayNextFrom(MessageLine& line, unsigned position);
// The song's LengthLookup: started again after a stop, a song of the list
// has the list's length and goes on to the next as before.
bool ListLength(const char* path, long long& ticks);
// Observes the song's starts: a length nobody knows is measured on a worker
// thread and handed to the song.
void MeasureUnknownLength(const TransportNotice& notice);
// Observes the song's clock: a song of the list that has played its passes
// makes way for the next, or stops when the list is done.
void FollowPasses(MessageLine& line, const TransportNotice& notice);
