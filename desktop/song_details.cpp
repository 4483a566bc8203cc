// The song details window: what kwplay --info prints, for the chosen file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "desktop_player.h"
#include "kwplay/module.h"
#include "kwplay/module_file.h"
#include "kwplay/song_length.h"
#include "player_panel.h"
#include "playlist.h"

namespace {

std::string Groups(unsigned char adsr, unsigned char lfo, unsigned char eg, unsigned char fx, unsigned char mod) {
  std::string groups;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!groups.empty()) groups += ' ';
    groups += name;
  };
  add(adsr, "ADSR");
  add(lfo, "LFO");
  add(eg, "EG");
  add(fx >= 1 && fx <= 5, "FX");  // other types leave the wave as it is
  add(mod, "MOD");
  return groups.empty() ? "none" : groups;
}

template <typename... Args>
void Append(std::string& text, const char* format, Args... args) {
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  text += line;
}

}  // namespace

std::string SongDetailsText(const unsigned char* image, size_t size, const char* path) {
  std::string tag;
  if (size >= 30 && std::memcmp(image + 26, "ZMQV", 4) == 0) tag = "ZMQV";
  else if (size >= 29) tag.assign(reinterpret_cast<const char*>(image) + 26, 3);
  // Init converts in place; the caller's image stays as it was.
  std::vector<unsigned char> copy(image, image + size);
  Module module(copy.data(), copy.size());
  if (module.Init() != 0) return std::string(path) + ": Not a recognized module format\n";
  SongLength length = MeasureSongLength(module);
  auto centis = static_cast<long long>(length.ticks * 2);  // a tick is 2 centiseconds
  std::string text;
  Append(text, "File:          %s\n", path);
  Append(text, "Version:       %s\n", tag.c_str());
  Append(text, "Song name:     %s\n", module.GetSongName());
  Append(text, "Steps:         %u\n", module.GetNumSteps());
  Append(text, "Patterns:      %u\n", module.GetNumPatterns());
  Append(text, "Synth tables:  %u\n", module.GetNumSynthTables());
  Append(text, "Song length:   %02lld:%02lld.%02lld (%lld ticks)%s\n", centis / 6000, centis / 100 % 60, centis % 100,
         length.ticks, length.capped ? ", never repeats: capped at 24 hours" : "");
  text += "Instruments:\n";
  for (short n = 1; n <= 15; ++n) {
    char* name = nullptr;
    unsigned short sampleSize, repeatStart, repeatLength, volume;
    if (module.GetSampledInstrument(n, name, sampleSize, repeatStart, repeatLength, volume)) {
      char loop[32] = "none";  // a repeat below 3 bytes plays the sample once
      if (repeatLength > 2) std::snprintf(loop, sizeof loop, "%u+%u", repeatStart, repeatLength);
      Append(text, "  %02d: sampled    %-24.24s  length %5u  loop %-11s  volume %u\n", n, name, sampleSize, loop,
             volume & 0xFF);
    } else {
      unsigned short waveLength = 0;
      unsigned char* wave = nullptr;
      unsigned char table = 0, fxSpeed = 0, adsr = 0, lfo = 0, eg = 0, fx = 0, mod = 0;
      module.GetSynthInstrument(n, waveLength, wave);
      module.GetSynthFXData(n, table, fxSpeed);
      module.GetSynthControls(n, adsr, lfo, eg, fx, mod);
      Append(text, "  %02d: synthetic  wave table %3u  wave length %5u  volume %3d  groups %s\n", n, table, waveLength,
             module.GetInstrumentVolume(n), Groups(adsr, lfo, eg, fx, mod).c_str());
    }
  }
  return text;
}

// Of the chosen file, read afresh; a file that cannot be read says so in the
// message line instead.
void ShowSongDetails() {
  if (!filename[0]) {
    ShowMessage("Choose or play a song to see its details");
    return;
  }
  size_t size = 0;
  unsigned char* image = ReadModuleFile(filename, size);
  if (!image) {
    ShowMessage(std::string(filename) + ": Error loading module");
    return;
  }
  std::string text = SongDetailsText(image, size, filename);
  std::free(image);
  GtkWidget* details = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(details), "Song Details");
  // Escape closes it, as it closes a dialog.
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                       gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                                                        gtk_named_action_new("window.close")));
  gtk_widget_add_controller(details, keys);
  gtk_window_set_transient_for(GTK_WINDOW(details), window);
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
}
