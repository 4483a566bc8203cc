// SPDX-License-Identifier: MIT
// One playlist entry and reading a song's details from its file.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "kwplay/module_file.h"
#include "kwplay/song_details.h"
#include "playlist.h"

// Keeps a song's path, details and loudness in a GObject, so that a list model can hold it and
// views can follow its "changed" signal. GObject zero-fills the instance and runs no C++
// constructors, so the members are pointers: kw_entry_init creates the path and details, loudness
// starts null, and EntryFinalize deletes all three. ReadEntryDetails fills a separate EntryDetails
// from the file, and SetEntryDetails copies one into the entry and notifies. The size and time
// kept in the details are what EntryFileChanged later compares with the disk.
struct _KwEntry {
  GObject parent;
  std::string* path;
  EntryDetails* details;
  Loudness* loudness;  // null while unknown
};

G_DEFINE_TYPE(KwEntry, kw_entry, G_TYPE_OBJECT)

namespace {

void EntryFinalize(GObject* object) {
  KwEntry* entry = KW_ENTRY(object);
  delete entry->path;
  delete entry->details;
  delete entry->loudness;
  G_OBJECT_CLASS(kw_entry_parent_class)->finalize(object);
}

}  // namespace

static void kw_entry_class_init(KwEntryClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = EntryFinalize;
  g_signal_new("changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
}

static void kw_entry_init(KwEntry* entry) {
  entry->path = new std::string;
  entry->details = new EntryDetails;
}

// The caller owns the reference returned. `path` must not be null, since a std::string is assigned
// from it.
KwEntry* NewEntry(const char* path) {
  auto* entry = static_cast<KwEntry*>(g_object_new(kw_entry_get_type(), nullptr));
  *entry->path = path;
  return entry;
}

const char* EntryPath(KwEntry* entry) { return entry->path->c_str(); }
const EntryDetails& GetEntryDetails(KwEntry* entry) { return *entry->details; }
void SetEntryDetails(KwEntry* entry, const EntryDetails& details) {
  *entry->details = details;
  // The loudness belonged to the old details, so it goes, and any pointer got from
  // GetEntryLoudness dies with it. Notifying comes last so that handlers see the new state.
  delete entry->loudness;
  entry->loudness = nullptr;
  NotifyEntryChanged(entry);
}

const Loudness* GetEntryLoudness(KwEntry* entry) { return entry->loudness; }
void SetEntryLoudness(KwEntry* entry, const Loudness& loudness) {
  if (!entry->loudness) entry->loudness = new Loudness;
  *entry->loudness = loudness;
}

// By name: the type keeps its signal's id, so no copy of it is kept here.
void NotifyEntryChanged(KwEntry* entry) { g_signal_emit_by_name(entry, "changed"); }

// Hours are not split off: 161,450,100 frames are 3,661 seconds, which gives "61:01".
std::string FormatTime(long long frames) {
  if (frames < 0) return "";
  long long seconds = frames / 44100;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  return text;
}

namespace {

bool FileStamp(const char* path, long long& size, long long& mtime) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  size = static_cast<long long>(st.st_size);
  mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return true;
}

}  // namespace

bool EntryFileChanged(KwEntry* entry) {
  long long size, mtime;
  // A file that cannot be examined counts as unchanged. Details whose size is still -1 differ from
  // any file found.
  if (!FileStamp(EntryPath(entry), size, mtime)) return false;
  const EntryDetails& d = GetEntryDetails(entry);
  return size != d.size || mtime != d.mtime;
}

bool ReadEntryDetails(const char* path, EntryDetails& details, std::string& reason) {
  // Taken before the read: a change during it shows as a change next time.
  if (!FileStamp(path, details.size, details.mtime)) details.size = details.mtime = -1;
  size_t size = 0;
  unsigned char* image = ReadModuleFile(path, size);
  if (!image) {
    reason = "Error loading module";
    return false;
  }
  // A module cut short in its sound data plays padded, so it is listed.
  SongDetails song;
  DetailsResult result = ReadSongDetails(image, size, song);
  std::free(image);
  // Set before the result is looked at, so a failed read hands it over too; name, ticks and capped
  // change only on success.
  details.version = song.version;
  switch (result) {
    case DetailsResult::kRead: break;
    case DetailsResult::kTruncated: reason = TruncatedText(song.cut); return false;
    case DetailsResult::kNotModule: reason = kNotModuleText; return false;
    case DetailsResult::kNoMemory: reason = "Unable to allocate memory"; return false;
  }
  details.songName = song.name;
  details.ticks = song.length.ticks;
  details.capped = song.length.capped;
  return true;
}
