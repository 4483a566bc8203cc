// SPDX-License-Identifier: MIT
// The playlist's entries: measuring them off the main thread, removing and
// moving, and what plays next (playlist_adding.cpp adds them).
#include "playlist.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "desktop_player.h"

GListStore* playlist = nullptr;
KwEntry* playingEntry = nullptr;
bool shuffleOn = false, repeatOn = false;
int passesPerSong = 1;
void (*playlistChanged)() = nullptr;

namespace {

// Songs are read on up to two worker threads; their results wait in `done`
// until one idle callback on the main thread takes them all.
struct Measured {
  KwEntry* entry;
  EntryDetails details;
  bool known;
  std::string reason;
  unsigned generation;
};

GThreadPool* readers = nullptr;
std::mutex doneLock;
std::vector<Measured> done;        // guarded by doneLock
guint drainSource = 0;             // guarded by doneLock
std::atomic<unsigned> generation{0};  // bumped when the list goes away
unsigned pending = 0;
gulong changedHandler = 0;
guint saveSource = 0;
// Shuffle plays rounds: each round is a random order of all the entries (no
// refs: entries leave the order when they leave the list), and the first
// `roundPlayed` of them have played in this round, the last of those being the
// playing one. Next, the end of a song and a song chosen by hand all go
// through CountInRound, so a round plays every song exactly once.
std::vector<KwEntry*> shuffleOrder;
size_t roundPlayed = 0;
// Where the playing entry was when it left the list: the next song is the
// one that took its place.
int removedAt = -1;
// The message line: how many messages were shown, and the timeout that
// clears the last one.
unsigned messagesShown = 0;
guint messageTimeout = 0;
constexpr guint kMessageSeconds = 10;

void SetMessageText(const char* text) {
  GObject* line = nibRef ? gtk_builder_get_object(nibRef, "Message") : nullptr;
  if (!GTK_IS_LABEL(line)) return;
  char* shown = g_utf8_make_valid(text, -1);
  gtk_label_set_text(GTK_LABEL(line), shown);
  g_free(shown);
}

void StopMessageTimeout() {
  if (messageTimeout) g_source_remove(messageTimeout);
  messageTimeout = 0;
}

gboolean Drain(gpointer);

void ReadOne(gpointer data, gpointer) {
  Measured result{static_cast<KwEntry*>(data), {}, false, {}, 0};
  result.generation = generation.load();
  // A list that went away needs no more details.
  if (result.generation == generation.load())
    result.known = ReadEntryDetails(EntryPath(result.entry), result.details, result.reason);
  std::lock_guard<std::mutex> hold(doneLock);
  done.push_back(std::move(result));
  // Above the redraws' priority: a busy window still takes the details in.
  if (!drainSource) drainSource = g_idle_add_full(G_PRIORITY_DEFAULT, Drain, nullptr, nullptr);
}

// Takes a bounded batch per call, so a folder of thousands never holds the
// main loop for long.
gboolean Drain(gpointer) {
  std::vector<Measured> batch;
  bool more;
  {
    std::lock_guard<std::mutex> hold(doneLock);
    size_t n = std::min<size_t>(done.size(), 64);
    batch.assign(std::make_move_iterator(done.begin()), std::make_move_iterator(done.begin() + n));
    done.erase(done.begin(), done.begin() + n);
    more = !done.empty();
    if (!more) drainSource = 0;
  }
  std::string refused;
  for (Measured& m : batch) {
    if (m.generation == generation.load() && playlist) {
      --pending;
      if (m.known) {
        SetEntryDetails(m.entry, m.details);
      } else {
        int position = EntryPosition(m.entry);
        if (position >= 0) RemoveEntry(static_cast<unsigned>(position));
        char* base = g_path_get_basename(EntryPath(m.entry));
        refused = std::string(base) + ": " + m.reason;
        g_free(base);
      }
    }
    g_object_unref(m.entry);
  }
  if (!refused.empty()) ShowMessage(refused);
  if (playlistChanged) playlistChanged();
  return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean SaveSoon(gpointer) {
  // Once, when a folder's rows are all in, rather than every 300 ms of a long
  // add (closing the window meanwhile saves the rows already in).
  if (AddingPaths()) return G_SOURCE_CONTINUE;
  saveSource = 0;
  SavePlaylist();
  return G_SOURCE_REMOVE;
}

std::vector<KwEntry*> ListedEntries() {
  unsigned n = g_list_model_get_n_items(G_LIST_MODEL(playlist));
  std::vector<KwEntry*> present;
  for (unsigned i = 0; i < n; ++i) {
    auto* e = static_cast<KwEntry*>(g_list_model_get_item(G_LIST_MODEL(playlist), i));
    present.push_back(e);
    g_object_unref(e);
  }
  return present;
}

// Follows a change of the list: the order of those still there stays, new
// entries go at random places among the songs still to come in this round.
void RebuildShuffle() {
  std::vector<KwEntry*> present = ListedEntries();
  // Sets, not searches: this runs on every change of the list, so adding
  // rows a few at a time must not cost the square of the list's length.
  std::unordered_set<KwEntry*> inList(present.begin(), present.end());
  std::vector<KwEntry*> order;
  size_t played = 0;
  for (size_t i = 0; i < shuffleOrder.size(); ++i) {
    if (!inList.count(shuffleOrder[i])) continue;
    order.push_back(shuffleOrder[i]);
    if (i < roundPlayed) ++played;
  }
  std::unordered_set<KwEntry*> ordered(order.begin(), order.end());
  for (KwEntry* e : present) {
    if (ordered.count(e)) continue;
    size_t at = played + static_cast<size_t>(g_random_int_range(0, static_cast<int>(order.size() - played) + 1));
    order.insert(order.begin() + static_cast<long>(at), e);
  }
  shuffleOrder = std::move(order);
  roundPlayed = played;
}

// A new round in a new order; `first`, when given, opens it as played.
void NewRound(KwEntry* first) {
  std::vector<KwEntry*> order = ListedEntries();
  for (size_t i = order.size(); i > 1; --i)
    std::swap(order[i - 1], order[static_cast<size_t>(g_random_int_range(0, static_cast<int>(i)))]);
  roundPlayed = 0;
  auto at = std::find(order.begin(), order.end(), first);
  if (first && at != order.end()) {
    std::rotate(order.begin(), at, at + 1);
    roundPlayed = 1;
  }
  shuffleOrder = std::move(order);
}

void OnItemsChanged(GListModel*, guint, guint, guint, gpointer) {
  RebuildShuffle();
  if (!saveSource) saveSource = g_timeout_add(300, SaveSoon, nullptr);
  if (playlistChanged) playlistChanged();
}

}  // namespace

// The entry started (or passed over as unplayable) counts in the round. One
// still to come in this round is the next played; one already played rewinds
// the round to it, so Previous and Next walk the same order from there.
void CountInRound(KwEntry* entry) {
  auto at = std::find(shuffleOrder.begin(), shuffleOrder.end(), entry);
  if (at == shuffleOrder.end()) return;
  auto index = static_cast<size_t>(at - shuffleOrder.begin());
  if (index < roundPlayed) {
    roundPlayed = index + 1;
    return;
  }
  std::rotate(shuffleOrder.begin() + static_cast<long>(roundPlayed), at, at + 1);
  ++roundPlayed;
}

void SetPlayingEntry(KwEntry* entry) {
  if (entry) removedAt = -1;
  if (entry == playingEntry) return;
  KwEntry* old = playingEntry;
  playingEntry = entry ? KW_ENTRY(g_object_ref(entry)) : nullptr;
  if (old) {
    NotifyEntryChanged(old);
    g_object_unref(old);
  }
  if (playingEntry) NotifyEntryChanged(playingEntry);
}

void MeasureEntry(KwEntry* entry) {
  if (!readers) readers = g_thread_pool_new(ReadOne, nullptr, 2, FALSE, nullptr);
  ++pending;
  g_thread_pool_push(readers, g_object_ref(entry), nullptr);
}

void SetUpPlaylist() {
  generation.fetch_add(1);
  playlist = g_list_store_new(kw_entry_get_type());
  shuffleOn = repeatOn = false;
  passesPerSong = 1;
  pending = 0;
  LoadPlaylist();
  // Entries saved before their details came in, or whose file changed since,
  // are measured now.
  for (unsigned i = 0, n = g_list_model_get_n_items(G_LIST_MODEL(playlist)); i < n; ++i) {
    auto* e = static_cast<KwEntry*>(g_list_model_get_item(G_LIST_MODEL(playlist), i));
    if (GetEntryDetails(e).ticks < 0 || EntryFileChanged(e)) MeasureEntry(e);
    g_object_unref(e);
  }
  changedHandler = g_signal_connect(playlist, "items-changed", G_CALLBACK(OnItemsChanged), nullptr);
  RebuildShuffle();
}

void TearDownPlaylist() {
  if (!playlist) return;
  StopAdding();
  if (saveSource) g_source_remove(saveSource);
  saveSource = 0;
  SavePlaylist();
  generation.fetch_add(1);
  // Waits for the readers, which skip the work that is left.
  if (readers) g_thread_pool_free(readers, FALSE, TRUE);
  readers = nullptr;
  {
    std::lock_guard<std::mutex> hold(doneLock);
    for (Measured& m : done) g_object_unref(m.entry);
    done.clear();
    if (drainSource) g_source_remove(drainSource);
    drainSource = 0;
  }
  g_signal_handler_disconnect(playlist, changedHandler);
  StopMessageTimeout();
  SetPlayingEntry(nullptr);
  removedAt = -1;
  shuffleOrder.clear();
  roundPlayed = 0;
  g_clear_object(&playlist);
  pending = 0;
}

unsigned PendingDetails() { return pending; }

void RemoveEntry(unsigned position) {
  if (!playlist || position >= g_list_model_get_n_items(G_LIST_MODEL(playlist))) return;
  if (static_cast<int>(position) == EntryPosition(playingEntry)) {
    SetPlayingEntry(nullptr);
    removedAt = static_cast<int>(position);
  }
  g_list_store_remove(playlist, position);
}

void MoveEntry(unsigned from, unsigned to) {
  unsigned n = playlist ? g_list_model_get_n_items(G_LIST_MODEL(playlist)) : 0;
  if (from >= n || to >= n || from == to) return;
  auto* entry = static_cast<KwEntry*>(g_list_model_get_item(G_LIST_MODEL(playlist), from));
  g_list_store_remove(playlist, from);
  g_list_store_insert(playlist, to, entry);
  g_object_unref(entry);
}

int EntryPosition(KwEntry* entry) {
  guint position = 0;
  if (!playlist || !entry || !g_list_store_find(playlist, entry, &position)) return -1;
  return static_cast<int>(position);
}

void SetShuffle(bool on) {
  shuffleOn = on;
  // A fresh round; the song playing now is its first.
  NewRound(playing ? playingEntry : nullptr);
}

unsigned NextPosition(int direction) {
  unsigned n = playlist ? g_list_model_get_n_items(G_LIST_MODEL(playlist)) : 0;
  if (n == 0) return G_MAXUINT;
  if (shuffleOn) {
    if (direction > 0 && roundPlayed < shuffleOrder.size())
      return static_cast<unsigned>(EntryPosition(shuffleOrder[roundPlayed]));
    if (direction < 0 && roundPlayed >= 2) return static_cast<unsigned>(EntryPosition(shuffleOrder[roundPlayed - 2]));
    if (!repeatOn) return G_MAXUINT;
    // Another round in a new order, which does not open with the song just played.
    NewRound(nullptr);
    if (shuffleOrder.empty()) return G_MAXUINT;
    KwEntry*& first = direction > 0 ? shuffleOrder.front() : shuffleOrder.back();
    if (shuffleOrder.size() > 1 && first == playingEntry) std::swap(shuffleOrder.front(), shuffleOrder.back());
    return static_cast<unsigned>(EntryPosition(first));
  }
  int current = EntryPosition(playingEntry);
  long next = current >= 0 ? current + direction : removedAt < 0 ? 0 : direction > 0 ? removedAt : removedAt - 1;
  if (next >= static_cast<long>(n) || next < 0) {
    if (!repeatOn) return G_MAXUINT;
    next = direction > 0 ? 0 : static_cast<long>(n) - 1;
  }
  return static_cast<unsigned>(next);
}

void ShowMessage(const std::string& text) {
  ++messagesShown;
  StopMessageTimeout();
  SetMessageText(text.c_str());
  if (text.empty()) return;
  messageTimeout = g_timeout_add_seconds(kMessageSeconds, [](gpointer) -> gboolean {
    messageTimeout = 0;
    SetMessageText("");
    return G_SOURCE_REMOVE;
  }, nullptr);
}

unsigned MessagesShown() { return messagesShown; }

void ClearMessageAfterSuccess(unsigned shownBefore) {
  if (messagesShown != shownBefore) return;
  StopMessageTimeout();
  SetMessageText("");
}

guint MessageTimeout() { return messageTimeout; }
