// SPDX-License-Identifier: MIT
// The window's commands: Play, Open and About, the button and the status line.
#include <cstdio>
#include <cstring>

#include "desktop_player.h"
#include "kwplay/module.h"
#include "output_problems.h"
#include "player_panel.h"

char filename[512] = "";
bool playing = false;
GtkFileChooserNative* gEventProc = nullptr;

namespace {

const char* StartFailureText(int status) {
  switch (status) {
    case 1: return RefusalText();
    case 2: return "Error initializing soundplayer";
    case 3: return "Unable to allocate memory";
    default: return "Unknown error";
  }
}

}  // namespace

// Every command of the window comes here, by its action's name.
void MainEventHandler(GSimpleAction* action, GVariant*, gpointer) {
  const char* command = g_action_get_name(G_ACTION(action));
  if (std::strcmp(command, "Play") == 0) {
    ExecutePlay();
    SwitchButton();
    PlaybackChanged();
  } else if (std::strcmp(command, "open") == 0) {
    ExecuteOpen();
  } else if (std::strcmp(command, "abou") == 0) {
    ShowAbout();
  }
}

// Play toggles; a start always reads the chosen file again. With no file
// chosen yet, Play asks for one.
void ExecutePlay() {
  if (playing) {
    KwStopPlayModule();
    SetModuleName("Stopped");
    playing = false;
    return;
  }
  if (!filename[0]) {
    ExecuteOpen();
    return;
  }
  unsigned char* image = LoadModule(filename);
  int status = image ? KwStartPlayModule(image) : -1;
  TellStartResult(status);
  if (!image) {
    SetModuleName("Error loading module");
    playing = false;
    return;
  }
  if (status == 0) {
    char text[sizeof "Playing: " + 26];
    std::snprintf(text, sizeof text, "Playing: %.26s", themodule->GetSongName());
    SetModuleName(text);
    playing = true;
    SongStarted();
    return;
  }
  KwStopPlayModule();
  SetModuleName(StartFailureText(status));
  playing = false;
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

// A file without a local path, or with a path too long for filename, is not
// taken. While a module plays, the chosen file is read and checked first: a
// module stops the playing one and is taken; anything else leaves the music
// playing and the chosen file untaken, and the status line says why.
void OpenTheFile(GFile* reply) {
  char* path = g_file_get_path(reply);
  if (!path) return;
  if (std::strlen(path) < sizeof filename) {
    int refused = playing ? ReplaceModule(path) : 0;
    if (refused) {
      SetModuleName(refused < 0 ? "Error loading module" : StartFailureText(refused));
    } else {
      if (playing) {
        playing = false;
        SwitchButton();
        PlaybackChanged();
      }
      std::strcpy(filename, path);
      SetModuleName(filename);
    }
  }
  g_free(path);
}

// A new About window each time, from the interface file; none if it cannot be built.
void ShowAbout() {
  GtkBuilder* builder = gtk_builder_new();
  const char* ids[] = {"About", nullptr};
  if (gtk_builder_add_objects_from_file(builder, interfacePath, ids, nullptr)) {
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
  GObject* status = nibRef ? gtk_builder_get_object(nibRef, "ZMQV-130") : nullptr;
  if (!GTK_IS_LABEL(status)) return;
  char* shown = g_utf8_make_valid(text, -1);
  gtk_label_set_text(GTK_LABEL(status), shown);
  g_free(shown);
}

void SwitchButton() {
  GObject* button = nibRef ? gtk_builder_get_object(nibRef, "ZMQV-128") : nullptr;
  if (GTK_IS_BUTTON(button)) gtk_button_set_label(GTK_BUTTON(button), playing ? "Stop Play" : "Start Play");
}
