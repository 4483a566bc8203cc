// SPDX-License-Identifier: MIT
// Export: the chosen song rendered to a WAV or FLAC file on a worker thread,
// with a progress window and Cancel; a cancelled or failed export leaves no file.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kwplay/file_output.h"
#include "kwplay/module_file.h"
#include "kwplay/song_details.h"
#include "kwplay/song_length.h"
#include "kwplay/song_stream.h"
#include "kwplay/sound_player.h"
#include "player_panel.h"

// Shared between the main thread and the worker: the worker owns everything
// else until `finished` is set.
struct ExportJob {
  std::string path;
  // Freed with std::free in Finish, or on the early return of a failed read; deleting the job does
  // not free it. The renderer works over these bytes, so they have to outlive the worker.
  unsigned char* image = nullptr;
  size_t size = 0;
  double seconds = 0;
  // Counted in frames. The total stays 0 until the worker knows the length, and Watch leaves the
  // bar alone until then.
  std::atomic<long long> done{0}, total{0};
  std::atomic<bool> cancel{false}, finished{false};
  // Set only once the output file was completed; the main thread reads it after joining the
  // worker.
  bool ok = false;
  std::string error;  // written by the worker before `finished`
  std::thread worker;
};

namespace {

void Tell(Exporter& ex, const std::string& text) {
  if (ex.line) ShowMessage(*ex.line, text);
}

// The formats the dialog offers, as its file filters.
struct Format {
  // Serves both as the filter's label and as the key by which ChosenFormat finds the entry again.
  const char* name;
  const char* pattern;
  const char* extension;
};
// The first entry is the default: the dialog preselects it, and a name without a known extension
// gets its extension.
const Format kFormats[] = {{"WAV audio", "*.wav", ".wav"}, {"FLAC audio", "*.flac", ".flac"}};

// The worker's whole run. It touches no widget and reports through the job alone; the main thread
// polls the atomics and reads the error text after the join.
void Render(ExportJob* job) {
  SongRenderer renderer(job->image, job->size);
  if (renderer.Start() != StartResult::kPlaying) {
    job->error = kNotModuleText;
  } else {
    // A positive length is taken as given; 0 measures the song, whose ticks each give one block of
    // frames.
    long long frames = job->seconds > 0 ? static_cast<long long>(job->seconds * kFramesPerSecond)
                                        : MeasureSongLength(renderer.GetModule()).ticks * kBlockFrames;
    job->total = frames;
    FileOutput out;
    if (out.Open(job->path, FileKindOf(job->path), job->error)) {
      std::vector<signed char> chunk(2 * 8192);
      bool good = true;
      // Works in chunks of 8192 frames, two signed bytes each, and looks at the cancel flag before
      // each one. For 20000 frames the chunks are 8192, 8192 and 3616, so the last one brings the
      // done count to exactly 20000.
      for (long long at = 0; at < frames && good && !job->cancel; at += 8192) {
        long long n = std::min<long long>(8192, frames - at);
        renderer.Render(chunk.data(), n);
        good = out.Write(chunk.data(), static_cast<size_t>(2 * n), job->error);
        job->done = at + n;
      }
      // Unfinished, the output removes its file when it goes.
      if (good && !job->cancel) job->ok = out.Finish(job->error);
    }
  }
  // Comes last, after the output has gone out of scope, so an unfinished file is already removed
  // when the main thread sees this. The renderer is still alive here, which is one reason Finish
  // joins before it frees the image.
  job->finished = true;
}

// Ends an export on the main thread, from Watch or CancelExport, once the worker has set its
// finished flag. The pointer is cleared first, so callbacks and ExportRunning see no job while it
// is being taken down.
void Finish(Exporter& ex) {
  ExportJob* job = ex.running;
  ex.running = nullptr;
  // The join has to precede reading the result, freeing the image and deleting the job: a
  // std::thread destroyed while still joinable ends the program.
  job->worker.join();
  if (ex.watchSource) g_source_remove(ex.watchSource);
  ex.watchSource = 0;
  if (ex.window) gtk_window_destroy(ex.window);
  ex.window = nullptr;
  ex.progress = nullptr;
  if (job->cancel) Tell(ex, "Export cancelled");
  else if (job->ok) Tell(ex, "Exported to " + job->path);
  else Tell(ex, "Export failed: " + job->error);
  std::free(job->image);
  delete job;
}

gboolean Watch(gpointer data) {
  Exporter& ex = *static_cast<Exporter*>(data);
  if (!ex.running) return G_SOURCE_REMOVE;
  long long total = ex.running->total, done = ex.running->done;
  if (ex.progress && total > 0) gtk_progress_bar_set_fraction(ex.progress, static_cast<double>(done) / static_cast<double>(total));
  if (ex.running->finished) {
    // Returning G_SOURCE_REMOVE already ends this timer, so the id is zeroed to keep Finish from
    // removing the same source again.
    ex.watchSource = 0;
    Finish(ex);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void OnCancel(GtkButton*, gpointer data) {
  Exporter& ex = *static_cast<Exporter*>(data);
  // Only raises the flag. The worker stops at its next chunk, and a later tick of Watch closes the
  // window and reports.
  if (ex.running) ex.running->cancel = true;
}

void ShowProgressWindow(Exporter& ex, const std::string& path) {
  GtkWidget* w = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(w), "Exporting");
  if (ex.parent) gtk_window_set_transient_for(GTK_WINDOW(w), ex.parent);
  gtk_window_set_default_size(GTK_WINDOW(w), 360, -1);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_widget_set_margin_start(box, 12);
  gtk_widget_set_margin_end(box, 12);
  gtk_widget_set_margin_top(box, 12);
  gtk_widget_set_margin_bottom(box, 12);
  char* base = g_path_get_basename(path.c_str());
  // A file name may hold any bytes, but GTK takes only UTF-8 text.
  char* shown = g_utf8_make_valid(base, -1);
  GtkWidget* bar = gtk_progress_bar_new();
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(bar), shown);
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(bar), TRUE);
  g_free(shown);
  g_free(base);
  GtkWidget* cancel = gtk_button_new_with_mnemonic("_Cancel");
  gtk_widget_set_name(cancel, "ExportCancel");
  gtk_widget_set_halign(cancel, GTK_ALIGN_END);
  // The handlers and the timer keep this address, so the exporter must not move or go away while
  // an export runs.
  g_signal_connect(cancel, "clicked", G_CALLBACK(OnCancel), &ex);
  gtk_box_append(GTK_BOX(box), bar);
  gtk_box_append(GTK_BOX(box), cancel);
  gtk_window_set_child(GTK_WINDOW(w), box);
  // Closing the window cancels too.
  g_signal_connect(w, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                     Exporter& ex = *static_cast<Exporter*>(data);
                     if (ex.running) ex.running->cancel = true;
                     // TRUE keeps GTK from destroying the window itself; Finish does that once the
                     // worker has stopped, so the stored pointers stay valid until then.
                     return TRUE;
                   }), &ex);
  ex.window = GTK_WINDOW(w);
  ex.progress = GTK_PROGRESS_BAR(bar);
  gtk_window_present(ex.window);
}

