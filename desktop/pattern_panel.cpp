// SPDX-License-Identifier: MIT
// The pattern view, drawn with cairo and Pango from the engine's row texts.
#include "pattern_panel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "kwplay/default_player.h"
#include "kwplay/player.h"
#include "playing_song.h"

namespace {

constexpr int kMargin = 6;       // left of the text, and under the header
constexpr int kRowsShown = 9;    // rows the view asks room for: the heard one in the middle

struct Colour {
  double r, g, b;
};
constexpr Colour kBackground{0.0, 0.0, 0.05};  // the oscilloscope's
constexpr Colour kBand{0.07, 0.2, 0.07};
constexpr Colour kHeader{0.45, 0.75, 0.95};
constexpr Colour kText{0.78, 0.8, 0.78};
constexpr Colour kHeard{0.05, 1.0, 0.05};         // the oscilloscope's trace
constexpr guint16 kMutedGrey = 0x5000;           // a muted voice's column, whatever the row

void SetColour(cairo_t* context, const Colour& c) { cairo_set_source_rgb(context, c.r, c.g, c.b); }

// Greys the columns of the muted voices: each voice's cell runs from its '|' to the next.
void DimMuted(PangoLayout* layout, const std::string& text, unsigned muteMask) {
  PangoAttrList* attributes = pango_attr_list_new();
  size_t at = text.find('|');
  for (int v = 0; v < kVoices && at != std::string::npos; ++v) {
    size_t next = text.find('|', at + 1);
    if (muteMask >> v & 1u) {
      PangoAttribute* grey = pango_attr_foreground_new(kMutedGrey, kMutedGrey, kMutedGrey);
      grey->start_index = static_cast<guint>(at + 1);
      grey->end_index = next == std::string::npos ? G_MAXUINT : static_cast<guint>(next);
      pango_attr_list_insert(attributes, grey);
    }
    at = next;
  }
  pango_layout_set_attributes(layout, attributes);
  pango_attr_list_unref(attributes);
}

}  // namespace

void PatternPanel::Attach(GtkDrawingArea* next) {
  if (area) {
    gtk_widget_remove_tick_callback(GTK_WIDGET(area), tick);
    gtk_drawing_area_set_draw_func(area, nullptr, nullptr, nullptr);
    g_object_unref(area);
  }
  shown.Forget();
  ahead.Forget();
  if (font) pango_font_description_free(font);
  font = nullptr;
  area = next;
  tick = 0;
  step = row = -1;
  if (!area) return;
  g_object_ref(area);
  // The widget's own font at its own size, in its monospace form.
  font = pango_font_description_copy(pango_context_get_font_description(gtk_widget_get_pango_context(GTK_WIDGET(area))));
  pango_font_description_set_family(font, "Monospace");
  PangoLayout* probe = gtk_widget_create_pango_layout(GTK_WIDGET(area), " 00 | C-1 01 0 00 | C-1 01 0 00 | C-1 01 0 00 | C-1 01 0 00 ");
  pango_layout_set_font_description(probe, font);
  int width = 0;
  pango_layout_get_pixel_size(probe, &width, &lineHeight);
  g_object_unref(probe);
  lineHeight = std::max(lineHeight, 1);
  lineWidth = std::max(width, 1);
  gtk_drawing_area_set_content_width(area, width + 2 * kMargin);
  gtk_drawing_area_set_content_height(area, (kRowsShown + 1) * lineHeight + 2 * kMargin);
  gtk_drawing_area_set_draw_func(area, OnDraw, this, nullptr);
  tick = gtk_widget_add_tick_callback(GTK_WIDGET(area), OnTick, this, nullptr);
}

gboolean PatternPanel::OnTick(GtkWidget*, GdkFrameClock*, gpointer self) {
  static_cast<PatternPanel*>(self)->Follow();
  return G_SOURCE_CONTINUE;
}

void PatternPanel::OnDraw(GtkDrawingArea*, cairo_t* context, int width, int height, gpointer self) {
  static_cast<PatternPanel*>(self)->Draw(context, width, height);
}

void PatternPanel::Follow(bool moved) {
  const PlayingSong& song = TheSong();
  int nowStep = -1, nowRow = -1;
  long long nowTicks = 0;
  int speed = 1;
  if (song.playing && theplayer && themodule) {
    SongPosition at = theplayer->GetSongPosition();
    nowStep = at.heardStep;
    nowRow = at.heardRow;
    nowTicks = at.ticks;
    speed = std::max(at.speed, 1);
  }
  const bool newRow = nowStep != step || nowRow != row || song.Starts() != starts;
  // A new row scrolls from its top; so does the row heard after a jump.
  if (newRow || moved || nowTicks < rowTick) rowTick = nowTicks;
  double nowScroll = nowStep < 0 ? 0.0 : std::clamp(static_cast<double>(nowTicks - rowTick) / speed, 0.0, 1.0);
  const bool changed = newRow || nowScroll != scroll || song.muteMask != muteMask;
  step = nowStep;
  row = nowRow;
  ticks = nowTicks;
  scroll = nowScroll;
  starts = song.Starts();
  muteMask = song.muteMask;
  if (changed && area) gtk_widget_queue_draw(GTK_WIDGET(area));
}

