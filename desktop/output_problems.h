// SPDX-License-Identifier: MIT
// What the window says when there is no sound device or the one in use goes
// away: playback stops cleanly, the message line tells why, and Play opens
// the device again.
// Threading: the GTK main thread; the song finds the loss on a look at its
// clock (PlayingSong::Follow), never from the audio thread.
#pragma once

#include <string>

#include "message_line.h"
#include "playing_song.h"

// The device's word, which the window owns: what it last put in the message
// line (empty: nothing), so that it takes back only its own word.
struct DeviceWord {
  MessageLine* line = nullptr;  // the window's, handed over at set-up; null says nothing
  std::string said;
};

// After every Play of the chosen file, with KwStartPlayModule's status (-1 when
// the file could not be read): a start the output refused says that nothing
// will be heard; a start of a module cut short in its sound data gives its
// warning; a start that plays takes such a word of ours away.
void TellStartResult(DeviceWord& word, int status);
// Observes the song: TellStartResult after every start it tried, and a lost
// output said in the message line.
void FollowStarts(DeviceWord& word, const TransportNotice& notice);

// The last Play found no sound device (the song's NoDevice): the list tries
// no further songs, which would only find none either.
bool NoSoundDevice();
// Forgets that, so NoSoundDevice speaks only of the Plays that follow.
void ForgetStartResult();
