// SPDX-License-Identifier: MIT
// The message line and the timeout that clears it.
#include "message_line.h"

namespace {

constexpr guint kMessageSeconds = 10;

struct MessageLine {
  GtkLabel* label = nullptr;
  unsigned shown = 0;    // messages shown so far
  guint timeout = 0;     // clears the last one
};

MessageLine& Line() {
  static MessageLine line;
  return line;
}

void SetText(const char* text) {
  if (!Line().label) return;
  char* shown = g_utf8_make_valid(text, -1);
  gtk_label_set_text(Line().label, shown);
  g_free(shown);
}

void StopTimeout() {
  if (Line().timeout) g_source_remove(Line().timeout);
  Line().timeout = 0;
}

}  // namespace

void SetUpMessageLine(GtkLabel* label) { Line().label = label; }

void TearDownMessageLine() {
  StopTimeout();
  Line().label = nullptr;
}

void ShowMessage(const std::string& text) {
  ++Line().shown;
  StopTimeout();
  SetText(text.c_str());
  if (text.empty()) return;
  Line().timeout = g_timeout_add_seconds(kMessageSeconds, [](gpointer) -> gboolean {
    Line().timeout = 0;
    SetText("");
    return G_SOURCE_REMOVE;
  }, nullptr);
}

std::string MessageText() { return Line().label ? gtk_label_get_text(Line().label) : ""; }

unsigned MessagesShown() { return Line().shown; }

void ClearMessageAfterSuccess(unsigned shownBefore) {
  if (Line().shown != shownBefore) return;
  StopTimeout();
  SetText("");
}

guint MessageTimeout() { return Line().timeout; }
