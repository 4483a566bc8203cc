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

gboolean OnSeekBarMoved(GtkRange*, GtkScrollType, double value, gpointer) {
  SeekTo(static_cast<long long>(std::max(value, 0.0) * kFramesPerSecond));
  return FALSE;  // the bar takes the value
}

// The pause button shows what pressing it does: pause while a song plays, else play.
void ShowPauseButton(const PositionBar& bar) {
  if (GtkButton* button = bar.pauseButton)
    gtk_button_set_icon_name(button, playing && !TheSong().Paused() ? "media-playback-pause-symbolic" : "media-playback-start-symbolic");
}

void ShowPosition(const PositionBar& bar) {
  GtkRange* seekBar = bar.seekBar;
  GtkLabel* elapsedLabel = bar.elapsedLabel;
  GtkLabel* lengthLabel = bar.lengthLabel;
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

void SetUpPlayerPanel(PositionBar& bar, VoiceMeters& voices, const PanelWidgets& widgets) {
  bar.seekBar = widgets.seek;
  bar.elapsedLabel = widgets.elapsed;
  bar.lengthLabel = widgets.length;
  bar.pauseButton = widgets.pause;
  if (bar.seekBar) g_signal_connect(bar.seekBar, "change-value", G_CALLBACK(OnSeekBarMoved), nullptr);
  SetUpVoices(voices, widgets.voices);
  ShowPosition(bar);
}

void TearDownPlayerPanel(PositionBar& bar, VoiceMeters& voices) {
  bar = PositionBar{};
  SetUpVoices(voices, nullptr);
}

void FollowTransport(const PositionBar& bar, const VoiceMeters& voices, const TransportNotice& notice) {
  UpdateVoiceMeters(voices);
  if (notice.moved || notice.seekedTo >= 0) {
    ShowPosition(bar);
    return;
  }
  PlaybackChanged(bar);
}

void PlaybackChanged(const PositionBar& bar) {
  ShowPauseButton(bar);
  ShowPosition(bar);
}

bool SetPaused(bool on) { return TheSong().Transition(on ? TransportCommand::kPause : TransportCommand::kResume); }

bool SeekTo(long long frame) { return TheSong().Transition(TransportCommand::kSeek, nullptr, frame); }

long long PlayingFrame() { return TheSong().Frame(); }

