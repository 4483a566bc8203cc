// SPDX-License-Identifier: MIT
// Measuring a song's loudness off the main thread and keeping it with its entry.
#include "song_loudness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kwplay/module_file.h"
#include "playlist.h"

namespace {

// Carries one measurement from the main thread to a worker and back. MeasureSongLoudness fills in
// the path and callback, Measure adds the result, and LoudnessMeasured stores it with the list's
// entries and reports it. The task owns the request and deletes it with itself, so a callback must
// copy whatever it wants to keep.
struct Request {
  std::string path;
  LoudnessDone done;
  gpointer data;
  bool measured = false;
  Loudness loudness;
};

void Measure(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* request = static_cast<Request*>(data);
  size_t size = 0;
  unsigned char* image = ReadModuleFile(request->path.c_str(), size);
  if (image) {
    // One worker per song; the halves of a long one need no second thread.
    request->measured = MeasureLoudness(image, size, -1, request->loudness, false);
    std::free(image);
  }
  // TRUE even when the file could not be read: the outcome travels in the request's `measured`,
  // which LoudnessMeasured looks at.
  g_task_return_boolean(task, TRUE);
}

// Goes on after a match, since one file may be listed several times. An entry whose file has
// changed is passed over, because the result may not describe it.
void Keep(const Request& request) {
  for (unsigned i = 0, n = EntryCount(); i < n; ++i) {
    KwEntry* entry = EntryAt(i);
    if (request.path != EntryPath(entry) || EntryFileChanged(entry)) continue;
    SetEntryLoudness(entry, request.loudness);
  }
}

void LoudnessMeasured(GObject*, GAsyncResult* result, gpointer) {
  auto* request = static_cast<Request*>(g_task_get_task_data(G_TASK(result)));
  if (request->measured) Keep(*request);
  if (request->done) request->done(request->path, request->measured, request->loudness, request->data);
}

// The playing song's gain, when it is still the song measured.
void GainMeasured(const std::string& path, bool measured, const Loudness& loudness, gpointer) {
  // Another song may have been chosen while the worker ran; its gain must not come from this one.
  if (measured && TheSong().playing && path == filename) TheListening().SetSongGain(loudness.trackGainDb);
}

void NormalizePlayingSong() {
  if (!TheSong().playing || !TheListening().Settings().normalize) return;
  MeasureSongLoudness(filename, GainMeasured, nullptr);
}

}  // namespace

bool KnownLoudness(const char* path, Loudness& loudness) {
  for (unsigned i = 0, n = EntryCount(); i < n; ++i) {
    KwEntry* entry = EntryAt(i);
    const Loudness* known = GetEntryLoudness(entry);
    if (known && !std::strcmp(path, EntryPath(entry))) {
      loudness = *known;
      return true;
    }
  }
  return false;
}

void MeasureSongLoudness(const char* path, LoudnessDone done, gpointer data) {
  Loudness known;
  if (KnownLoudness(path, known)) {
    // Here `done` runs before this function returns, so the caller must have `data` ready before
    // calling.
    if (done) done(path, true, known, data);
    return;
  }
  auto* request = new Request{path, done, data, false, {}};
  GTask* task = g_task_new(nullptr, nullptr, LoudnessMeasured, nullptr);
  g_task_set_task_data(task, request, [](gpointer p) { delete static_cast<Request*>(p); });
  g_task_run_in_thread(task, Measure);
  // The running task holds its own reference until the callback has run, so the request outlives
  // this one.
  g_object_unref(task);
}

void NormalizeStartedSong(const TransportNotice& notice) {
  if (!notice.started) return;
  // Unknown until measured: the new song starts at its plain level.
  TheListening().SetSongGain(0.0);
  // Must follow the reset: a known loudness sets its gain within this call, and a later 0.0 would
  // wipe it out.
  NormalizePlayingSong();
}

void NormalizeOnSwitch(ListeningChange change) {
  if (change == ListeningChange::kNormalize || change == ListeningChange::kAll) NormalizePlayingSong();
}