// The chosen format's extension in place of the name's own (or after it):
// the format chosen in the dialog decides what is written.
std::string WithExtension(const std::string& path, const char* extension) {
  size_t length = std::strlen(extension);
  // Compared without regard to case, so "Song.WAV" stays as typed.
  if (path.size() >= length && g_ascii_strcasecmp(path.c_str() + path.size() - length, extension) == 0) return path;
  size_t slash = path.rfind('/'), dot = path.rfind('.');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  // Only a dot inside the last path component, and not at its start, begins an extension.
  // "/tmp/tune.mod" becomes "/tmp/tune.wav", while "/a.b/tune" and "/tmp/.tune" have the new one
  // appended.
  if (dot == std::string::npos || dot <= base) return path + extension;
  return path.substr(0, dot) + extension;
}

const Format* ChosenFormat(GtkFileChooser* chooser) {
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  const char* name = filter ? gtk_file_filter_get_name(filter) : nullptr;
  for (const Format& format : kFormats)
    if (name && std::strcmp(name, format.name) == 0) return &format;
  return nullptr;
}

void OnExportChosen(GtkNativeDialog* dialog, int response, gpointer data) {
  Exporter& ex = *static_cast<Exporter*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    const char* length = gtk_file_chooser_get_choice(GTK_FILE_CHOOSER(dialog), "length");
    char* path = file ? g_file_get_path(file) : nullptr;
    if (path) {
      // Without a chosen format a name that names none is written as WAV.
      const Format* format = ChosenFormat(GTK_FILE_CHOOSER(dialog));
      std::string target = path;
      if (format) target = WithExtension(path, format->extension);
      else if (FileKindOf(target) != FileKind::kWav && FileKindOf(target) != FileKind::kFlac)
        target = WithExtension(path, kFormats[0].extension);
      // The choice's id is the length in seconds, so "60" gives 60 and "0" asks for one measured
      // pass. The string belongs to the dialog, so it is used before the dialog is destroyed.
      StartExport(ex, target, length ? std::atof(length) : 0);
    }
    g_free(path);
    if (file) g_object_unref(file);
  }
  gtk_native_dialog_destroy(dialog);
  if (dialog == GTK_NATIVE_DIALOG(ex.dialog)) ex.dialog = nullptr;
  // Destroying a native dialog does not drop the reference its creator holds, so it is released
  // here.
  g_object_unref(dialog);
}

}  // namespace