void PatternPanel::Pictures::Forget() {
  if (plain) cairo_surface_destroy(plain);
  if (heard) cairo_surface_destroy(heard);
  plain = heard = nullptr;
  step = -1;
  lines.reset();
}

int PatternPanel::Scale() const { return area ? gtk_widget_get_scale_factor(GTK_WIDGET(area)) : 1; }

void PatternPanel::Start(Pictures& pictures, int forStep) {
  pictures.Forget();
  pictures.step = forStep;
  pictures.starts = starts;
  pictures.mask = muteMask;
  pictures.scale = Scale();
  const int height = (1 + kPatternRows) * lineHeight;
  for (cairo_surface_t** picture : {&pictures.plain, &pictures.heard}) {
    *picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, lineWidth * pictures.scale, height * pictures.scale);
    cairo_surface_set_device_scale(*picture, pictures.scale, pictures.scale);
  }
}

void PatternPanel::LayLine(Pictures& pictures, int line) {
  if (pictures.lines[line]) return;
  pictures.lines.set(line);
  const std::string text = FormatPatternRow(*themodule, pictures.step, line - 1);
  if (text.empty()) return;
  PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(area), text.c_str());
  pango_layout_set_font_description(layout, font);
  DimMuted(layout, text, pictures.mask);
  cairo_t* context = cairo_create(pictures.plain);
  SetColour(context, line == 0 ? kHeader : kText);
  cairo_move_to(context, 0, line * lineHeight);
  pango_cairo_show_layout(context, layout);
  cairo_destroy(context);
  if (line > 0) {
    context = cairo_create(pictures.heard);
    SetColour(context, kHeard);
    cairo_move_to(context, 0, line * lineHeight);
    pango_cairo_show_layout(context, layout);
    // The marker in the row's first column, which the text leaves blank.
    pango_layout_set_text(layout, ">", -1);
    pango_layout_set_attributes(layout, nullptr);
    cairo_move_to(context, 0, line * lineHeight);
    pango_cairo_show_layout(context, layout);
    cairo_destroy(context);
  }
  g_object_unref(layout);
}

void PatternPanel::Lay(int firstLine, int lastLine) {
  const int scale = Scale();
  if (!shown.Are(step, starts, muteMask, scale)) {
    if (ahead.Are(step, starts, muteMask, scale))
      std::swap(shown, ahead);
    else
      Start(shown, step);
  }
  LayLine(shown, 0);
  for (int line = std::max(firstLine, 1); line <= std::min(lastLine, kPatternRows); ++line) LayLine(shown, line);
  // One line of the next step's a frame, so a step's start finds it drawn.
  if (!ahead.Are(step + 1, starts, muteMask, scale)) Start(ahead, step + 1);
  for (int line = 0; line <= kPatternRows; ++line)
    if (!ahead.lines[line]) {
      LayLine(ahead, line);
      break;
    }
}

std::string PatternPanel::MarkedRow() const {
  if (step < 0 || !themodule) return "";
  std::string text = FormatPatternRow(*themodule, step, row);
  if (!text.empty()) text[0] = '>';
  return text;
}

void PatternPanel::Draw(cairo_t* context, int width, int height) {
  if (!context) return;
  SetColour(context, kBackground);
  cairo_paint(context);
  if (step < 0 || !area || !themodule) return;

  // The header stays at the top; the rows scroll below it, the heard row's
  // band in the middle of what is left. Row r lies at line 1 + r of the
  // pictures and shows at band + (r - row - scroll) lines.
  const double top = kMargin + lineHeight + kMargin / 2.0;
  const double band = std::floor(top + (height - top - lineHeight) / 2.0);
  const double origin = std::round(band - (row + scroll + 1) * lineHeight);
  Lay(static_cast<int>(std::floor((top - origin) / lineHeight)), static_cast<int>(std::ceil((height - origin) / lineHeight)));
  cairo_surface_t* const plain = shown.plain;
  cairo_surface_t* const heard = shown.heard;

  cairo_save(context);
  cairo_rectangle(context, 0, kMargin, width, lineHeight);
  cairo_clip(context);
  cairo_set_source_surface(context, plain, kMargin, kMargin);
  cairo_paint(context);
  cairo_restore(context);

  SetColour(context, kBand);
  cairo_rectangle(context, 0, band, width, lineHeight);
  cairo_fill(context);
  const double first = std::max(top, origin + lineHeight), last = std::min<double>(height, origin + (1 + kPatternRows) * lineHeight);
  if (last > first) {
    cairo_save(context);
    cairo_rectangle(context, 0, first, width, last - first);
    cairo_clip(context);
    cairo_set_source_surface(context, plain, kMargin, origin);
    cairo_paint(context);
    cairo_restore(context);
  }
  // The heard row again over itself, in its colour and marked.
  const double heardTop = origin + (row + 1) * lineHeight;
  cairo_save(context);
  cairo_rectangle(context, 0, std::max(top, heardTop), width, heardTop + lineHeight - std::max(top, heardTop));
  cairo_clip(context);
  cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
  SetColour(context, kBackground);
  cairo_paint(context);
  SetColour(context, kBand);
  cairo_rectangle(context, 0, band, width, lineHeight);
  cairo_fill(context);
  cairo_set_operator(context, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(context, heard, kMargin, origin);
  cairo_paint(context);
  cairo_restore(context);
}
