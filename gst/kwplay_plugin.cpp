// SPDX-License-Identifier: MIT
// The kwplay GStreamer plugin: the module typefinder and the kwplaydec element.
#include "kwplay_dec.h"

namespace {

gboolean PluginInit(GstPlugin* plugin) {
  return gst_kwplay_typefind_register(plugin) && gst_kwplay_dec_register(plugin);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kwplay, "Plays kwplay tracker modules", PluginInit, VERSION,
                  "MIT/X11", PACKAGE, GST_PACKAGE_ORIGIN)
