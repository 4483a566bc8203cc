// SPDX-License-Identifier: MIT
// The listening controls: volume and width sliders, crossfeed and normalising
// switches. They ask the listening settings' owner, and follow its changes
// (from the bus, or the kept settings) without asking again.
#include "listening.h"
#include "player_panel.h"

namespace {

void OnVolume(GtkRange* range, gpointer) { TheListening().SetVolume(gtk_range_get_value(range)); }
void OnWidth(GtkRange* range, gpointer) { TheListening().SetWidth(gtk_range_get_value(range)); }
void OnCrossfeed(GtkCheckButton* button, gpointer) { TheListening().SetCrossfeed(gtk_check_button_get_active(button)); }
void OnNormalize(GtkCheckButton* button, gpointer) { TheListening().SetNormalize(gtk_check_button_get_active(button)); }

// A control set to the value it shows already says nothing, so showing a
// change never asks for it again.
void Show(const ListeningWidgets& c) {
  const ListeningSettings& s = TheListening().Settings();
  if (c.volume) gtk_range_set_value(c.volume, s.volume);
  if (c.width) gtk_range_set_value(c.width, s.width);
  if (c.crossfeed) gtk_check_button_set_active(c.crossfeed, s.crossfeed);
  if (c.normalize) gtk_check_button_set_active(c.normalize, s.normalize);
}

}  // namespace

void SetUpListeningControls(const ListeningWidgets& widgets) {
  Show(widgets);
  if (widgets.volume) g_signal_connect(widgets.volume, "value-changed", G_CALLBACK(OnVolume), nullptr);
  if (widgets.width) g_signal_connect(widgets.width, "value-changed", G_CALLBACK(OnWidth), nullptr);
  if (widgets.crossfeed) g_signal_connect(widgets.crossfeed, "toggled", G_CALLBACK(OnCrossfeed), nullptr);
  if (widgets.normalize) g_signal_connect(widgets.normalize, "toggled", G_CALLBACK(OnNormalize), nullptr);
  TheListening().Observe([&widgets](ListeningChange) { Show(widgets); });
}
