// SPDX-License-Identifier: MIT
// The message line and the timeout that clears it.
#include "message_line.h"

namespace {

// Shows one message at a time and clears it by a one-shot timer or after a success. Each new
// message first stops the old timer, so it gets its full time. The count rises even without a
// label or for an empty text.
constexpr guint kMessageSeconds = 10;

void SetText(const MessageLine& line, const char* text) {
  if (!line.label) return;
  char* shown = g_utf8_make_valid(text, -1);
  gtk_label_set_text(line.label, shown);
  g_free(shown);
}

void StopTimeout(MessageLine& line) {
  if (line.timeout) g_source_remove(line.timeout);
  line.timeout = 0;
}

gboolean ClearOnTimeout(gpointer data) {
  auto& line = *static_cast<MessageLine*>(data);
  // This source ends on return, so StopTimeout must not find its id.
  line.timeout = 0;
  SetText(line, "");
  return G_SOURCE_REMOVE;
}

}  // namespace

void SetUpMessageLine(MessageLine& line, GtkLabel* label) { line.label = label; }

void TearDownMessageLine(MessageLine& line) {
  StopTimeout(line);
  line.label = nullptr;
}

void ShowMessage(MessageLine& line, const std::string& text) {
  ++line.shown;
  StopTimeout(line);
  SetText(line, text.c_str());
  if (text.empty()) return;
  line.timeout = g_timeout_add_seconds(kMessageSeconds, ClearOnTimeout, &line);
}

std::string MessageText(const MessageLine& line) { return line.label ? gtk_label_get_text(line.label) : ""; }

unsigned MessagesShown(const MessageLine& line) { return line.shown; }

void ClearMessageAfterSuccess(MessageLine& line, unsigned shownBefore) {
  // Taken as 3 before and 4 now, the command itself spoke, and its message stays.
  if (line.shown != shownBefore) return;
  StopTimeout(line);
  SetText(line, "");
}

guint MessageTimeout(const MessageLine& line) { return line.timeout; }
