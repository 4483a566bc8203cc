// SPDX-License-Identifier: MIT
// The oscilloscope view: the left and right channels of the current block of
// the play buffer as two green traces on a nearly black background.
#include "desktop_player.h"
#include "kwplay/default_player.h"
#include "kwplay/sound_player.h"

namespace {

// Starts at (x0, y0) through a closed one-point subpath, then one point per frame
// around the centre line; coordinates in single precision, laid out for
// kViewWidth x kViewHeight and then scaled by sx, sy (1 at that size, so the
// picture there is exact). The points are scaled, not the context, so the
// line keeps its width.
void StrokeTrace(cairo_t* context, const signed char* block, int channel, float y0, float centre, float sx,
                 float sy) {
  cairo_new_path(context);
  cairo_move_to(context, 0.0f, y0 * sy);
  cairo_close_path(context);
  for (int i = 0; i < kDrawnFrames; ++i) {
    float x = static_cast<float>(i);
    float y = centre + 0.25f * static_cast<float>(block[2 * i + channel]);
    cairo_line_to(context, x * sx, y * sy);
  }
  cairo_stroke(context);
}

}  // namespace

// Audio thread: only records that a new block is ready.
void Draw(void* scope) { static_cast<DrawView*>(scope)->blocksReady.fetch_add(1, std::memory_order_relaxed); }

gboolean RedrawOnNewBlock(GtkWidget* widget, GdkFrameClock*, gpointer data) {
  DrawView& scope = *static_cast<DrawView*>(data);
  unsigned ready = scope.blocksReady.load(std::memory_order_relaxed);
  if (ready != scope.blocksShown) {
    scope.blocksShown = ready;
    gtk_widget_queue_draw(widget);
  }
  return G_SOURCE_CONTINUE;
}

void ViewEventHandler(GtkDrawingArea*, cairo_t* context, int width, int height, gpointer) {
  ExecuteDraw(context, width, height);
}

void ExecuteDraw(cairo_t* context, int width, int height) {
  // The play buffer is set and freed on this thread; its bytes come in through
  // ReadPlayBuffer, as the audio thread may be refilling them.
  bool hasBlock = playbuffer != nullptr;
  if (!context) return;
  // The context is clipped to the view, so painting fills its bounds.
  cairo_set_source_rgba(context, 0.0, 0.0, 0.05, 1.0);
  cairo_paint(context);
  if (hasBlock) {
    signed char block[2 * kDrawnFrames];
    ReadPlayBuffer(block, 0, 2 * kDrawnFrames);
    float sx = static_cast<float>(width) / kViewWidth;
    float sy = static_cast<float>(height) / kViewHeight;
    cairo_set_source_rgba(context, 0.05, 1.0, 0.05, 1.0);
    StrokeTrace(context, block, 0, 36.0f, 36.0f, sx, sy);
    // The right trace starts at y = 40, so its first segment runs down to its centre line.
    StrokeTrace(context, block, 1, 40.0f, 104.0f, sx, sy);
  }
  cairo_surface_flush(cairo_get_target(context));
}
