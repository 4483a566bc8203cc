// SPDX-License-Identifier: MIT
// The GStreamer element's target: the input is the whole upstream stream of
// kwplaydec (registered in-process, in a pipeline of its own), pushed as one
// buffer and ended; a few blocks of its audio are taken, then the pipeline
// stops. Errors on the bus are fine, but a song that does not open must say
// so there, tags must be valid UTF-8, and the stream must end. GLib's
// warnings and criticals are fatal here.
#include <gst/gst.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "glib_warnings.h"
#include "kwplay_dec.h"

namespace {

constexpr int kBlocks = 4;       // buffers taken before downstream says EOS
constexpr gint64 kEndWait = 60;  // seconds a stream may take to end before it counts as a hang

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "gst_chain_fuzzer: %s\n", what);
  std::abort();
}

// What reaches the pad downstream of the element, guarded by `lock`.
struct Downstream {
  GMutex lock;
  GCond changed;
  int buffers = 0;
  bool ended = false;
  const char* format = "S8";
};
Downstream down;

GstFlowReturn DownChain(GstPad*, GstObject*, GstBuffer* buffer) {
  Require(gst_buffer_get_size(buffer) > 0, "an empty buffer");
  gst_buffer_unref(buffer);
  g_mutex_lock(&down.lock);
  const bool enough = ++down.buffers >= kBlocks;
  g_mutex_unlock(&down.lock);
  return enough ? GST_FLOW_EOS : GST_FLOW_OK;
}

gboolean DownEvent(GstPad*, GstObject*, GstEvent* event) {
  if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
    GstTagList* tags = nullptr;
    gst_event_parse_tag(event, &tags);
    gchar* title = nullptr;
    if (gst_tag_list_get_string(tags, GST_TAG_TITLE, &title)) {
      Require(g_utf8_validate(title, -1, nullptr), "the title tag is not UTF-8");
      g_free(title);
    }
  }
  if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
    g_mutex_lock(&down.lock);
    down.ended = true;
    g_cond_broadcast(&down.changed);
    g_mutex_unlock(&down.lock);
  }
  gst_event_unref(event);
  return TRUE;
}

// Downstream takes one of the formats, as the input chooses.
gboolean DownQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
  if (GST_QUERY_TYPE(query) != GST_QUERY_CAPS) return gst_pad_query_default(pad, parent, query);
  GstCaps* filter = nullptr;
  gst_query_parse_caps(query, &filter);
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, down.format, "rate", G_TYPE_INT, 44100,
                                      "channels", G_TYPE_INT, 2, "layout", G_TYPE_STRING, "interleaved", nullptr);
  if (filter) {
    GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = both;
  }
  gst_query_set_caps_result(query, caps);
  gst_caps_unref(caps);
  return TRUE;
}

void LinkDown(GstElement*, GstPad* pad, gpointer sink) {
  Require(gst_pad_link(pad, static_cast<GstPad*>(sink)) == GST_PAD_LINK_OK, "the src pad does not link");
}

// GStreamer once per process: a registry of its own that scans no system
// plugins, and kwplaydec registered from the code built in.
void InitOnce() {
  static const bool done = [] {
    const std::string folder = g_get_tmp_dir() + std::string("/kwfuzz-gst-") + std::to_string(getpid());
    g_mkdir_with_parents(folder.c_str(), 0700);
    g_setenv("GST_REGISTRY_1_0", (folder + "/registry.bin").c_str(), TRUE);
    g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", folder.c_str(), TRUE);
    g_setenv("GST_PLUGIN_PATH_1_0", folder.c_str(), TRUE);
    g_setenv("GST_REGISTRY_FORK", "no", TRUE);
    gst_init(nullptr, nullptr);
    std::remove((folder + "/registry.bin").c_str());
    rmdir(folder.c_str());
    Require(gst_kwplay_dec_register(nullptr), "kwplaydec does not register");
    MakeGlibWarningsFatal();
    g_mutex_init(&down.lock);
    g_cond_init(&down.changed);
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InitOnce();
  down.buffers = 0;
  down.ended = false;
  const char* formats[] = {"S8", "S16LE", "F32LE"};
  down.format = formats[size % 3];

  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* dec = gst_element_factory_make("kwplaydec", nullptr);
  Require(dec != nullptr, "no kwplaydec");
  gst_bin_add(GST_BIN(pipeline), dec);
  GstPad* up = gst_pad_new("up", GST_PAD_SRC);
  GstPad* sink = gst_pad_new("down", GST_PAD_SINK);
  gst_pad_set_chain_function(sink, DownChain);
  gst_pad_set_event_function(sink, DownEvent);
  gst_pad_set_query_function(sink, DownQuery);
  GstPad* decSink = gst_element_get_static_pad(dec, "sink");
  Require(gst_pad_link(up, decSink) == GST_PAD_LINK_OK, "the pads do not link");
  // The element adds its src pad once the song has opened.
  g_signal_connect(dec, "pad-added", G_CALLBACK(LinkDown), sink);
  gst_pad_set_active(up, TRUE);
  gst_pad_set_active(sink, TRUE);
  Require(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE,
          "the pipeline does not play");

  gst_pad_push_event(up, gst_event_new_stream_start("fuzz"));
  GstCaps* caps = gst_caps_from_string(KWPLAY_MODULE_CAPS);
  gst_pad_push_event(up, gst_event_new_caps(caps));
  gst_caps_unref(caps);
  GstSegment bytes;
  gst_segment_init(&bytes, GST_FORMAT_BYTES);
  gst_pad_push_event(up, gst_event_new_segment(&bytes));
  GstFlowReturn flow = GST_FLOW_OK;
  if (size > 0) flow = gst_pad_push(up, gst_buffer_new_memdup(data, size));
  const bool opened = flow == GST_FLOW_OK && gst_pad_push_event(up, gst_event_new_eos());

  GstBus* bus = gst_element_get_bus(pipeline);
  if (opened) {
    // The song plays from the element's task until downstream has had enough.
    const gint64 deadline = g_get_monotonic_time() + kEndWait * G_TIME_SPAN_SECOND;
    g_mutex_lock(&down.lock);
    while (!down.ended)
      if (!g_cond_wait_until(&down.changed, &down.lock, deadline)) break;
    const bool ended = down.ended;
    g_mutex_unlock(&down.lock);
    Require(ended, "the stream does not end");
  } else {
    GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    Require(error != nullptr, "a refused stream posts no error");
    gst_message_unref(error);
  }

  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_bus_set_flushing(bus, TRUE);
  gst_object_unref(bus);
  gst_pad_set_active(up, FALSE);
  gst_pad_set_active(sink, FALSE);
  gst_pad_unlink(up, decSink);
  gst_object_unref(decSink);
  gst_object_unref(up);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return 0;
}
