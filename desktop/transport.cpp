// SPDX-License-Identifier: MIT
// The transport commands the window's keys and buttons and the bus share:
// play, pause, stop, previous, next and relative seeks.
#include "kwplay/song_stream.h"
#include "output_problems.h"
#include "play_queue.h"
#include "playing_song.h"
#include "playlist.h"
#include "transport.h"

// Resumes a paused song; else plays the marked entry of the list, the chosen
// file, or the list's first entry.
void TransportPlay(MessageLine& line) {
  PlayingSong& song = TheSong();
  if (playing) {
    song.Transition(TransportCommand::kResume);
    return;
  }
  int marked = EntryPosition(ThePlaylist().playingEntry);
  if (marked >= 0) {
    PlayNextFrom(line, static_cast<unsigned>(marked));
  } else if (filename[0]) {
    unsigned shownBefore = MessagesShown(line);
    if (song.Transition(TransportCommand::kPlay)) ClearMessageAfterSuccess(line, shownBefore);
  } else if (EntryCount() > 0) {
    PlayNextFrom(line, 0);
  }
}

void TransportPlayPause(MessageLine& line) {
  if (playing) TheSong().Transition(TheSong().Paused() ? TransportCommand::kResume : TransportCommand::kPause);
  else TransportPlay(line);
}

void TransportPause() { TheSong().Transition(TransportCommand::kPause); }

void TransportStop() { TheSong().Transition(TransportCommand::kStop); }

void TransportNext(MessageLine& line, int direction) {
  ForgetStartResult();  // NoSoundDevice below speaks of this move
  if (PlayNext(line, direction) || NoSoundDevice()) return;
  ShowMessage(line, direction > 0 ? "No next song in the list" : "No previous song in the list");
}

void TransportSeekBy(double seconds) {
  PlayingSong& song = TheSong();
  long long frame = song.Frame() + static_cast<long long>(seconds * kFramesPerSecond);
  if (playing) song.Transition(TransportCommand::kSeek, nullptr, frame);
}
