// SPDX-License-Identifier: MIT
// The song's views beside the oscilloscope: the pattern view (pattern_panel.h)
// and the four voice scopes (voice_scopes.h), each shown or hidden through a
// stateful window action (win.show-pattern, win.show-scopes) whose state is
// kept in the config folder beside the saved list (views). The window owns
// one, made at start-up over the widgets it found, and tells it the song's
// notices.
// Threading: the GTK main thread.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "message_line.h"
#include "pattern_panel.h"
#include "playing_song.h"
#include "voice_scopes.h"

// The window's widgets the views draw in; any may be null.
struct SongViewWidgets {
  GtkWidget* box;          // holds both: hidden while both are
  GtkDrawingArea* pattern;
  GtkDrawingArea* scopes;
};

// Which views are shown; both hidden until the user shows one.
struct ViewSettings {
  bool pattern = false;
  bool scopes = false;
};

// The settings file: the config folder's kwplay/views.
std::string ViewSettingsPath();
// The saved settings; the defaults for a missing one, and for a damaged one,
// with why in `problem` (else it is left empty).
ViewSettings LoadViewSettings(std::string* problem = nullptr);
// Writes them (a temporary file renamed over the old); false, with why, when it cannot.
bool SaveViewSettings(const ViewSettings& settings, std::string* problem = nullptr);

class SongViews {
 public:
  // Draws in the widgets, shown as the saved settings say, and adds the two
  // actions to `actions` (the window); a settings file that cannot be read
  // or written is said in `line` (the window's, which outlives the views).
  SongViews(const SongViewWidgets& widgets, GActionMap* actions, MessageLine& line);
  SongViews(const SongViews&) = delete;
  SongViews& operator=(const SongViews&) = delete;
  // Lets go of the widgets and the actions; the song stops keeping its voices' streams.
  ~SongViews();

  // Starts, stops and seeks: the views follow at once, not at the next frame.
  void FollowSong(const TransportNotice& notice);

  // What the actions do: show or hide a view, and keep the choice.
  void ShowPattern(bool on);
  void ShowScopes(bool on);
  const ViewSettings& Settings() const { return settings; }

  PatternPanel& Pattern() { return pattern; }
  VoiceScopes& Scopes() { return scopes; }

 private:
  static void OnChangeState(GSimpleAction* action, GVariant* state, gpointer self);
  void Apply();
  void Save();

  SongViewWidgets widgets{};
  MessageLine& line;
  ViewSettings settings;
  PatternPanel pattern;
  VoiceScopes scopes;
  GSimpleAction* showPattern = nullptr;  // references held while alive
  GSimpleAction* showScopes = nullptr;
};
