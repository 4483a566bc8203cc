// SPDX-License-Identifier: MIT
// The song's views: their actions, their saved settings, and the song's notices.
#include "song_views.h"

#include <glib/gstdio.h>
#include <sys/stat.h>

#include "playlist.h"

namespace {

// Keeps two yes/no choices, pattern and scopes, in step between a key file, the widgets and two
// stateful actions. A toggled action arrives in OnChangeState, which changes the setting, lets
// Apply bring widgets and actions into line, and then saves. Song notices come in through
// FollowSong and reach the views that are shown. Failures to load or save end up in the message
// line, and the views carry on with the settings in memory.
constexpr char kGroup[] = "views";
constexpr goffset kMostSettingsBytes = 64 * 1024;  // two lines are expected; a larger file is not ours

}  // namespace

std::string ViewSettingsPath() {
  // Beside the saved list, in the folder the list keeps.
  gchar* folder = g_path_get_dirname(PlaylistFilePath().c_str());
  std::string path = std::string(folder) + "/views";
  g_free(folder);
  return path;
}

// `problem` may be null. It is cleared first, so text in it afterwards belongs to this load.
ViewSettings LoadViewSettings(std::string* problem) {
  ViewSettings settings;
  if (problem) problem->clear();
  std::string path = ViewSettingsPath();
  GStatBuf status;
  if (g_stat(path.c_str(), &status) != 0) return settings;  // none saved yet
  GError* error = nullptr;
  GKeyFile* file = g_key_file_new();
  // Checked before loading, since opening a pipe could block and a huge file would be read whole.
  // A file of exactly 65536 bytes still passes.
  if (!S_ISREG(status.st_mode) || status.st_size > kMostSettingsBytes) {
    if (problem) *problem = "not a settings file";
  } else if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, &error)) {
    if (problem) *problem = error->message;
    g_clear_error(&error);
  } else {
    // A key missing or not true/false keeps its default.
    struct Key {
      const char* name;
      bool* value;
    } keys[] = {{"pattern", &settings.pattern}, {"scopes", &settings.scopes}};
    // Each key stands alone: with pattern=maybe and scopes=true, pattern stays false, scopes
    // becomes true and `problem` tells of the first.
    for (const Key& key : keys) {
      gboolean on = g_key_file_get_boolean(file, kGroup, key.name, &error);
      if (!error) *key.value = on;
      else if (problem && !g_error_matches(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_GROUP_NOT_FOUND) &&
               !g_error_matches(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_KEY_NOT_FOUND))
        *problem = error->message;
      // GLib needs the error null again before the next key is read.
      g_clear_error(&error);
    }
  }
  g_key_file_free(file);
  return settings;
}

bool SaveViewSettings(const ViewSettings& settings, std::string* problem) {
  std::string path = ViewSettingsPath();
  gchar* folder = g_path_get_dirname(path.c_str());
  // The result is not looked at: if the folder can't be made, the save below fails and gives the
  // reason. 0700 applies only to folders created here.
  g_mkdir_with_parents(folder, 0700);
  g_free(folder);
  GKeyFile* file = g_key_file_new();
  g_key_file_set_boolean(file, kGroup, "pattern", settings.pattern);
  g_key_file_set_boolean(file, kGroup, "scopes", settings.scopes);
  // Written to a temporary file beside it and renamed over.
  GError* error = nullptr;
  bool saved = g_key_file_save_to_file(file, path.c_str(), &error);
  if (!saved) {
    if (problem) *problem = error->message;
    g_error_free(error);
  }
  g_key_file_free(file);
  return saved;
}

// Settings are loaded and the panels attached before Apply uses them. The actions don't exist yet
// at that point, so Apply skips them and they are created with the loaded state instead.
SongViews::SongViews(const SongViewWidgets& given, GActionMap* actions, MessageLine& messages)
    : widgets(given), line(messages) {
  std::string problem;
  settings = LoadViewSettings(&problem);
  if (!problem.empty()) ShowMessage(line, "The view settings were not read: " + problem);
  // Held so that the box is still there for Apply and the destructor, even if the window lets go
  // of it first.
  if (widgets.box) g_object_ref(widgets.box);
  pattern.Attach(widgets.pattern);
  scopes.Attach(widgets.scopes);
  Apply();
  if (!actions) return;
  showPattern = g_simple_action_new_stateful("show-pattern", nullptr, g_variant_new_boolean(settings.pattern));
  showScopes = g_simple_action_new_stateful("show-scopes", nullptr, g_variant_new_boolean(settings.scopes));
  for (GSimpleAction* action : {showPattern, showScopes}) {
    // With a change-state handler connected, GLib no longer sets the state itself; it changes when
    // Apply sets it.
    g_signal_connect(action, "change-state", G_CALLBACK(OnChangeState), this);
    g_action_map_add_action(actions, G_ACTION(action));
  }
}

SongViews::~SongViews() {
  for (GSimpleAction* action : {showPattern, showScopes}) {
    if (!action) continue;
    // The window's action map holds its own reference, so an action can outlive this object and
    // would otherwise call into freed memory.
    g_signal_handlers_disconnect_by_data(action, this);
    g_object_unref(action);
  }
  // The song no longer keeps its voices' streams for nobody.
  scopes.SetShown(false);
  scopes.Attach(nullptr);
  pattern.Attach(nullptr);
  if (widgets.box) g_object_unref(widgets.box);
}

void SongViews::OnChangeState(GSimpleAction* action, GVariant* state, gpointer data) {
  auto* self = static_cast<SongViews*>(data);
  bool on = g_variant_get_boolean(state);
  if (action == self->showPattern) self->ShowPattern(on);
  else self->ShowScopes(on);
}

void SongViews::ShowPattern(bool on) {
  settings.pattern = on;
  Apply();
  Save();
}

void SongViews::ShowScopes(bool on) {
  settings.scopes = on;
  Apply();
  Save();
}

// Safe to repeat, as it derives everything from `settings`. With pattern on and scopes off, the
// box and the pattern show and the scopes hide. Setting an action's state does not emit
// change-state, so this never loops back into OnChangeState.
void SongViews::Apply() {
  if (widgets.pattern) gtk_widget_set_visible(GTK_WIDGET(widgets.pattern), settings.pattern);
  if (widgets.scopes) gtk_widget_set_visible(GTK_WIDGET(widgets.scopes), settings.scopes);
  if (widgets.box) gtk_widget_set_visible(widgets.box, settings.pattern || settings.scopes);
  if (settings.scopes != scopes.Shown()) scopes.SetShown(settings.scopes);
  if (showPattern) g_simple_action_set_state(showPattern, g_variant_new_boolean(settings.pattern));
  if (showScopes) g_simple_action_set_state(showScopes, g_variant_new_boolean(settings.scopes));
  // FollowSong skips a hidden pattern view, so one just shown has to catch up with the song's
  // place, as after a seek.
  if (settings.pattern) pattern.Follow(true);
}

void SongViews::Save() {
  std::string problem;
  if (!SaveViewSettings(settings, &problem)) ShowMessage(line, "The view settings were not saved: " + problem);
}

void SongViews::FollowSong(const TransportNotice& notice) {
  if (notice.started) scopes.SongStarted();
  // A seek to frame 0 counts as a move too; a negative `seekedTo` means there was no seek.
  const bool moved = notice.started || notice.seekedTo >= 0;
  if (settings.pattern) pattern.Follow(moved);
  if (settings.scopes) scopes.Follow();
}
