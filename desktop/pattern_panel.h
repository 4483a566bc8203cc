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

#include <bitset>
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
  // A step's header and rows drawn into two pictures for (step, starts,
  // mute mask, scale): line 0 the header, line 1 + r row r; plain in the
  // rows' colours, heard in the heard row's, marked. A line is drawn when it
  // first comes into view, and the next step's while this one plays, a line
  // a frame: a frame then mostly only places pictures.
  struct Pictures {
    cairo_surface_t* plain = nullptr;
    cairo_surface_t* heard = nullptr;
    int step = -1, scale = 1;
    unsigned starts = 0, mask = 0;
    std::bitset<1 + kPatternRows> lines;  // drawn into both

    bool Are(int aStep, unsigned aStarts, unsigned aMask, int aScale) const {
      return plain && step == aStep && starts == aStarts && mask == aMask && scale == aScale;
    }
    void Forget();
  };
  int Scale() const;
  // Makes `pictures` blank ones for the given step and the rest as now.
  void Start(Pictures& pictures, int forStep);
  void LayLine(Pictures& pictures, int line);
  void Lay(int firstLine, int lastLine);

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

  Pictures shown;  // of the step heard
  Pictures ahead;  // of the step after it
  int lineWidth = 1;  // a row's, in the font: they are all as wide
};
