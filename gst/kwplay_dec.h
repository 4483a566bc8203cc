// SPDX-License-Identifier: MIT
// kwplaydec: reads a module file from upstream (pulling it when it can) and
// pushes its stream as raw audio (stereo: S8 at 44100 Hz, or S16LE or F32LE at
// 8000 to 192000 Hz) from a task of its own, from the moment the module's
// bytes are there.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_KWPLAY_DEC (gst_kwplay_dec_get_type())
GType gst_kwplay_dec_get_type(void);

// The caps the typefinder announces and the element takes.
#define KWPLAY_MODULE_CAPS "audio/x-kwplay-module"

gboolean gst_kwplay_dec_register(GstPlugin* plugin);
gboolean gst_kwplay_typefind_register(GstPlugin* plugin);

G_END_DECLS
