// SPDX-License-Identifier: MIT
// The window's message line: a short message (bad files, no device, an
// export's end and the like) that goes after ten seconds, or when a command
// succeeds. It sits below the queue and the views, which all speak through it;
// the playlist model speaks through its `say` hook, which the window points here.
// Threading: the GTK main thread.
#pragma once

#include <gtk/gtk.h>

#include <string>

// The label it writes to (null: none, and messages are only counted).
void SetUpMessageLine(GtkLabel* label);
void TearDownMessageLine();

void ShowMessage(const std::string& text);
// What the line shows now; empty when nothing.
std::string MessageText();
// How many messages were shown so far: a command takes the count before it
// starts, and once it succeeded ClearMessageAfterSuccess clears an older
// message, but not one the command showed itself (a song passed over).
unsigned MessagesShown();
void ClearMessageAfterSuccess(unsigned shownBefore);
// The timeout that clears the message shown; 0 when none.
guint MessageTimeout();
