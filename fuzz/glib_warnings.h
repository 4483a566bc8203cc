// SPDX-License-Identifier: MIT
// GLib's warnings and criticals as findings: they abort (a signal libFuzzer
// catches, unlike the breakpoint trap GLib's own fatal mode raises).
#pragma once

#include <glib.h>

#include <cstdio>
#include <cstdlib>

inline void MakeGlibWarningsFatal() {
  constexpr int kFatal = G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING;
  g_log_set_default_handler(
      [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
        if (!(level & kFatal)) return;
        std::fprintf(stderr, "%s: %s\n", domain ? domain : "GLib", message);
        std::abort();
      },
      nullptr);
  g_log_set_writer_func(
      [](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
        if (!(level & kFatal)) return G_LOG_WRITER_HANDLED;
        std::fprintf(stderr, "%s\n", g_log_writer_format_fields(level, fields, count, FALSE));
        std::abort();
      },
      nullptr, nullptr);
}
