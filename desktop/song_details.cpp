// SPDX-License-Identifier: MIT
// The song details window: what kwplay --info prints, for the chosen file.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kwplay/loudness.h"
#include "kwplay/module_file.h"
#include "kwplay/sound_player.h"
#include "kwplay/song_details.h"
#include "message_line.h"
#include "player_panel.h"
#include "song_loudness.h"

namespace {

template <typename... Args>
void Append(std::string& text, const char* format, Args... args) {
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  text += line;
}

constexpr char kMeasuring[] = "Loudness:      measuring…\n";

// The details window's text, until its loudness line is in; the label goes
// null when the window closes first.
struct ShownDetails {
  GtkWidget* label;
  std::string text;
};

void LoudnessShown(const std::string&, bool measured, const Loudness& loudness, gpointer data) {
  auto* shown = static_cast<ShownDetails*>(data);
  if (shown->label) {
    g_object_remove_weak_pointer(G_OBJECT(shown->label), reinterpret_cast<gpointer*>(&shown->label));
    size_t at = shown->text.find(kMeasuring);
    if (at != std::string::npos)
      shown->text.replace(at, std::strlen(kMeasuring), LoudnessLines(measured ? &loudness : nullptr));
    char* valid = g_utf8_make_valid(shown->text.c_str(), -1);
    gtk_label_set_text(GTK_LABEL(shown->label), valid);
    g_free(valid);
  }
  delete shown;
}

}  // namespace

std::string SongDetailsText(const unsigned char* image, size_t size, const char* path) {
  SongDetails details;
  switch (ReadSongDetails(image, size, details)) {
    case DetailsResult::kRead: break;
    case DetailsResult::kTruncated: return std::string(path) + ": " + TruncatedText(details.cut) + "\n";
    case DetailsResult::kNotModule: return std::string(path) + ": " + kNotModuleText + "\n";
    case DetailsResult::kNoMemory: return std::string(path) + ": Unable to allocate memory\n";
  }
  auto centis = static_cast<long long>(details.length.ticks * 2);  // a tick is 2 centiseconds
  std::string text;
  Append(text, "File:          %s\n", path);
  Append(text, "Version:       %s\n", details.version.c_str());
  Append(text, "Song name:     %s\n", details.name.c_str());
  Append(text, "Steps:         %u\n", details.steps);
  Append(text, "Patterns:      %u\n", details.patterns);
  Append(text, "Synth tables:  %u\n", details.synthTables);
  Append(text, "Song length:   %02lld:%02lld.%02lld (%lld ticks)%s\n", centis / 6000, centis / 100 % 60, centis % 100,
         details.length.ticks, details.length.capped ? ", never repeats: capped at 24 hours" : "");
  text += "Instruments:\n";
  for (int n = 1; n <= 15; ++n) {
    const InstrumentDetails& instrument = details.instruments[n - 1];
    if (instrument.sampled) {
      const SampledDetails& s = instrument.sample;
      char loop[32] = "none";  // a repeat below 3 bytes plays the sample once
      if (s.loopLength > 2) std::snprintf(loop, sizeof loop, "%u+%u", s.loopStart, s.loopLength);
      Append(text, "  %02d: sampled    %-24.24s  length %5u  loop %-11s  volume %u\n", n, s.name.c_str(), s.length, loop,
             s.volume);
    } else {
      const SynthDetails& s = instrument.synth;
      Append(text, "  %02d: synthetic  wave table %3u  wave length %5u  volume %3d  groups %s\n", n, s.table,
             s.waveLength, s.volume, GroupNames(s).c_str());
    }
  }
  // One pass's loudness follows, as --info shows it, once measured; a song
  // that never repeats is not measured.
  if (details.length.capped) text += LoudnessLines(nullptr);
  return text;
}

// Of the chosen file, read afresh; a file that cannot be read says so in the
// message line instead.
void ShowSongDetails(GtkWindow* parent, MessageLine& line) {
  if (!filename[0]) {
    ShowMessage(line, "Choose or play a song to see its details");
    return;
  }
  size_t size = 0;
  unsigned char* image = ReadModuleFile(filename, size);
  if (!image) {
    ShowMessage(line, std::string(filename) + ": Error loading module");
    return;
  }
  std::string text = SongDetailsText(image, size, filename);
  std::free(image);
  // The loudness, measured once per song in the background, comes last.
  bool measure = text.rfind("File:", 0) == 0 && text.find("\nLoudness:") == std::string::npos;
  if (measure) text += kMeasuring;
  GtkWidget* details = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(details), "Song Details");
  // Escape closes it, as it closes a dialog.
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                       gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                                                        gtk_named_action_new("window.close")));
  gtk_widget_add_controller(details, keys);
  gtk_window_set_transient_for(GTK_WINDOW(details), parent);
  gtk_window_set_default_size(GTK_WINDOW(details), 640, 420);
  GtkWidget* scroller = gtk_scrolled_window_new();
  // Long lines wrap at the window's edge rather than run past it.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  char* shown = g_utf8_make_valid(text.c_str(), -1);
  GtkWidget* label = gtk_label_new(shown);
  g_free(shown);
  gtk_widget_set_name(label, "SongDetailsText");
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_yalign(GTK_LABEL(label), 0);
  gtk_widget_add_css_class(label, "monospace");
  gtk_widget_set_margin_start(label, 12);
  gtk_widget_set_margin_top(label, 12);
  gtk_widget_set_margin_end(label, 12);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), label);
  gtk_window_set_child(GTK_WINDOW(details), scroller);
  gtk_window_present(GTK_WINDOW(details));
  // A selectable label that takes the focus first selects all of itself; the
  // user selects what they want to copy.
  gtk_label_select_region(GTK_LABEL(label), 0, 0);
  if (!measure) return;
  auto* pending = new ShownDetails{label, text};
  g_object_add_weak_pointer(G_OBJECT(label), reinterpret_cast<gpointer*>(&pending->label));
  MeasureSongLoudness(filename, LoudnessShown, pending);
}
