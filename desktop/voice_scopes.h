// SPDX-License-Identifier: MIT
// Four oscilloscopes, one per voice, in a two-by-two grid (voices 1 and 2
// above, 3 and 4 below): each voice's own stream over the frames the main
// oscilloscope shows of the block being heard, from the core's voice scopes.
// A muted voice still shows what it would sound, dimmed. The core keeps the
// voices' streams only while the scopes are shown: hidden, they cost the mix
// nothing.
// Threading: the GTK main thread; the samples come in through the core's
// relaxed reads, as the main oscilloscope's do.
#pragma once

#include <gtk/gtk.h>

#include "kwplay/channel.h"
#include "kwplay/sound_player.h"

// Frames a scope draws: as many as the main oscilloscope draws of a block (kDrawnFrames).
constexpr int kScopeDrawnFrames = 441;

class VoiceScopes {
 public:
  VoiceScopes() = default;
  VoiceScopes(const VoiceScopes&) = delete;
  VoiceScopes& operator=(const VoiceScopes&) = delete;
  ~VoiceScopes() { Attach(nullptr); }

  // Draws into `area` (null: lets go of the one it had).
  void Attach(GtkDrawingArea* area);
  // Shown, the playing song keeps its voices' streams; hidden, it stops.
  void SetShown(bool on);
  bool Shown() const { return shown; }
  // A song started: it keeps its voices' streams when the scopes are shown.
  void SongStarted();
  // Redraws when a new block is heard or the mute mask changed.
  void Follow();
  // Reads the voices' frames and draws the grid on `context` as an area of width x height.
  void Draw(cairo_t* context, int width, int height);

  // As drawn last: the frames read of a voice (left and right interleaved; 0
  // before anything was read), how many, and whether it was dimmed.
  const signed char* Samples(int voice) const { return samples[voice]; }
  long long Frames(int voice) const { return frames[voice]; }
  bool Dimmed(int voice) const { return dimmed[voice]; }

  // The part of the last block the scopes end at: the frames the main
  // oscilloscope draws of it.
  static constexpr int kFramesBeforeEnd = kBlockFrames - kScopeDrawnFrames;

 private:
  static gboolean OnTick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
  static void OnDraw(GtkDrawingArea* area, cairo_t* context, int width, int height, gpointer self);
  void Read();

  GtkDrawingArea* area = nullptr;  // a reference held while attached
  guint tick = 0;
  bool shown = false;
  long long ticks = -1;      // of the block drawn last
  unsigned starts = 0;
  unsigned muteMask = 0;
  PangoLayout* labels[kVoices] = {};

  signed char samples[kVoices][2 * kScopeDrawnFrames] = {};
  long long frames[kVoices] = {};
  bool dimmed[kVoices] = {};
};
