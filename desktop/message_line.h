// SPDX-License-Identifier: MIT
// The window's message line: a short message (bad files, no device, an
// export's end and the like) that goes after ten seconds, or when a command
// succeeds. It sits below the queue and the views, which all speak through
// the line the window hands them; the playlist model speaks through its `say`
// hook, which the window points at its line.
// Threading: the GTK main thread.
#pragma once

#include <gtk/gtk.h>

#include <string>

// The line's state, which the window owns (it stays where it is while a
// message is up: its timeout holds its address).
struct MessageLine {
  GtkLabel* label = nullptr;  // null: none, and messages are only counted
  unsigned shown = 0;         // messages shown so far
  guint timeout = 0;          // clears the last one; 0 when none
};

// Writes to label (null: none).
void SetUpMessageLine(MessageLine& line, GtkLabel* label);
// Stops the timeout and lets go of the label.
void TearDownMessageLine(MessageLine& line);

void ShowMessage(MessageLine& line, const std::string& text);
// What the line shows now; empty when nothing.
std::string MessageText(const MessageLine& line);
// How many messages were shown so far: a command takes the count before it
// starts, and once it succeeded ClearMessageAfterSuccess clears an older
// message, but not one the command showed itself (a song passed over).
unsigned MessagesShown(const MessageLine& line);
void ClearMessageAfterSuccess(MessageLine& line, unsigned shownBefore);
// The timeout that clears the message shown; 0 when none.
guint MessageTimeout(const MessageLine& line);
