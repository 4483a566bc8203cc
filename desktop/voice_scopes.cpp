// SPDX-License-Identifier: MIT
// The four voice scopes, drawn with cairo from the core's per-voice streams.
#include "voice_scopes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kwplay/default_player.h"
#include "kwplay/player.h"
#include "playing_song.h"

namespace {

// Draws each voice's latest samples as a trace in its own cell and repaints only when something
// has changed. While an area is attached, a tick callback runs Follow, which compares the song's
// position, start count and mute mask with those it saw last and queues a draw if one differs. The
// draw callback then runs Draw, which copies fresh samples through Read before painting.
constexpr int kGap = 2;  // between the scopes

struct Look {
  double background[3], trace[3], label[3];
};
// The main oscilloscope's colours; a muted voice's in greys.
constexpr Look kHeard{{0.0, 0.0, 0.05}, {0.05, 1.0, 0.05}, {0.45, 0.75, 0.95}};
constexpr Look kMuted{{0.08, 0.08, 0.08}, {0.38, 0.42, 0.38}, {0.38, 0.38, 0.38}};

void SetColour(cairo_t* context, const double (&c)[3]) { cairo_set_source_rgb(context, c[0], c[1], c[2]); }

// Null unless a song is playing, so callers treat a stopped song as having nothing to read or
// switch.
Player* PlayingPlayer() { return TheSong().playing ? theplayer : nullptr; }

}  // namespace

// Both callbacks carry a bare `this`, so they are taken off the old area before its reference is
// dropped; the destructor passes null for the same reason.
void VoiceScopes::Attach(GtkDrawingArea* next) {
  if (area) {
    gtk_widget_remove_tick_callback(GTK_WIDGET(area), tick);
    gtk_drawing_area_set_draw_func(area, nullptr, nullptr, nullptr);
    g_object_unref(area);
  }
  // The layouts were created from the old area's widget, so each area gets its own.
  for (PangoLayout*& label : labels) g_clear_object(&label);
  area = next;
  tick = 0;
  ticks = -1;
  if (!area) return;
  g_object_ref(area);
  for (int v = 0; v < kVoices; ++v) {
    char text[4] = {static_cast<char>('1' + v), '\0'};
    labels[v] = gtk_widget_create_pango_layout(GTK_WIDGET(area), text);
  }
  gtk_drawing_area_set_draw_func(area, OnDraw, this, nullptr);
  tick = gtk_widget_add_tick_callback(GTK_WIDGET(area), OnTick, this, nullptr);
}

void VoiceScopes::SetShown(bool on) {
  shown = on;
  // With nothing playing only `shown` is kept, and SongStarted passes it on later.
  if (Player* player = PlayingPlayer()) player->SetVoiceScopes(on);
  ticks = -1;
  if (area) gtk_widget_queue_draw(GTK_WIDGET(area));
}

void VoiceScopes::SongStarted() {
  if (Player* player = PlayingPlayer(); player && shown) player->SetVoiceScopes(true);
}

gboolean VoiceScopes::OnTick(GtkWidget*, GdkFrameClock*, gpointer self) {
  static_cast<VoiceScopes*>(self)->Follow();
  return G_SOURCE_CONTINUE;
}

void VoiceScopes::OnDraw(GtkDrawingArea*, cairo_t* context, int width, int height, gpointer self) {
  static_cast<VoiceScopes*>(self)->Draw(context, width, height);
}

void VoiceScopes::Follow() {
  Player* player = PlayingPlayer();
  long long now = player ? player->GetSongPosition().ticks : -1;
  const PlayingSong& song = TheSong();
  // The start count catches a new song that stands at the same tick as the old one, and the mask
  // catches a mute while the position stands still.
  if (now == ticks && song.Starts() == starts && song.muteMask == muteMask) return;
  ticks = now;
  starts = song.Starts();
  muteMask = song.muteMask;
  if (area) gtk_widget_queue_draw(GTK_WIDGET(area));
}

