// SPDX-License-Identifier: MIT
// The transport commands the window's keys and buttons and the bus share:
// play, pause, stop, previous, next and relative seeks.
#include "kwplay/song_stream.h"
#include "message_line.h"
#include "output_problems.h"
#include "play_queue.h"
#include "playing_song.h"
#include "playlist.h"
#include "transport.h"

// Resumes a paused song; else plays the marked entry of the list, the chosen
// file, or the list's first entry.
void TransportPlay() {
  PlayingSong& song = TheSong();
  if (playing) {
    song.Transition(TransportCommand::kResume);
    return;
  }
  int marked = EntryPosition(ThePlaylist().playingEntry);
  if (marked >= 0) {
    PlayNextFrom(static_cast<unsigned>(marked));
  } else if (filename[0]) {
    unsigned shownBefore = MessagesShown();
    if (song.Transition(TransportCommand::kPlay)) ClearMessageAfterSuccess(shownBefore);
  } else if (EntryCount() > 0) {
    PlayNextFrom(0);
  }
}

void TransportPlayPause() {
  if (playing) TheSong().Transition(TheSong().Paused() ? TransportCommand::kResume : TransportCommand::kPause);
  else TransportPlay();
}

void TransportPause() { TheSong().Transition(TransportCommand::kPause); }

void TransportStop() { TheSong().Transition(TransportCommand::kStop); }

void TransportNext(int direction) {
  ForgetStartResult();  // NoSoundDevice below speaks of this move
  if (PlayNext(direction) || NoSoundDevice()) return;
  ShowMessage(direction > 0 ? "No next song in the list" : "No previous song in the list");
}

void TransportSeekBy(double seconds) {
  PlayingSong& song = TheSong();
  long long frame = song.Frame() + static_cast<long long>(seconds * kFramesPerSecond);
  if (playing) song.Transition(TransportCommand::kSeek, nullptr, frame);
}
