// SPDX-License-Identifier: MIT
// The window's commands: Play, Open and About, the button and the status line.
#include <cstring>
#include <string>
#include <vector>

#include "desktop_player.h"
#include "kwplay/m3u_list.h"
#include "kwplay/module_archive.h"
#include "kwplay/module_list.h"
#include "kwplay/module_probe.h"
#include "play_queue.h"
#include "playlist.h"

void PlayFirstAdded(int first) {
  if (first >= 0 && window) PlayNextFrom(TheWindow().messages, static_cast<unsigned>(first));
}

namespace {

// An archive's module members and its first problem, listed on a worker:
// what the archive holds (and how long inflating it takes) is the archive's to say.
struct ArchiveListing {
  std::vector<std::string> modules;
  std::string problem;  // "PATH: REASON"; empty when none
};

void ListArchiveInThread(GTask* task, gpointer, gpointer path, GCancellable*) {
  auto* listing = new ArchiveListing;
  std::vector<ListProblem> problems;
  ListArchiveModules(static_cast<const char*>(path), listing->modules, problems);
  if (!problems.empty()) listing->problem = problems.front().path + ": " + problems.front().reason;
  CloseArchiveCache();  // the worker thread keeps nothing open
  g_task_return_pointer(task, listing, [](gpointer p) { delete static_cast<ArchiveListing*>(p); });
}

// One module is chosen as a module file is; several go into the list, as
// Add Files adds them (with a word on what could not be read), and the first
// plays; none leaves the archive chosen as any file, the status line saying
// why, and the message line what was wrong inside.
void OnArchiveListed(GObject* source, GAsyncResult* result, gpointer) {
  auto* listing = static_cast<ArchiveListing*>(g_task_propagate_pointer(G_TASK(result), nullptr));
  const char* path = static_cast<const char*>(g_task_get_task_data(G_TASK(result)));
  // The window it was chosen in may have gone meanwhile.
  if (listing && source == G_OBJECT(window) && TheWindow().startStatus == 0) {
    const std::vector<std::string>& modules = listing->modules;
    if (modules.size() == 1) {
      TheSong().Transition(TransportCommand::kChoose, modules.front().c_str());
    } else if (modules.empty()) {
      TheSong().Transition(TransportCommand::kChoose, path);
      if (!listing->problem.empty()) ShowMessage(TheWindow().messages, listing->problem);
    } else {
      AddPaths({path}, PlayFirstAdded);
    }
  }
  delete listing;
}

}  // namespace

// Every command of the window comes here, by its action's name.
void MainEventHandler(GSimpleAction* action, GVariant*, gpointer) {
  const char* command = g_action_get_name(G_ACTION(action));
  if (std::strcmp(command, "Play") == 0) {
    ExecutePlay();
  } else if (std::strcmp(command, "open") == 0) {
    ExecuteOpen();
  } else if (std::strcmp(command, "abou") == 0) {
    ShowAbout();
  }
}

// Play toggles; a start always reads the chosen file again. With no file
// chosen yet, Play asks for one.
void ExecutePlay() {
  if (!playing && !filename[0]) {
    ExecuteOpen();
    return;
  }
  TheSong().Transition(TransportCommand::kToggle);
}

// The music plays on while the dialog is up; only a file that is chosen and
// turns out to be a module stops it (OpenTheFile).
void ExecuteOpen() {
  if (gEventProc) return;  // the dialog is already up
  // No filter: any file can be chosen; Play tells whether it is a module.
  gEventProc = gtk_file_chooser_native_new("Open Module", window, GTK_FILE_CHOOSER_ACTION_OPEN,
                                           "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(gEventProc), TRUE);
  g_signal_connect(gEventProc, "response", G_CALLBACK(OpenFileCallBack), nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(gEventProc));
}

void OpenFileCallBack(GtkNativeDialog* dialog, int response, gpointer) {
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* reply = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      OpenTheFile(reply);
      g_object_unref(reply);
    }
  }
  gtk_native_dialog_destroy(dialog);
  if (dialog == GTK_NATIVE_DIALOG(gEventProc)) gEventProc = nullptr;
  g_object_unref(dialog);
}

// A file without a local path is not taken. A playlist (recognised as the
// import recognises one) adds its entries to the list and the first plays; an
// archive of several modules does the same, and one of a single module is
// taken as that module. Anything else is read and checked first while a
// module plays: a module (a compressed one too) stops the playing one and is
// taken; anything else leaves the music playing and the chosen file
// untaken, and the status line says why.
void OpenTheFile(GFile* reply) {
  char* path = g_file_get_path(reply);
  if (!path) return;
  if (!LooksLikeModule(path) && IsM3uFile(path)) {
    AddPaths({path}, PlayFirstAdded);
  } else if (!LooksLikeModule(path) && ProbePackedFile(path) == PackedKind::kArchive) {
    GTask* task = g_task_new(window, nullptr, OnArchiveListed, nullptr);
    g_task_set_task_data(task, g_strdup(path), g_free);
    g_task_run_in_thread(task, ListArchiveInThread);
    g_object_unref(task);
  } else {
    TheSong().Transition(TransportCommand::kChoose, path);
  }
  g_free(path);
}

// A new About window each time, from the interface file; none if it cannot be built.
void ShowAbout() {
  GtkBuilder* builder = gtk_builder_new();
  const char* ids[] = {"About", nullptr};
  if (gtk_builder_add_objects_from_file(builder, TheWindow().interfacePath, ids, nullptr)) {
    GObject* about = gtk_builder_get_object(builder, "About");
    if (GTK_IS_WINDOW(about)) {
      gtk_window_set_transient_for(GTK_WINDOW(about), window);
      gtk_window_present(GTK_WINDOW(about));
    }
  }
  // A shown window keeps itself alive until it is closed.
  g_object_unref(builder);
}

// Paths and song names are bytes; what is not UTF-8 shows as a replacement mark.
void SetModuleName(const char* text) {
  GtkLabel* status = TheWindow().status;
  if (!status) return;
  char* shown = g_utf8_make_valid(text, -1);
  gtk_label_set_text(status, shown);
  g_free(shown);
}

void ShowTransport(const TransportNotice&) {
  SetModuleName(TheSong().StatusText().c_str());
  SwitchButton();
}

void SwitchButton() {
  if (GtkButton* button = TheWindow().startStop) gtk_button_set_label(button, playing ? "Stop Play" : "Start Play");
}