bool StartExport(Exporter& ex, const std::string& path, double seconds) {
  if (ex.running) {
    Tell(ex, "An export is already running");
    return false;
  }
  FileKind kind = FileKindOf(path);
  if (kind != FileKind::kWav && kind != FileKind::kFlac) {
    Tell(ex, "Export writes .wav or .flac files");
    return false;
  }
  if (!filename[0]) {
    Tell(ex, "Choose or play a song to export it");
    return false;
  }
  auto* job = new ExportJob;
  // The export reads its own copy of the file, so the player can stop or change songs meanwhile.
  job->image = ReadModuleFile(filename, job->size);
  if (!job->image) {
    delete job;
    Tell(ex, std::string(filename) + ": Error loading module");
    return false;
  }
  CompleteModuleImage(job->image, job->size);  // a module cut short in its sound data exports as it plays
  job->path = path;
  job->seconds = seconds;
  ex.running = job;
  ShowProgressWindow(ex, path);
  // The job is complete before the thread starts, as the worker reads its path, image and length
  // without a lock.
  job->worker = std::thread(Render, job);
  ex.watchSource = g_timeout_add(100, Watch, &ex);
  return true;
}

void SetUpExport(Exporter& ex, GtkWindow* parent, MessageLine& line) {
  ex.parent = parent;
  ex.line = &line;
}

GtkWindow* ExportWindow(const Exporter& ex) { return ex.window; }

bool ExportRunning(const Exporter& ex) { return ex.running != nullptr; }

GtkFileChooserNative* GetExportDialog(const Exporter& ex) { return ex.dialog; }

void CloseExportDialog(Exporter& ex) {
  if (!ex.dialog) return;
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(ex.dialog));
  g_clear_object(&ex.dialog);
}

// Waits for the worker to stop; its file is removed.
void CancelExport(Exporter& ex) {
  if (!ex.running) return;
  ex.running->cancel = true;
  while (!ex.running->finished) g_usleep(1000);
  // Watch cannot run during the wait above, so Finish is called directly; it also removes the
  // timer, which would otherwise still be pending.
  Finish(ex);
}

// Only puts up the save dialog and returns; OnExportChosen starts the export when the user
// accepts.
void ExecuteExport(Exporter& ex) {
  if (!filename[0]) {
    Tell(ex, "Choose or play a song to export it");
    return;
  }
  if (ex.dialog) return;  // already up
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new("Export", ex.parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Export", "_Cancel");
  ex.dialog = dialog;
  for (const Format& format : kFormats) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, format.name);
    gtk_file_filter_add_pattern(filter, format.pattern);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    if (&format == &kFormats[0]) gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), filter);
    // The chooser keeps its own reference to the filter.
    g_object_unref(filter);
  }
  char* base = g_path_get_basename(filename);
  std::string name = base;
  g_free(base);
  // A leading dot is part of the name: "tune.mod" suggests "tune.wav", ".tune" suggests
  // ".tune.wav".
  if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), (name + ".wav").c_str());
  const char* ids[] = {"0", "60", "180", "300", nullptr};
  const char* labels[] = {"One pass", "1 minute", "3 minutes", "5 minutes", nullptr};
  gtk_file_chooser_add_choice(GTK_FILE_CHOOSER(dialog), "length", "Length", ids, labels);
  gtk_file_chooser_set_choice(GTK_FILE_CHOOSER(dialog), "length", "0");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(OnExportChosen), &ex);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}
