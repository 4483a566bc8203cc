// SPDX-License-Identifier: MIT
// The playlist's view in the window and the commands on its selection.
// Main thread.
#pragma once

#include <gtk/gtk.h>

#include "message_line.h"

// The view's state, which the window owns: the column view it handed over
// (null when it has none), its selection over the playlist, and the
// window's message line, where a song that cannot be played is said.
struct ListView {
  MessageLine* line = nullptr;
  GtkColumnView* view = nullptr;
  GtkSingleSelection* selection = nullptr;
};

// Fills the column view (null: the window has none) over the playlist and
// puts the file drop target on the window.
void SetUpPlaylistView(ListView& list, GtkWindow* window, GtkColumnView* view, MessageLine& line);
void TearDownPlaylistView(ListView& list);
unsigned SelectedPosition(const ListView& list);  // GTK_INVALID_LIST_POSITION when none
void RemoveSelectedEntry(const ListView& list);
void MoveSelectedEntry(const ListView& list, int delta);
