// SPDX-License-Identifier: MIT
// Recognises module files by their version tag: "V.3" or "V.2" at byte 26, or
// "ZMQV" at bytes 26 to 29, with a step count that is not 0.
#include <cstring>

#include "kwplay_dec.h"

namespace {

void FindModule(GstTypeFind* find, gpointer) {
  const guint8* head = gst_type_find_peek(find, 0, 32);
  if (!head) return;
  const bool tagged = std::memcmp(head + 26, "ZMQV", 4) == 0 || std::memcmp(head + 26, "V.3", 3) == 0 ||
                      std::memcmp(head + 26, "V.2", 3) == 0;
  const unsigned steps = unsigned{head[30]} << 8 | head[31];
  // Three letters at one offset: likely, not certain, so stronger signatures win.
  if (tagged && steps > 0) gst_type_find_suggest_empty_simple(find, GST_TYPE_FIND_LIKELY, KWPLAY_MODULE_CAPS);
}

}  // namespace

gboolean gst_kwplay_typefind_register(GstPlugin* plugin) {
  GstCaps* caps = gst_caps_new_empty_simple(KWPLAY_MODULE_CAPS);
  gboolean done = gst_type_find_register(plugin, "kwplay-module", GST_RANK_SECONDARY, FindModule, "kwm", caps,
                                         nullptr, nullptr);
  gst_caps_unref(caps);
  return done;
}
