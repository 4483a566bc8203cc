// SPDX-License-Identifier: MIT
// The position bar (elapsed, seek slider, length), pause and exact seeking:
// it follows the song's notices, and seeks only by asking the song.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kwplay/default_player.h"
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/song_stream.h"
#include "kwplay/sound_player.h"
#include "player_panel.h"
#include "playlist.h"

namespace {

// The bar's own state: its widgets, as the window handed them over.
struct PositionBar {
  GtkRange* seekBar = nullptr;
  GtkLabel* elapsedLabel = nullptr;
  GtkLabel* lengthLabel = nullptr;
  GtkButton* pauseButton = nullptr;
};

PositionBar& Bar() {
  static PositionBar bar;
  return bar;
}

gboolean OnSeekBarMoved(GtkRange*, GtkScrollType, double value, gpointer) {
  SeekTo(static_cast<long long>(std::max(value, 0.0) * kFramesPerSecond));
  return FALSE;  // the bar takes the value
}

// The pause button shows what pressing it does: pause while a song plays, else play.
void ShowPauseButton() {
  if (GtkButton* button = Bar().pauseButton)
    gtk_button_set_icon_name(button, playing && !TheSong().Paused() ? "media-playback-pause-symbolic" : "media-playback-start-symbolic");
}

void ShowPosition() {
  GtkRange* seekBar = Bar().seekBar;
  GtkLabel* elapsedLabel = Bar().elapsedLabel;
  GtkLabel* lengthLabel = Bar().lengthLabel;
  long long frame = PlayingFrame();
  long long ticks = TheSong().songLengthTicks;
  long long length = ticks >= 0 ? ticks * kBlockFrames : -1;
  if (elapsedLabel) gtk_label_set_text(elapsedLabel, playing ? FormatTime(frame).c_str() : "0:00");
  if (lengthLabel) gtk_label_set_text(lengthLabel, length >= 0 && playing ? FormatTime(length).c_str() : "-:--");
  if (seekBar) {
    bool can = playing && length > 0;
    gtk_widget_set_sensitive(GTK_WIDGET(seekBar), can);
    if (can) {
      gtk_range_set_range(seekBar, 0, static_cast<double>(length) / kFramesPerSecond);
      // Past the end of a pass (further passes) the bar shows where the pass is.
      gtk_range_set_value(seekBar, static_cast<double>(frame % length) / kFramesPerSecond);
    } else {
      gtk_range_set_value(seekBar, 0);
    }
  }
}

}  // namespace

void SetUpPlayerPanel(const PanelWidgets& widgets) {
  PositionBar& bar = Bar();
  bar.seekBar = widgets.seek;
  bar.elapsedLabel = widgets.elapsed;
  bar.lengthLabel = widgets.length;
  bar.pauseButton = widgets.pause;
  if (bar.seekBar) g_signal_connect(bar.seekBar, "change-value", G_CALLBACK(OnSeekBarMoved), nullptr);
  SetUpVoices(widgets.voices);
  SetUpExport(widgets.parent);
  ShowPosition();
}

void TearDownPlayerPanel() {
  CancelExport();
  CloseExportDialog();
  SetUpExport(nullptr);
  PositionBar& bar = Bar();
  bar.seekBar = nullptr;
  bar.elapsedLabel = bar.lengthLabel = nullptr;
  bar.pauseButton = nullptr;
  SetUpVoices(nullptr);
}

void FollowTransport(const TransportNotice& notice) {
  UpdateVoiceMeters();
  if (notice.moved || notice.seekedTo >= 0) {
    ShowPosition();
    return;
  }
  PlaybackChanged();
}

void PlaybackChanged() {
  ShowPauseButton();
  ShowPosition();
}

bool SetPaused(bool on) { return TheSong().Transition(on ? TransportCommand::kPause : TransportCommand::kResume); }

bool SeekTo(long long frame) { return TheSong().Transition(TransportCommand::kSeek, nullptr, frame); }

long long PlayingFrame() { return TheSong().Frame(); }

