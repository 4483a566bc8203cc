// SPDX-License-Identifier: MIT
// The player's window actions beyond Play, Open and About: the list (with
// importing and exporting it as M3U), the transport, the details, the export, the keyboard shortcuts window, and the
// keys that reach them.
#include "window_actions.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop_bus.h"
#include "desktop_player.h"
#include "player_panel.h"
#include "playlist.h"
#include "playlist_view.h"
#include "transport.h"

namespace {

// Gives the window its named actions and carries them out, from a key press or a click to the
// song, the list or a dialog. AddWindowActions registers the names: plain actions all arrive in
// OnAction, which picks the work by comparing names, and the two toggles arrive in OnToggle. A
// name is therefore spelled out at its registration, in its handler and, if it has keys, in
// kAccels, and these must agree. File dialogs answer later through a response handler; TheWindow()
// holds at most one Add dialog and one playlist dialog meanwhile. The toggles and the passes
// button write to ThePlaylist() and save it at once.
struct Accel {
  const char* action;
  // Ends with a null, as gtk_application_set_accels_for_action expects, so three slots hold at
  // most two keys.
  const char* keys[3];
};

// Space, Left and Right act on the song wherever the focus is, as in other players.
const Accel kAccels[] = {
    {"win.pause", {"space", "AudioPlay", nullptr}},
    {"win.seek-back", {"Left", nullptr, nullptr}},
    {"win.seek-forward", {"Right", nullptr, nullptr}},
    {"win.previous", {"<Control>Left", "AudioPrev", nullptr}},
    {"win.next", {"<Control>Right", "AudioNext", nullptr}},
    {"win.add-files", {"<Control><Shift>o", nullptr, nullptr}},
    {"win.export", {"<Control>e", nullptr, nullptr}},
    {"win.details", {"<Control>i", nullptr, nullptr}},
    {"win.move-up", {"<Alt>Up", nullptr, nullptr}},
    {"win.move-down", {"<Alt>Down", nullptr, nullptr}},
    {"win.show-help-overlay", {"<Control>question", nullptr, nullptr}},
};

// This is only the help text: it is not built from kAccels, so a changed key has to be changed in
// both. Return, Delete, Control+O and Control+Q are listed here but not bound by kAccels.
// AddWindowActions looks the window up by the id "Shortcuts".
const char kShortcutsUi[] = R"(<interface>
  <object class="GtkShortcutsWindow" id="Shortcuts">
    <property name="modal">True</property>
    <child><object class="GtkShortcutsSection"><property name="section-name">player</property>
      <child><object class="GtkShortcutsGroup"><property name="title">Playback</property>
        <child><object class="GtkShortcutsShortcut"><property name="title">Pause or resume</property><property name="accelerator">space</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Back 10 seconds</property><property name="accelerator">Left</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Forward 10 seconds</property><property name="accelerator">Right</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Previous song</property><property name="accelerator">&lt;Control&gt;Left</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Next song</property><property name="accelerator">&lt;Control&gt;Right</property></object></child>
      </object></child>
      <child><object class="GtkShortcutsGroup"><property name="title">The list</property>
        <child><object class="GtkShortcutsShortcut"><property name="title">Play the selected song</property><property name="accelerator">Return</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Remove the selected song</property><property name="accelerator">Delete</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Move the selected song up</property><property name="accelerator">&lt;Alt&gt;Up</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Move the selected song down</property><property name="accelerator">&lt;Alt&gt;Down</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Add files</property><property name="accelerator">&lt;Control&gt;&lt;Shift&gt;o</property></object></child>
      </object></child>
      <child><object class="GtkShortcutsGroup"><property name="title">General</property>
        <child><object class="GtkShortcutsShortcut"><property name="title">Open a file</property><property name="accelerator">&lt;Control&gt;o</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Song details</property><property name="accelerator">&lt;Control&gt;i</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Export</property><property name="accelerator">&lt;Control&gt;e</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Keyboard shortcuts</property><property name="accelerator">&lt;Control&gt;question</property></object></child>
        <child><object class="GtkShortcutsShortcut"><property name="title">Quit</property><property name="accelerator">&lt;Control&gt;q</property></object></child>
      </object></child>
    </object></child>
  </object>
</interface>)";

