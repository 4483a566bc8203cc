// SPDX-License-Identifier: MIT
// The playlist model: its entries (a GListModel of KwEntry), adding files and
// folders, what plays next, and the file that keeps it between runs. Within
// it calls go downward: playlist_file.cpp (set-up, saving) over
// playlist_adding.cpp over playlist.cpp (entries, measuring, order) over
// playlist_entry.cpp.
// Threading: everything here runs on the GTK main thread; added folders are
// listed and song details read on GLib's worker threads and handed back to it.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kwplay/loudness.h"

// One song of the list. Details stay unknown (ticks -1) until a worker has
// read the file.
G_DECLARE_FINAL_TYPE(KwEntry, kw_entry, KW, ENTRY, GObject)

struct EntryDetails {
  std::string songName;   // as the module holds it; not UTF-8 checked
  std::string version;    // "V.3", "V.2" or "ZMQV"
  long long ticks = -1;   // one pass; -1 while unknown
  bool capped = false;    // the song never repeats within 24 hours
  // The file as it was read, to tell when it changed since: bytes and
  // modification time in nanoseconds; -1 while unknown.
  long long size = -1, mtime = -1;
};

KwEntry* NewEntry(const char* path);
const char* EntryPath(KwEntry* entry);
const EntryDetails& GetEntryDetails(KwEntry* entry);
// Sets the details and tells the rows that show the entry ("changed" signal).
void SetEntryDetails(KwEntry* entry, const EntryDetails& details);
void NotifyEntryChanged(KwEntry* entry);
// The song's loudness, kept with its details once measured (song_loudness.h
// measures it when asked: the details window, normalising); null while
// unknown. In memory only, not in the saved list; new details drop it.
const Loudness* GetEntryLoudness(KwEntry* entry);
void SetEntryLoudness(KwEntry* entry, const Loudness& loudness);
// "3:05" style; empty while unknown.
std::string FormatTime(long long frames);

// Reads and measures a module file (any thread): false, with a reason, for
// anything that is not a readable module.
bool ReadEntryDetails(const char* path, EntryDetails& details, std::string& reason);
// True when the entry's file has another size or time than when its details
// were read (or they never were); false when it cannot be looked at.
bool EntryFileChanged(KwEntry* entry);

// A song read by a measuring worker, waiting for the main thread.
struct Measured {
  KwEntry* entry;
  EntryDetails details;
  bool known;
  std::string reason;
  unsigned generation;
};

struct AddJob;  // one call of AddPaths (playlist_adding.cpp)

// The list model's state: its entries, the playing mark, shuffle, repeat and
// passes, the measuring of lengths, the adding under way and the saved file.
// It is the instance data of the model object (KwPlaylist below), which shows
// the entries as a GListModel; it plays nothing and shows nothing: the queue
// asks it what comes next, and what goes wrong is told through `say`.
struct Playlist {
  std::vector<KwEntry*> items;  // owned references, in the list's order
  // The entries as a list model: the model object while set up (between
  // SetUpPlaylist and TearDownPlaylist), else null.
  GListModel* entries = nullptr;
  KwEntry* playingEntry = nullptr;  // the entry whose song plays or last played; null when none
  bool shuffleOn = false, repeatOn = false;
  int passesPerSong = 1;  // passes of a song before the next starts (1..99); 0 plays it endlessly
  // Where the list's messages go (bad files, a damaged or unsaved list): the
  // window's message line; null says nothing.
  std::function<void(const std::string& text)> say;

  // Measuring (playlist.cpp): songs are read on up to two worker threads;
  // their results wait in `done` until one idle callback on the main thread
  // takes them all.
  GThreadPool* readers = nullptr;
  std::mutex doneLock;
  std::vector<Measured> done;            // guarded by doneLock
  unsigned drainSource = 0;              // guarded by doneLock
  std::atomic<unsigned> generation{0};   // bumped when the list goes away
  unsigned pending = 0;
  unsigned long changedHandler = 0;
  // Shuffle plays rounds: each round is a random order of all the entries (no
  // refs: entries leave the order when they leave the list), and the first
  // `roundPlayed` of them have played in this round, the last of those being
  // the playing one. Next, the end of a song and a song chosen by hand all go
  // through CountInRound, so a round plays every song exactly once.
  std::vector<KwEntry*> shuffleOrder;
  size_t roundPlayed = 0;
  // Where the playing entry was when it left the list: the next song is the
  // one that took its place.
  int removedAt = -1;

