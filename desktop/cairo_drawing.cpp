// SPDX-License-Identifier: MIT
// The window draws with cairo unless the user chose a renderer.
#include "desktop_player.h"

void PreferCairoDrawing() {
  // A user's GSK_RENDERER wins, GL and all.
  if (g_getenv("GSK_RENDERER")) return;
  g_setenv("GSK_RENDERER", "cairo", FALSE);
  // Without this GDK still sets up GL (Mesa's software rasterizer on many
  // machines) to pick the window's visual, which is most of the memory.
  g_setenv("GDK_DEBUG", "gl-disable", FALSE);
}
