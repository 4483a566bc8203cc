// SPDX-License-Identifier: MIT
// The pattern view: the rows of the step being heard around the row being
// heard, in a monospace font, the heard row marked in a band that stays in
// the middle while the rows scroll through it tick by tick. Muted voices'
// columns are dimmed. It reads what is heard from the playing Player's
// published position (the row read last, whose block is sounding), as the
// oscilloscope shows the block mixed last.
// Threading: the GTK main thread.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "kwplay/pattern_rows.h"

class PatternPanel {
 public:
  PatternPanel() = default;
  PatternPanel(const PatternPanel&) = delete;
  PatternPanel& operator=(const PatternPanel&) = delete;
  ~PatternPanel() { Attach(nullptr); }

  // Draws into `area` (null: lets go of the one it had). While the area is
  // mapped, its frame clock has the panel follow the song.
  void Attach(GtkDrawingArea* area);
  // Reads where the song is heard; redraws when that, the scroll or the
  // mute mask moved. `moved` says the song jumped (a seek or a new start):
  // the scroll starts again from the row heard.
  void Follow(bool moved = false);
  // Draws the panel on `context` as an area of width x height.
  void Draw(cairo_t* context, int width, int height);

  // What the panel shows: the step and row heard (-1 while nothing plays),
  // and the heard row's text as drawn, '>' marking it.
  int Step() const { return step; }
  int Row() const { return row; }
  std::string MarkedRow() const;
  // The part of a line the rows have scrolled past the heard row (0..1).
  double Scroll() const { return scroll; }

 private:
  static gboolean OnTick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
  static void OnDraw(GtkDrawingArea* area, cairo_t* context, int width, int height, gpointer self);
  // The step's header and rows drawn once into pictures, remade for a new
  // step, song or mute mask: a frame then only places them.
  void Lay();
  void ForgetLayouts();

  GtkDrawingArea* area = nullptr;  // a reference held while attached
  guint tick = 0;
  PangoFontDescription* font = nullptr;
  int lineHeight = 16;

  // What is heard; -1 while nothing plays.
  int step = -1, row = -1;
  unsigned starts = 0;             // of the song the rows are from
  long long rowTick = 0;           // the tick the heard row was first seen at
  long long ticks = 0;
  double scroll = 0;
  unsigned muteMask = 0;

  // Laid out for (laidStep, laidStarts, laidMask, laidScale): line 0 the
  // header, line 1 + r row r; plain in the rows' colours, heard in the heard
  // row's, marked.
  cairo_surface_t* plain = nullptr;
  cairo_surface_t* heard = nullptr;
  int laidStep = -1, laidScale = 1;
  unsigned laidStarts = 0, laidMask = 0;
};
