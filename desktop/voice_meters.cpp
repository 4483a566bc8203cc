// SPDX-License-Identifier: MIT
// The four voices: a level meter each, read from the core's per-voice levels,
// and a toggle that mutes the voice the way kwplay --mute does.
#include "kwplay/default_player.h"
#include "kwplay/player.h"
#include "player_panel.h"
#include "playing_song.h"

namespace {

// The voices' widgets, built into the box the window handed over.
struct VoiceMeters {
  GtkLevelBar* meters[4] = {};
  GtkToggleButton* toggles[4] = {};
};

VoiceMeters& Voices() {
  static VoiceMeters voices;
  return voices;
}

void OnToggled(GtkToggleButton* button, gpointer voice) {
  SetMute(GPOINTER_TO_INT(voice), gtk_toggle_button_get_active(button));
}

}  // namespace

void SetUpVoices(GtkBox* box) {
  Voices() = VoiceMeters{};
  if (!box) return;
  for (int v = 0; v < 4; ++v) {
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget* meter = gtk_level_bar_new_for_interval(0, 64);
    gtk_level_bar_set_mode(GTK_LEVEL_BAR(meter), GTK_LEVEL_BAR_MODE_CONTINUOUS);
    // The defaults colour a bar by low/high offsets meant for 0..1.
    gtk_level_bar_remove_offset_value(GTK_LEVEL_BAR(meter), GTK_LEVEL_BAR_OFFSET_LOW);
    gtk_level_bar_remove_offset_value(GTK_LEVEL_BAR(meter), GTK_LEVEL_BAR_OFFSET_HIGH);
    gtk_level_bar_remove_offset_value(GTK_LEVEL_BAR(meter), GTK_LEVEL_BAR_OFFSET_FULL);
    gtk_widget_set_hexpand(meter, TRUE);
    char label[16];
    g_snprintf(label, sizeof label, "Voice %d", v + 1);
    GtkWidget* toggle = gtk_toggle_button_new_with_label(label);
    gtk_widget_set_tooltip_text(toggle, "Mute this voice");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), (TheSong().muteMask >> v) & 1u);
    g_signal_connect(toggle, "toggled", G_CALLBACK(OnToggled), GINT_TO_POINTER(v));
    gtk_box_append(GTK_BOX(column), meter);
    gtk_box_append(GTK_BOX(column), toggle);
    gtk_widget_set_hexpand(column, TRUE);
    gtk_box_append(box, column);
    Voices().meters[v] = GTK_LEVEL_BAR(meter);
    Voices().toggles[v] = GTK_TOGGLE_BUTTON(toggle);
  }
}

void SetMute(int voice, bool on) {
  if (voice < 0 || voice > 3) return;
  unsigned mask = TheSong().muteMask;
  TheSong().SetMuteMask(on ? mask | (1u << voice) : mask & ~(1u << voice));
  if (Voices().toggles[voice] && gtk_toggle_button_get_active(Voices().toggles[voice]) != on)
    gtk_toggle_button_set_active(Voices().toggles[voice], on);
}

void UpdateVoiceMeters() {
  for (int v = 0; v < 4; ++v) {
    if (!Voices().meters[v]) continue;
    // A muted voice is not heard, so its meter stays down.
    int level = playing && theplayer && !((TheSong().muteMask >> v) & 1u) ? theplayer->GetVoiceLevel(v) : 0;
    gtk_level_bar_set_value(Voices().meters[v], level);
  }
}

GtkToggleButton* MuteToggle(int voice) { return voice >= 0 && voice < 4 ? Voices().toggles[voice] : nullptr; }
double MeterValue(int voice) {
  GtkLevelBar* meter = voice >= 0 && voice < 4 ? Voices().meters[voice] : nullptr;
  return meter ? gtk_level_bar_get_value(meter) : 0;
}