// Runs for any response, so a cancelled dialog is also destroyed and released here.
void OnAddChosen(GtkNativeDialog* dialog, int response, gpointer) {
  if (response == GTK_RESPONSE_ACCEPT) {
    GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    // Only the folder dialog has this choice; for the files dialog the result is null, which must
    // read as false.
    const char* subfolders = gtk_file_chooser_get_choice(GTK_FILE_CHOOSER(dialog), "subfolders");
    AddFiles(files, nullptr, subfolders && !std::strcmp(subfolders, "true"));
    g_object_unref(files);
  }
  gtk_native_dialog_destroy(dialog);
  // Emptying the slot lets ShowAddDialog open the next dialog. The comparison leaves the slot
  // alone if it no longer holds this one.
  if (dialog == GTK_NATIVE_DIALOG(TheWindow().addDialog)) TheWindow().addDialog = nullptr;
  // Destroying a native dialog does not release the reference gtk_file_chooser_native_new gave, so
  // it is dropped here.
  g_object_unref(dialog);
}

// Files and folders share one slot, so neither dialog opens while the other is up. `dialog` is a
// reference to that slot, and assigning to it is what records the new dialog.
void ShowAddDialog(bool folders) {
  GtkFileChooserNative*& dialog = TheWindow().addDialog;
  if (dialog) return;
  dialog = gtk_file_chooser_native_new(folders ? "Add Folders" : "Add Files", window,
                                       folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                                       "_Add", "_Cancel");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
  // Without options and labels GTK makes this a yes-or-no choice, which OnAddChosen reads back as
  // the string "true" or "false".
  if (folders) gtk_file_chooser_add_choice(GTK_FILE_CHOOSER(dialog), "subfolders", "Include subfolders", nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(OnAddChosen), nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// `exporting` is only tested for null and never followed as a pointer.
void OnListChosen(GtkNativeDialog* dialog, int response, gpointer exporting) {
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    // A file without a local path, such as one on some remote mounts, gives null here and ends in
    // the message.
    char* path = file ? g_file_get_path(file) : nullptr;
    if (!path) Say("Only local files can be played");
    else if (exporting) ExportPlaylist(path);
    else AddPaths({path});  // the adding opens the playlist, as a drop of it would
    g_free(path);
    if (file) g_object_unref(file);
  }
  gtk_native_dialog_destroy(dialog);
  // As with the Add dialog, an emptied slot allows the next import or export.
  if (dialog == GTK_NATIVE_DIALOG(TheWindow().listDialog)) TheWindow().listDialog = nullptr;
  g_object_unref(dialog);
}

void ShowListDialog(bool exporting) {
  GtkFileChooserNative*& listDialog = TheWindow().listDialog;  // one at a time
  if (listDialog) return;
  listDialog = gtk_file_chooser_native_new(exporting ? "Export Playlist" : "Import Playlist", window,
                                           exporting ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                           exporting ? "_Export" : "_Import", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(listDialog);
  GtkFileFilter* playlists = gtk_file_filter_new();
  gtk_file_filter_set_name(playlists, "M3U playlists");
  // Both spellings are listed because pattern matching can depend on case.
  for (const char* pattern : {"*.m3u8", "*.m3u", "*.M3U8", "*.M3U"}) gtk_file_filter_add_pattern(playlists, pattern);
  gtk_file_chooser_add_filter(chooser, playlists);
  // The chooser keeps its own reference to the filter, so this one can go.
  g_object_unref(playlists);
  if (exporting) {
    gtk_file_chooser_set_current_name(chooser, "playlist.m3u8");
  } else {
    // Importing also offers every file, for a playlist whose name fits none of the patterns;
    // exporting suggests a name instead.
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
    g_object_unref(all);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(listDialog), TRUE);
  // The dialog's own pointer serves as a handy non-null value for "exporting"; null means
  // importing.
  g_signal_connect(listDialog, "response", G_CALLBACK(OnListChosen), exporting ? listDialog : nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(listDialog));
}

// The names are those AddWindowActions registers. A name without a branch here does nothing when
// activated, so a new action needs both.
void OnAction(GSimpleAction* action, GVariant*, gpointer) {
  const char* name = g_action_get_name(G_ACTION(action));
  if (!std::strcmp(name, "pause")) TransportPlayPause(TheWindow().messages);
  else if (!std::strcmp(name, "next")) TransportNext(TheWindow().messages, 1);
  else if (!std::strcmp(name, "previous")) TransportNext(TheWindow().messages, -1);
  else if (!std::strcmp(name, "seek-back")) TransportSeekBy(-10);
  else if (!std::strcmp(name, "seek-forward")) TransportSeekBy(10);
  else if (!std::strcmp(name, "add-files")) ShowAddDialog(false);
  else if (!std::strcmp(name, "add-folder")) ShowAddDialog(true);
  else if (!std::strcmp(name, "import-list")) ShowListDialog(false);
  else if (!std::strcmp(name, "export-list")) ShowListDialog(true);
  else if (!std::strcmp(name, "remove")) RemoveSelectedEntry(TheWindow().listView);
  else if (!std::strcmp(name, "move-up")) MoveSelectedEntry(TheWindow().listView, -1);
  else if (!std::strcmp(name, "move-down")) MoveSelectedEntry(TheWindow().listView, 1);
  else if (!std::strcmp(name, "details")) ShowSongDetails(window, TheWindow().messages);
  else if (!std::strcmp(name, "export")) ExecuteExport(TheWindow().exporter);
}

// Handles "change-state", where `state` is the value asked for and not yet the current one.
void OnToggle(GSimpleAction* action, GVariant* state, gpointer) {
  bool on = g_variant_get_boolean(state);
  // Connecting to "change-state" replaces GLib's default handling, so without this call the toggle
  // would never change.
  g_simple_action_set_state(action, state);
  // Shuffle goes through SetShuffle with the playing entry, or null when nothing plays; repeat is
  // just a flag.
  if (!std::strcmp(g_action_get_name(G_ACTION(action)), "shuffle")) SetShuffle(on, playing ? ThePlaylist().playingEntry : nullptr);
  else ThePlaylist().repeatOn = on;
  // The bus is told and the list saved after the setting has changed, so both work from the new
  // value.
  BusPlaybackChanged(TheWindow().bus);
  SavePlaylist();
}

// 0 passes is endless play, and the spin button says so.
constexpr char kEndless[] = "Endless";

// The spin button's "output" handler: 0 is shown as Endless and 3 as 3. Returning TRUE tells GTK
// the text is done, or it would write the plain number over it.
gboolean ShowPasses(GtkSpinButton* spin, gpointer) {
  int passes = gtk_spin_button_get_value_as_int(spin);
  std::string text = passes == 0 ? kEndless : std::to_string(passes);
  // Writes only a text that differs, so an unchanged one sends out no needless change.
  if (text != gtk_editable_get_text(GTK_EDITABLE(spin))) gtk_editable_set_text(GTK_EDITABLE(spin), text.c_str());
  return TRUE;
}

// The "input" handler, the reverse of ShowPasses: it turns typed text into a value, and must
// accept what ShowPasses writes.
int ReadPasses(GtkSpinButton* spin, double* value, gpointer) {
  const char* text = gtk_editable_get_text(GTK_EDITABLE(spin));
  // Compares only as many letters as were typed, in either case, so "end" already means 0. Empty
  // text would match as a prefix too, which the text[0] test rules out.
  if (g_ascii_strncasecmp(text, kEndless, std::strlen(text)) == 0 && text[0]) {
    *value = 0;
    return TRUE;
  }
  char* end = nullptr;
  long passes = std::strtol(text, &end, 10);
  // Refuses text with no number at its start and text with anything after the number: "abc" and
  // "3x" are both errors.
  if (end == text || *end) return GTK_INPUT_ERROR;
  *value = static_cast<double>(passes);
  return TRUE;
}

// Runs for each change of the value, so each step of the button saves the playlist.
void OnPassesChanged(GtkSpinButton* spin, gpointer) {
  ThePlaylist().passesPerSong = gtk_spin_button_get_value_as_int(spin);
  SavePlaylist();
}

}  // namespace

// Needs `window` and TheWindow() filled in first, since it adds to the one and reads the passes
// button from the other.
void AddWindowActions(GtkApplication* app) {
  for (const char* name : {"pause", "next", "previous", "seek-back", "seek-forward", "add-files", "add-folder",
                           "import-list", "export-list", "remove", "move-up", "move-down", "details", "export"}) {
    GSimpleAction* action = g_simple_action_new(name, nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(OnAction), nullptr);
    g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(action));
    // The window's action map holds its own reference from here on.
    g_object_unref(action);
  }
  for (const char* name : {"shuffle", "repeat"}) {
    // The starting state is copied from ThePlaylist(), so the saved settings must have been loaded
    // by now.
    bool on = !std::strcmp(name, "shuffle") ? ThePlaylist().shuffleOn : ThePlaylist().repeatOn;
    // With no parameter type and a boolean state, activating the action asks for the opposite
    // state, which arrives in OnToggle.
    GSimpleAction* action = g_simple_action_new_stateful(name, nullptr, g_variant_new_boolean(on));
    g_signal_connect(action, "change-state", G_CALLBACK(OnToggle), nullptr);
    g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(action));
    g_object_unref(action);
  }
  for (const Accel& accel : kAccels) gtk_application_set_accels_for_action(app, accel.action, accel.keys);

  if (GtkSpinButton* passes = TheWindow().passes) {
    // Both text handlers are connected before the value is set, so the first value is already
    // shown and read their way.
    g_signal_connect(passes, "output", G_CALLBACK(ShowPasses), nullptr);
    g_signal_connect(passes, "input", G_CALLBACK(ReadPasses), nullptr);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(passes), ThePlaylist().passesPerSong);
    // Writes the starting text directly, so that a saved 0 reads Endless from the beginning.
    ShowPasses(GTK_SPIN_BUTTON(passes), nullptr);
    // Connected last, so that setting the starting value above does not save the playlist.
    g_signal_connect(passes, "value-changed", G_CALLBACK(OnPassesChanged), nullptr);
  }

  // GtkApplicationWindow adds win.show-help-overlay for it.
  if (GTK_IS_APPLICATION_WINDOW(window)) {
    // The length -1 says the text ends at its null character.
    GtkBuilder* builder = gtk_builder_new_from_string(kShortcutsUi, -1);
    // The window keeps the overlay alive itself, so the builder can be released right after.
    gtk_application_window_set_help_overlay(GTK_APPLICATION_WINDOW(window),
                                            GTK_SHORTCUTS_WINDOW(gtk_builder_get_object(builder, "Shortcuts")));
    g_object_unref(builder);
  }
}

// Destroying a dialog this way sends no response, so the handlers that normally release it do not
// run. Each reference is dropped and each slot emptied here instead.
void CloseAddDialog() {
  // The playlist dialog comes first because the early return below only concerns the Add dialog.
  if (TheWindow().listDialog) {
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(TheWindow().listDialog));
    g_clear_object(&TheWindow().listDialog);
  }
  if (!TheWindow().addDialog) return;
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(TheWindow().addDialog));
  g_clear_object(&TheWindow().addDialog);
}

// The pointer is lent, not handed over: callers must not release it, and it is null when no dialog
// is up.
GtkFileChooserNative* GetAddDialog() { return TheWindow().addDialog; }
GtkFileChooserNative* GetListDialog() { return TheWindow().listDialog; }
