// SPDX-License-Identifier: MIT
// The playlist's view in the window and the commands on its selection.
// Main thread.
#pragma once

#include <gtk/gtk.h>

extern GtkColumnView* playlistView;        // "Playlist"; null when the interface file has none
extern GtkSingleSelection* playlistSelection;

// Fills the column view over the playlist and puts the file drop target on the window.
void SetUpPlaylistView();
void TearDownPlaylistView();
unsigned SelectedPosition();  // GTK_INVALID_LIST_POSITION when none
void RemoveSelectedEntry();
void MoveSelectedEntry(int delta);
