// SPDX-License-Identifier: MIT
// The playlist's view in the window and the commands on its selection.
// Main thread.
#pragma once

#include <gtk/gtk.h>

// The view's state, which the window owns: the column view it handed over
// (null when it has none) and its selection over the playlist.
struct ListView {
  GtkColumnView* view = nullptr;
  GtkSingleSelection* selection = nullptr;
};

// Fills the column view (null: the window has none) over the playlist and
// puts the file drop target on the window.
void SetUpPlaylistView(ListView& list, GtkWindow* window, GtkColumnView* view);
void TearDownPlaylistView(ListView& list);
unsigned SelectedPosition(const ListView& list);  // GTK_INVALID_LIST_POSITION when none
void RemoveSelectedEntry(const ListView& list);
void MoveSelectedEntry(const ListView& list, int delta);
