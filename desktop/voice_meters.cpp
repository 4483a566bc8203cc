// SPDX-License-Identifier: MIT
// The four voices: a level meter each, read from the core's per-voice levels,
// and a toggle that mutes the voice the way kwplay --mute does.
#include "kwplay/default_player.h"
#include "kwplay/player.h"
#include "player_panel.h"
#include "playing_song.h"

namespace {

// A toggle's voice is its place among the voices' toggles.
void OnToggled(GtkToggleButton* button, gpointer data) {
  const VoiceMeters& voices = *static_cast<const VoiceMeters*>(data);
  for (int v = 0; v < 4; ++v)
    if (voices.toggles[v] == button) SetMute(voices, v, gtk_toggle_button_get_active(button));
}

}  // namespace

void SetUpVoices(VoiceMeters& voices, GtkBox* box) {
  voices = VoiceMeters{};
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
    g_signal_connect(toggle, "toggled", G_CALLBACK(OnToggled), &voices);
    gtk_box_append(GTK_BOX(column), meter);
    gtk_box_append(GTK_BOX(column), toggle);
    gtk_widget_set_hexpand(column, TRUE);
    gtk_box_append(box, column);
    voices.meters[v] = GTK_LEVEL_BAR(meter);
    voices.toggles[v] = GTK_TOGGLE_BUTTON(toggle);
  }
}

void SetMute(const VoiceMeters& voices, int voice, bool on) {
  if (voice < 0 || voice > 3) return;
  unsigned mask = TheSong().muteMask;
  TheSong().SetMuteMask(on ? mask | (1u << voice) : mask & ~(1u << voice));
  if (voices.toggles[voice] && gtk_toggle_button_get_active(voices.toggles[voice]) != on)
    gtk_toggle_button_set_active(voices.toggles[voice], on);
}

void UpdateVoiceMeters(const VoiceMeters& voices) {
  for (int v = 0; v < 4; ++v) {
    if (!voices.meters[v]) continue;
    // A muted voice is not heard, so its meter stays down.
    int level = playing && theplayer && !((TheSong().muteMask >> v) & 1u) ? theplayer->GetVoiceLevel(v) : 0;
    gtk_level_bar_set_value(voices.meters[v], level);
  }
}

GtkToggleButton* MuteToggle(const VoiceMeters& voices, int voice) {
  return voice >= 0 && voice < 4 ? voices.toggles[voice] : nullptr;
}
double MeterValue(const VoiceMeters& voices, int voice) {
  GtkLevelBar* meter = voice >= 0 && voice < 4 ? voices.meters[voice] : nullptr;
  return meter ? gtk_level_bar_get_value(meter) : 0;
}