  // Adding (playlist_adding.cpp): one lister thread, jobs in the order given.
  GThreadPool* listers = nullptr;
  std::mutex addLock;
  std::deque<AddJob*> jobs;                // owned; the main thread adds and removes
  unsigned insertSource = 0;               // guarded by addLock
  std::atomic<unsigned> addGeneration{0};  // bumped when the adding under way is dropped

  // Saving (playlist_file.cpp): once, a moment after the list changed.
  unsigned saveSource = 0;
  unsigned long saveHandler = 0;
};

// The model object: a GListModel of KwEntry over its instance data.
G_DECLARE_FINAL_TYPE(KwPlaylist, kw_playlist, KW, PLAYLIST, GObject)
KwPlaylist* NewPlaylist();

// The application's model and its state: one at a time, made at first use
// and anew by each DropEntries, so a list's watchers never hear of the next.
KwPlaylist* ThePlaylistModel();
Playlist& ThePlaylist();
// Replaces `removed` entries at position with `count` new ones (referenced
// anew) and tells the model's observers, as g_list_store_splice does.
void SpliceEntries(unsigned position, unsigned removed, KwEntry* const* added, unsigned count);

// The entries as the view shows them; null before SetUpPlaylist.
GListModel* PlaylistModel();
unsigned EntryCount();
KwEntry* EntryAt(unsigned position);  // borrowed; null past the end

// Creates the entries, reads the saved list and measures what it lacks;
// TearDownPlaylist stops the adding and measuring, saves and drops them
// (playlist_file.cpp, which sits above the rest of the model).
void SetUpPlaylist();
void TearDownPlaylist();
// The parts below them (playlist.cpp): a fresh empty list, the shuffle order
// following it once the saved entries are in, and dropping it.
void CreateEntries();
void FollowEntries();
void DropEntries();
// Tells `say`, when set.
void Say(const std::string& text);

// playlist_adding.cpp: adds regular files as they are (an archive its
// modules, an M3U playlist named itself the entries it names), and the files of
// folders (in name order, hidden ones left out; with `subfolders` those of
// their subfolders too, each where its name sorts), after those of earlier
// calls. A worker lists them and the rows go in a few at a time, in short
// turns of the main loop; details are measured off the main thread, and
// files that turn out to be no module leave the list with a message.
// `added`, when given, is called once all of the call's rows are in, with
// the position of the first of them still in the list (-1 when none). True
// when any of the paths is a file or a folder.
using AddedCallback = void (*)(int firstPosition);
bool AddPaths(const std::vector<std::string>& paths, AddedCallback added = nullptr, bool subfolders = false);
bool AddFiles(GListModel* files, AddedCallback added = nullptr, bool subfolders = false);  // of GFile
// True from AddPaths until its rows are all in.
bool AddingPaths();
// Drops the adding under way (the rows already in stay); TearDownPlaylist calls it.
void StopAdding();
// Has a worker read the entry's details.
void MeasureEntry(KwEntry* entry);
void RemoveEntry(unsigned position);
void MoveEntry(unsigned from, unsigned to);
// How many measurements are still under way.
unsigned PendingDetails();

// The entry after (or before) the playing one, as shuffle and repeat say:
// G_MAXUINT when the list is done. The list plays nothing itself: the queue
// (play_queue.h) asks the song to play what this says.
unsigned NextPosition(int direction);
// Marks the entry as the one playing (null: none) and tells its rows.
void SetPlayingEntry(KwEntry* entry);
// The entry started (or passed over as unplayable) counts in the shuffle round.
void CountInRound(KwEntry* entry);
int EntryPosition(KwEntry* entry);  // -1 when not in the list
// A fresh round; `first` (the song playing now, when one plays) opens it.
void SetShuffle(bool on, KwEntry* first);

// The saved list: XDG config folder, kwplay/playlist. Load reads every good
// line of a damaged file, sets the file aside under the first free name of
// playlist.damaged, playlist.damaged.1, ... and says so in the message line.
std::string PlaylistFilePath();
bool SavePlaylist();
void LoadPlaylist();
// Writes the list as an M3U8 playlist at path, with the lengths and song names
// it knows, as kwplay --save-list writes one; says in the message line how it went.
bool ExportPlaylist(const std::string& path);

