// SPDX-License-Identifier: MIT
// What plays next: the list's entries, one after another, through the song.
#include "play_queue.h"

#include <cstring>
#include <string>

#include "kwplay/default_player.h"
#include "kwplay/player.h"
#include "message_line.h"
#include "output_problems.h"
#include "playing_song.h"
#include "playlist.h"

namespace {

struct LengthResult {
  unsigned start;  // the song's Starts() when it was asked for
  EntryDetails details;
  bool known;
};

void MeasureInThread(GTask* task, gpointer, gpointer path, GCancellable*) {
  auto* result = new LengthResult{0, {}, false};
  std::string reason;
  result->known = ReadEntryDetails(static_cast<const char*>(path), result->details, reason);
  g_task_return_pointer(task, result, [](gpointer p) { delete static_cast<LengthResult*>(p); });
}

void OnMeasured(GObject*, GAsyncResult* res, gpointer start) {
  auto* result = static_cast<LengthResult*>(g_task_propagate_pointer(G_TASK(res), nullptr));
  if (!result) return;
  PlayingSong& song = TheSong();
  if (GPOINTER_TO_UINT(start) == song.Starts() && result->known && playing)
    song.SetLength(result->details.ticks, song.listPlaying);
  delete result;
}

}  // namespace

bool ListLength(const char* path, long long& ticks) {
  KwEntry* entry = ThePlaylist().playingEntry;
  if (!entry || std::strcmp(EntryPath(entry), path) != 0) return false;
  ticks = GetEntryDetails(entry).ticks;
  return true;
}

void MeasureUnknownLength(const TransportNotice& notice) {
  if (!notice.started || TheSong().songLengthTicks >= 0) return;
  GTask* task = g_task_new(nullptr, nullptr, OnMeasured, GUINT_TO_POINTER(TheSong().Starts()));
  g_task_set_task_data(task, g_strdup(filename), g_free);
  g_task_run_in_thread(task, MeasureInThread);
  g_object_unref(task);
}

bool PlayEntry(MessageLine& line, unsigned position) {
  if (position >= EntryCount()) return false;
  auto* entry = KW_ENTRY(g_object_ref(EntryAt(position)));
  const char* path = EntryPath(entry);
  PlayingSong& song = TheSong();
  ForgetStartResult();  // NoSoundDevice below speaks of this entry
  if (GetEntryDetails(entry).ticks >= 0 && EntryFileChanged(entry)) {
    // The row shows the file as it is now once it is measured again; until
    // then nothing of the old file (its length above all) is used.
    SetEntryDetails(entry, {});
    MeasureEntry(entry);
  }
  bool started = song.Transition(TransportCommand::kPlay, path);
  if (started) {
    if (ThePlaylist().shuffleOn) CountInRound(entry);
    SetPlayingEntry(entry);
    long long ticks = GetEntryDetails(entry).ticks;
    song.SetLength(ticks >= 0 ? ticks : song.songLengthTicks, true);
  } else if (!NoSoundDevice()) {  // the message line already says there is no device
    char* base = g_path_get_basename(path);
    ShowMessage(line, std::string(base) + ": " + song.Reason());
    g_free(base);
  }
  g_object_unref(entry);
  return started;
}

bool PlayNext(MessageLine& line, int direction) {
  unsigned n = EntryCount();
  unsigned shownBefore = MessagesShown(line);
  // Entries that cannot be played are passed over, each at most once.
  for (unsigned tries = 0; tries < n; ++tries) {
    unsigned next = NextPosition(direction);
    if (next == G_MAXUINT) break;
    if (PlayEntry(line, next)) {
      ClearMessageAfterSuccess(line, shownBefore);
      return true;
    }
    // The refused entry counts as played, so the walk goes on past it.
    auto* entry = KW_ENTRY(g_object_ref(EntryAt(next)));
    if (ThePlaylist().shuffleOn) CountInRound(entry);
    SetPlayingEntry(entry);
    g_object_unref(entry);
    if (NoSoundDevice()) break;  // the next would find no device either
  }
  return false;
}

bool PlayNextFrom(MessageLine& line, unsigned position) {
  unsigned n = EntryCount();
  unsigned shownBefore = MessagesShown(line);
  for (unsigned i = position; i < n; ++i) {
    if (PlayEntry(line, i)) {
      ClearMessageAfterSuccess(line, shownBefore);
      return true;
    }
    if (NoSoundDevice()) break;  // the next would find no device either
  }
  return false;
}

void FollowPasses(MessageLine& line, const TransportNotice& notice) {
  PlayingSong& song = TheSong();
  if (!notice.moved) return;
  // Paused, a song has not played on; 0 passes is endless play.
  if (song.State() != TransportState::kPlaying || !theplayer || !song.listPlaying || song.songLengthTicks <= 0 ||
      ThePlaylist().passesPerSong <= 0)
    return;
  if (theplayer->GetSongPosition().ticks - 1 < song.songLengthTicks * ThePlaylist().passesPerSong) return;
  if (!PlayNext(line, 1)) song.Transition(TransportCommand::kStop);
}
