// SPDX-License-Identifier: MIT
// The playlist's entries: measuring them off the main thread, removing and
// moving, and what plays next (playlist_adding.cpp adds them).
#include "playlist.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

// The model's C++ state lives in its instance: built in init, destroyed in finalize.
struct _KwPlaylist {
  GObject parent;
  Playlist list;
};

namespace {

GType PlaylistItemType(GListModel*) { return kw_entry_get_type(); }

guint PlaylistItemCount(GListModel* model) { return static_cast<guint>(KW_PLAYLIST(model)->list.items.size()); }

gpointer PlaylistItem(GListModel* model, guint position) {
  const std::vector<KwEntry*>& items = KW_PLAYLIST(model)->list.items;
  return position < items.size() ? g_object_ref(items[position]) : nullptr;
}

void PlaylistModelInit(GListModelInterface* iface) {
  iface->get_item_type = PlaylistItemType;
  iface->get_n_items = PlaylistItemCount;
  iface->get_item = PlaylistItem;
}

}  // namespace

G_DEFINE_FINAL_TYPE_WITH_CODE(KwPlaylist, kw_playlist, G_TYPE_OBJECT,
                              G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, PlaylistModelInit))

static void kw_playlist_finalize(GObject* object) {
  Playlist& list = KW_PLAYLIST(object)->list;
  for (KwEntry* e : list.items) g_object_unref(e);
  list.~Playlist();
  G_OBJECT_CLASS(kw_playlist_parent_class)->finalize(object);
}

static void kw_playlist_class_init(KwPlaylistClass* klass) { G_OBJECT_CLASS(klass)->finalize = kw_playlist_finalize; }

static void kw_playlist_init(KwPlaylist* self) { new (&self->list) Playlist(); }

KwPlaylist* NewPlaylist() { return KW_PLAYLIST(g_object_new(kw_playlist_get_type(), nullptr)); }

namespace {

// The application's model: a new one after each DropEntries.
KwPlaylist*& CurrentModel() {
  static KwPlaylist* model = NewPlaylist();
  return model;
}

}  // namespace

KwPlaylist* ThePlaylistModel() { return CurrentModel(); }

Playlist& ThePlaylist() { return CurrentModel()->list; }

GListModel* PlaylistModel() { return ThePlaylist().entries; }

unsigned EntryCount() { return PlaylistModel() ? static_cast<unsigned>(ThePlaylist().items.size()) : 0; }

KwEntry* EntryAt(unsigned position) {
  if (position >= EntryCount()) return nullptr;
  return ThePlaylist().items[position];  // borrowed: the list keeps it
}

void SpliceEntries(unsigned position, unsigned removed, KwEntry* const* added, unsigned count) {
  std::vector<KwEntry*>& items = ThePlaylist().items;
  if (position > items.size()) return;
  removed = std::min<unsigned>(removed, static_cast<unsigned>(items.size()) - position);
  auto at = items.begin() + position;
  for (auto it = at; it != at + removed; ++it) g_object_unref(*it);
  at = items.erase(at, at + removed);
  std::vector<KwEntry*> fresh;
  for (unsigned i = 0; i < count; ++i) fresh.push_back(KW_ENTRY(g_object_ref(added[i])));
  items.insert(at, fresh.begin(), fresh.end());
  if (ThePlaylist().entries) g_list_model_items_changed(ThePlaylist().entries, position, removed, count);
}

void Say(const std::string& text) {
  if (ThePlaylist().say) ThePlaylist().say(text);
}

