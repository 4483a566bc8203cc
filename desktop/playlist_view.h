// SPDX-License-Identifier: MIT
// The playlist's view in the window and the commands on its selection.
// Main thread.
#pragma once

#include <gtk/gtk.h>

// Fills the column view (null: the window has none) over the playlist and
// puts the file drop target on the window.
void SetUpPlaylistView(GtkWindow* window, GtkColumnView* view);
void TearDownPlaylistView();
GtkColumnView* PlaylistColumnView();  // null when the window has none
GtkSingleSelection* PlaylistSelection();
unsigned SelectedPosition();  // GTK_INVALID_LIST_POSITION when none
void RemoveSelectedEntry();
void MoveSelectedEntry(int delta);
