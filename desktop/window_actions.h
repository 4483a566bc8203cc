// SPDX-License-Identifier: MIT
// The window's actions for the list, the transport, the details, the export
// and the shortcuts window, with their keys. Main thread.
#pragma once

#include <gtk/gtk.h>

// Adds them to `window` once it is built; the toggles start from the saved settings.
void AddWindowActions(GtkApplication* app);
// Closes the Add dialog and the Import or Export Playlist dialog, if up.
void CloseAddDialog();
GtkFileChooserNative* GetAddDialog();   // the Add dialog while it is up
GtkFileChooserNative* GetListDialog();  // the Import or Export Playlist dialog while it is up