void VoiceScopes::Read() {
  Player* player = PlayingPlayer();
  LSoundPlayer* sound = player ? player->GetSoundPlayer() : nullptr;
  for (int v = 0; v < kVoices; ++v) {
    long long got = shown && sound ? sound->ReadVoiceScope(v, samples[v], kScopeDrawnFrames, kFramesBeforeEnd) : 0;
    // A negative result counts as no frames, which keeps the offset below inside the array.
    frames[v] = std::max(got, 0LL);
    // A frame is two bytes: with 100 of 441 frames read, the last 682 of 882 bytes are zeroed and
    // draw as a flat line at the centre.
    std::memset(samples[v] + 2 * frames[v], 0, sizeof samples[v] - 2 * frames[v]);
    dimmed[v] = TheSong().muteMask >> v & 1u;
  }
}

void VoiceScopes::Draw(cairo_t* context, int width, int height) {
  if (!context) return;
  Read();
  // A width of 202 gives cells 100 wide, the right one starting at 102; the grey painted below
  // stays visible in the gap.
  const double cellWidth = (width - kGap) / 2.0, cellHeight = (height - kGap) / 2.0;
  cairo_set_source_rgb(context, 0.2, 0.2, 0.2);
  cairo_paint(context);
  cairo_set_line_width(context, 1.5);
  for (int v = 0; v < kVoices; ++v) {
    const Look& look = dimmed[v] ? kMuted : kHeard;
    const double x0 = (v % 2) * (cellWidth + kGap), y0 = (v / 2) * (cellHeight + kGap);
    SetColour(context, look.background);
    cairo_rectangle(context, x0, y0, cellWidth, cellHeight);
    cairo_fill(context);
    if (labels[v]) {
      SetColour(context, look.label);
      cairo_move_to(context, x0 + 4, y0 + 1);
      pango_cairo_show_layout(context, labels[v]);
    }
    // A voice sounds on one side; its two channels added give it whichever
    // that is. Alone it reaches half the stream's range (the mix halves).
    const double centre = y0 + cellHeight / 2.0, scale = (cellHeight / 2.0 - 2.0) / 64.0;
    // A scope narrower than its frames draws each pixel column's lowest and
    // highest frame: the same picture, a third of the points to stroke.
    const int columns = std::clamp(static_cast<int>(cellWidth), 1, kScopeDrawnFrames);
    // Dividing by one less than the columns puts the last point on the right edge; the max avoids
    // dividing by zero when there is one column.
    const double step = cellWidth / std::max(columns - 1, 1);
    // Screen y grows downwards, so a positive sum goes up. In a cell 132 high the scale is 1, and
    // a sum of 64 ends two pixels below the top edge.
    auto y = [&](int i) { return centre - std::clamp(samples[v][2 * i] + samples[v][2 * i + 1], -64, 64) * scale; };
    SetColour(context, look.trace);
    cairo_new_path(context);
    double lastY = centre;
    for (int c = 0; c < columns; ++c) {
      // With 100 columns, column 0 takes frames 0 to 3 and column 99 takes 436 to 440, so the
      // ranges meet without gaps.
      const int from = c * kScopeDrawnFrames / columns, to = std::max((c + 1) * kScopeDrawnFrames / columns, from + 1);
      double low = y(from), high = low;
      for (int i = from + 1; i < to; ++i) {
        low = std::min(low, y(i));
        high = std::max(high, y(i));
      }
      // Nearer end first, so the trace does not double back.
      const double x = x0 + c * step, near = std::abs(low - lastY) < std::abs(high - lastY) ? low : high;
      // The end left for last is where the next column's line sets out from.
      lastY = near == low ? high : low;
      cairo_line_to(context, x, near);
      if (high != low) cairo_line_to(context, x, lastY);
    }
    cairo_stroke(context);
  }
}