namespace {

gboolean Drain(gpointer);

void ReadOne(gpointer data, gpointer) {
  Playlist& list = ThePlaylist();
  Measured result{static_cast<KwEntry*>(data), {}, false, {}, 0};
  result.generation = list.generation.load();
  // A list that went away needs no more details.
  if (result.generation == list.generation.load())
    result.known = ReadEntryDetails(EntryPath(result.entry), result.details, result.reason);
  std::lock_guard<std::mutex> hold(list.doneLock);
  list.done.push_back(std::move(result));
  // Above the redraws' priority: a busy window still takes the details in.
  if (!list.drainSource) list.drainSource = g_idle_add_full(G_PRIORITY_DEFAULT, Drain, nullptr, nullptr);
}

// Takes a bounded batch per call, so a folder of thousands never holds the
// main loop for long.
gboolean Drain(gpointer) {
  Playlist& list = ThePlaylist();
  std::vector<Measured> batch;
  bool more;
  {
    std::lock_guard<std::mutex> hold(list.doneLock);
    size_t n = std::min<size_t>(list.done.size(), 64);
    batch.assign(std::make_move_iterator(list.done.begin()), std::make_move_iterator(list.done.begin() + n));
    list.done.erase(list.done.begin(), list.done.begin() + n);
    more = !list.done.empty();
    if (!more) list.drainSource = 0;
  }
  std::string refused;
  for (Measured& m : batch) {
    if (m.generation == list.generation.load() && list.entries) {
      --list.pending;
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
  if (!refused.empty()) Say(refused);
  return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

std::vector<KwEntry*> ListedEntries() {
  std::vector<KwEntry*> present;
  for (unsigned i = 0, n = EntryCount(); i < n; ++i) present.push_back(EntryAt(i));
  return present;
}

// Follows a change of the list: the order of those still there stays, new
// entries go at random places among the songs still to come in this round.
void RebuildShuffle() {
  Playlist& list = ThePlaylist();
  std::vector<KwEntry*>& shuffleOrder = list.shuffleOrder;
  std::vector<KwEntry*> present = ListedEntries();
  // Sets, not searches: this runs on every change of the list, so adding
  // rows a few at a time must not cost the square of the list's length.
  std::unordered_set<KwEntry*> inList(present.begin(), present.end());
  std::vector<KwEntry*> order;
  size_t played = 0;
  for (size_t i = 0; i < shuffleOrder.size(); ++i) {
    if (!inList.count(shuffleOrder[i])) continue;
    order.push_back(shuffleOrder[i]);
    if (i < list.roundPlayed) ++played;
  }
  std::unordered_set<KwEntry*> ordered(order.begin(), order.end());
  for (KwEntry* e : present) {
    if (ordered.count(e)) continue;
    size_t at = played + static_cast<size_t>(g_random_int_range(0, static_cast<int>(order.size() - played) + 1));
    order.insert(order.begin() + static_cast<long>(at), e);
  }
  shuffleOrder = std::move(order);
  list.roundPlayed = played;
}

// A new round in a new order; `first`, when given, opens it as played.
void NewRound(KwEntry* first) {
  Playlist& list = ThePlaylist();
  std::vector<KwEntry*> order = ListedEntries();
  for (size_t i = order.size(); i > 1; --i)
    std::swap(order[i - 1], order[static_cast<size_t>(g_random_int_range(0, static_cast<int>(i)))]);
  list.roundPlayed = 0;
  auto at = std::find(order.begin(), order.end(), first);
  if (first && at != order.end()) {
    std::rotate(order.begin(), at, at + 1);
    list.roundPlayed = 1;
  }
  list.shuffleOrder = std::move(order);
}

void OnItemsChanged(GListModel*, guint, guint, guint, gpointer) { RebuildShuffle(); }

}  // namespace

// The entry started (or passed over as unplayable) counts in the round. One
// still to come in this round is the next played; one already played rewinds
// the round to it, so Previous and Next walk the same order from there.
void CountInRound(KwEntry* entry) {
  std::vector<KwEntry*>& shuffleOrder = ThePlaylist().shuffleOrder;
  size_t& roundPlayed = ThePlaylist().roundPlayed;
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
  KwEntry*& playingEntry = ThePlaylist().playingEntry;
  if (entry) ThePlaylist().removedAt = -1;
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
  Playlist& list = ThePlaylist();
  if (!list.readers) list.readers = g_thread_pool_new(ReadOne, nullptr, 2, FALSE, nullptr);
  ++list.pending;
  g_thread_pool_push(list.readers, g_object_ref(entry), nullptr);
}

void CreateEntries() {
  Playlist& list = ThePlaylist();
  list.generation.fetch_add(1);
  SpliceEntries(0, static_cast<unsigned>(list.items.size()), nullptr, 0);
  list.entries = G_LIST_MODEL(ThePlaylistModel());
  list.shuffleOn = list.repeatOn = false;
  list.passesPerSong = 1;
  list.pending = 0;
}

void DropEntries() {
  Playlist& list = ThePlaylist();
  if (!list.entries) return;
  list.generation.fetch_add(1);
  // Waits for the readers, which skip the work that is left.
  if (list.readers) g_thread_pool_free(list.readers, FALSE, TRUE);
  list.readers = nullptr;
  {
    std::lock_guard<std::mutex> hold(list.doneLock);
    for (Measured& m : list.done) g_object_unref(m.entry);
    list.done.clear();
    if (list.drainSource) g_source_remove(list.drainSource);
    list.drainSource = 0;
  }
  if (list.changedHandler) g_signal_handler_disconnect(list.entries, list.changedHandler);
  list.changedHandler = 0;
  SetPlayingEntry(nullptr);
  list.removedAt = -1;
  list.shuffleOrder.clear();
  list.roundPlayed = 0;
  list.pending = 0;
  // The next list is a new model, so whatever watched this one (a view
  // still showing it keeps its rows) hears nothing of the next. Its workers
  // are all done by now: only the main thread reaches the model any more.
  auto say = list.say;
  KwPlaylist* old = CurrentModel();
  CurrentModel() = NewPlaylist();
  ThePlaylist().say = say;
  g_object_unref(old);
}

// Once the saved entries are in: the shuffle order follows every change from now on.
void FollowEntries() {
  Playlist& list = ThePlaylist();
  list.changedHandler = g_signal_connect(list.entries, "items-changed", G_CALLBACK(OnItemsChanged), nullptr);
  RebuildShuffle();
}

unsigned PendingDetails() { return ThePlaylist().pending; }

void RemoveEntry(unsigned position) {
  Playlist& list = ThePlaylist();
  if (position >= EntryCount()) return;
  if (static_cast<int>(position) == EntryPosition(list.playingEntry)) {
    SetPlayingEntry(nullptr);
    list.removedAt = static_cast<int>(position);
  }
  SpliceEntries(position, 1, nullptr, 0);
}

void MoveEntry(unsigned from, unsigned to) {
  unsigned n = EntryCount();
  if (from >= n || to >= n || from == to) return;
  auto* entry = KW_ENTRY(g_object_ref(EntryAt(from)));
  SpliceEntries(from, 1, nullptr, 0);
  SpliceEntries(to, 0, &entry, 1);
  g_object_unref(entry);
}

int EntryPosition(KwEntry* entry) {
  const std::vector<KwEntry*>& items = ThePlaylist().items;
  if (!PlaylistModel() || !entry) return -1;
  auto at = std::find(items.begin(), items.end(), entry);
  return at == items.end() ? -1 : static_cast<int>(at - items.begin());
}

void SetShuffle(bool on, KwEntry* first) {
  ThePlaylist().shuffleOn = on;
  NewRound(first);
}

unsigned NextPosition(int direction) {
  Playlist& list = ThePlaylist();
  std::vector<KwEntry*>& shuffleOrder = list.shuffleOrder;
  const size_t roundPlayed = list.roundPlayed;
  KwEntry* playingEntry = list.playingEntry;
  const int removedAt = list.removedAt;
  unsigned n = EntryCount();
  if (n == 0) return G_MAXUINT;
  if (list.shuffleOn) {
    if (direction > 0 && roundPlayed < shuffleOrder.size())
      return static_cast<unsigned>(EntryPosition(shuffleOrder[roundPlayed]));
    if (direction < 0 && roundPlayed >= 2) return static_cast<unsigned>(EntryPosition(shuffleOrder[roundPlayed - 2]));
    if (!list.repeatOn) return G_MAXUINT;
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
    if (!list.repeatOn) return G_MAXUINT;
    next = direction > 0 ? 0 : static_cast<long>(n) - 1;
  }
  return static_cast<unsigned>(next);
}
