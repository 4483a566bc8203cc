// SPDX-License-Identifier: MIT
// The playlist: its entries (a GListModel of KwEntry), adding files and
// folders, what plays next, and the file that keeps it between runs.
// Threading: everything here runs on the GTK main thread; added folders are
// listed and song details read on GLib's worker threads and handed back to it.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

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
// "3:05" style; empty while unknown.
std::string FormatTime(long long frames);

// Reads and measures a module file (any thread): false, with a reason, for
// anything that is not a readable module.
bool ReadEntryDetails(const char* path, EntryDetails& details, std::string& reason);
// True when the entry's file has another size or time than when its details
// were read (or they never were); false when it cannot be looked at.
bool EntryFileChanged(KwEntry* entry);

// The list itself: created by SetUpPlaylist, dropped by TearDownPlaylist.
extern GListStore* playlist;
extern KwEntry* playingEntry;  // the entry whose song plays or last played; null when none
extern bool shuffleOn, repeatOn;
extern int passesPerSong;      // passes of a song before the next starts (1..99); 0 plays it endlessly

// Called whenever an entry's details, the playing mark or the list changes.
extern void (*playlistChanged)();

void SetUpPlaylist();
void TearDownPlaylist();

// playlist_adding.cpp: adds regular files as they are, and the files of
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
// Has a worker read the entry's details (playlist.cpp).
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
void SetShuffle(bool on);

// The saved list: XDG config folder, kwplay/playlist. Load reads every good
// line of a damaged file, sets the file aside under the first free name of
// playlist.damaged, playlist.damaged.1, ... and says so in the message line.
std::string PlaylistFilePath();
bool SavePlaylist();
void LoadPlaylist();

// A short message in the window's message line (bad files and the like);
// it goes after ten seconds, or when a command succeeds.
void ShowMessage(const std::string& text);
// How many messages were shown so far: a command takes the count before it
// starts, and once it succeeded ClearMessageAfterSuccess clears an older
// message, but not one the command showed itself (a song passed over).
unsigned MessagesShown();
void ClearMessageAfterSuccess(unsigned shownBefore);
// The timeout that clears the message shown; 0 when none.
guint MessageTimeout();
