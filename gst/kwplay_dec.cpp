// SPDX-License-Identifier: MIT
// kwplaydec. The sink pad collects the whole file in an adapter; at its EOS the
// song is opened with libkwplay, caps, tags and the duration go out, and a
// task on the src pad pushes the stream. Seeks in TIME are answered here,
// never sent upstream: the whole file is already in memory.
#include "kwplay_dec.h"

#include <gst/base/gstadapter.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "kwplay/kwplay.h"

GST_DEBUG_CATEGORY_STATIC(kwplay_dec_debug);
#define GST_CAT_DEFAULT kwplay_dec_debug

namespace {

constexpr int kFramesPerBuffer = 1024;

struct GstKwplayDec {
  GstElement parent;
  GstPad* sinkpad;
  GstPad* srcpad;
  GstAdapter* adapter;
  kwplay_song* song;  // set at the sink's EOS; rendered and moved under the src pad's stream lock
  int bytesPerFrame;  // 2 for S8, 4 for S16LE
  GstSegment segment;
  bool needSegment;
  guint32 seekSeqnum;
  std::atomic<int> passes;         // the loops property
  std::atomic<gint64> position;    // frame after the last buffer pushed
  std::atomic<gint64> lengthFrames;  // one pass; 0 until a song is open
};

struct GstKwplayDecClass {
  GstElementClass parent_class;
};

enum { PROP_0, PROP_LOOPS };

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(KWPLAY_MODULE_CAPS));
// S8 first: the stream's own bytes, when downstream takes either.
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S8, S16LE }, rate = (int) 44100, channels = (int) 2, "
                    "layout = (string) interleaved"));

#define GST_KWPLAY_DEC(obj) (reinterpret_cast<GstKwplayDec*>(obj))

}  // namespace

G_DEFINE_TYPE(GstKwplayDec, gst_kwplay_dec, GST_TYPE_ELEMENT)

namespace {

GstClockTime FramesToTime(gint64 frames) {
  return gst_util_uint64_scale(static_cast<guint64>(frames), GST_SECOND, KWPLAY_SAMPLE_RATE);
}

// The end of the song as the loops property sets it; NONE when it plays for ever.
GstClockTime Duration(GstKwplayDec* self) {
  gint64 length = self->lengthFrames.load();
  int passes = self->passes.load();
  if (length == 0 || passes == 0) return GST_CLOCK_TIME_NONE;
  return FramesToTime(length * passes);
}

void Loop(GstPad* pad) {
  auto* self = GST_KWPLAY_DEC(GST_PAD_PARENT(pad));
  if (self->needSegment) {
    GstEvent* event = gst_event_new_segment(&self->segment);
    if (self->seekSeqnum != GST_SEQNUM_INVALID) gst_event_set_seqnum(event, self->seekSeqnum);
    gst_pad_push_event(pad, event);
    self->needSegment = false;
  }
  kwplay_set_passes(self->song, self->passes.load());
  gint64 frames = kFramesPerBuffer;
  if (GST_CLOCK_TIME_IS_VALID(self->segment.stop)) {
    gint64 stop = static_cast<gint64>(gst_util_uint64_scale_round(self->segment.stop, KWPLAY_SAMPLE_RATE, GST_SECOND));
    frames = std::max<gint64>(0, std::min(frames, stop - kwplay_get_position_frames(self->song)));
  }
  GstFlowReturn flow = GST_FLOW_EOS;
  gint64 at = kwplay_get_position_frames(self->song);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, static_cast<gsize>(frames * self->bytesPerFrame), nullptr);
  GstMapInfo map;
  gint64 got = 0;
  if (buffer && gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    got = self->bytesPerFrame == 2 ? kwplay_render_s8(self->song, reinterpret_cast<int8_t*>(map.data), frames)
                                   : kwplay_render_s16(self->song, reinterpret_cast<int16_t*>(map.data), frames);
    gst_buffer_unmap(buffer, &map);
  }
  if (got > 0) {
    gst_buffer_set_size(buffer, static_cast<gssize>(got * self->bytesPerFrame));
    GST_BUFFER_PTS(buffer) = FramesToTime(at);
    GST_BUFFER_DURATION(buffer) = FramesToTime(at + got) - FramesToTime(at);
    GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(at);
    GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(at + got);
    self->position.store(at + got);
    flow = gst_pad_push(pad, buffer);
  } else if (buffer) {
    gst_buffer_unref(buffer);
  }
  if (flow == GST_FLOW_OK) return;
  GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(flow));
  gst_pad_pause_task(pad);
  if (flow == GST_FLOW_EOS) {
    GstEvent* eos = gst_event_new_eos();
    if (self->seekSeqnum != GST_SEQNUM_INVALID) gst_event_set_seqnum(eos, self->seekSeqnum);
    gst_pad_push_event(pad, eos);
  } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
    GST_ELEMENT_FLOW_ERROR(self, flow);
    gst_pad_push_event(pad, gst_event_new_eos());
  }
}

// The first format downstream accepts of the two, S8 when it takes both.
bool Negotiate(GstKwplayDec* self) {
  GstCaps* ours = gst_pad_get_pad_template_caps(self->srcpad);
  GstCaps* caps = gst_pad_peer_query_caps(self->srcpad, ours);
  gst_caps_unref(ours);
  if (gst_caps_is_empty(caps)) {
    gst_caps_unref(caps);
    return false;
  }
  caps = gst_caps_fixate(caps);
  const gchar* format = gst_structure_get_string(gst_caps_get_structure(caps, 0), "format");
  self->bytesPerFrame = format && g_str_equal(format, "S16LE") ? 4 : 2;
  bool done = gst_pad_set_caps(self->srcpad, caps);
  gst_caps_unref(caps);
  return done;
}

bool OpenSong(GstKwplayDec* self) {
  gsize size = gst_adapter_available(self->adapter);
  if (size == 0) {
    GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("No module data: the stream is empty."), (nullptr));
    return false;
  }
  GstBuffer* whole = gst_adapter_take_buffer(self->adapter, size);
  GstMapInfo map;
  int error = KWPLAY_ERROR_MEMORY;
  kwplay_song* song = nullptr;
  if (gst_buffer_map(whole, &map, GST_MAP_READ)) {
    song = kwplay_open_memory(map.data, map.size, &error);
    gst_buffer_unmap(whole, &map);
  }
  gst_buffer_unref(whole);
  if (!song) {
    if (error == KWPLAY_ERROR_NOT_MODULE)
      GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("Not a kwplay module."),
                        ("%" G_GSIZE_FORMAT " bytes: %s", size, kwplay_error_message(error)));
    else if (error == KWPLAY_ERROR_TRUNCATED)
      GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The module file is truncated."),
                        ("%" G_GSIZE_FORMAT " bytes: %s", size, kwplay_error_message(error)));
    else
      GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Cannot open the module."),
                        ("%" G_GSIZE_FORMAT " bytes: %s", size, kwplay_error_message(error)));
    return false;
  }
  if (!Negotiate(self)) {
    kwplay_close(song);
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Downstream takes neither S8 nor S16LE stereo at 44100 Hz."),
                      (nullptr));
    return false;
  }
  GST_OBJECT_LOCK(self);
  self->song = song;
  GST_OBJECT_UNLOCK(self);
  self->lengthFrames.store(kwplay_get_length_frames(song));
  self->position.store(0);
  gst_segment_init(&self->segment, GST_FORMAT_TIME);
  self->segment.duration = Duration(self);
  self->needSegment = true;

  GstTagList* tags = gst_tag_list_new(GST_TAG_AUDIO_CODEC, "kwplay module", nullptr);
  gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_CONTAINER_FORMAT, kwplay_get_format(song), nullptr);
  if (*kwplay_get_name(song)) {
    // Tags are UTF-8; a module's name is bytes: what is not UTF-8 becomes U+FFFD.
    gchar* title = g_utf8_make_valid(kwplay_get_name(song), -1);
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, title, nullptr);
    g_free(title);
  }
  if (GST_CLOCK_TIME_IS_VALID(Duration(self)))
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_DURATION, Duration(self), nullptr);
  gst_pad_push_event(self->srcpad, gst_event_new_tag(tags));
  gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
  return gst_pad_start_task(self->srcpad, reinterpret_cast<GstTaskFunction>(Loop), self->srcpad, nullptr);
}

GstFlowReturn SinkChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
  auto* self = GST_KWPLAY_DEC(parent);
  gst_adapter_push(self->adapter, buffer);
  if (gst_adapter_available(self->adapter) > KWPLAY_MAX_MODULE_BYTES) {
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The file is too large for a module."),
                      ("more than %d bytes", KWPLAY_MAX_MODULE_BYTES));
    return GST_FLOW_ERROR;
  }
  return GST_FLOW_OK;
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  auto* self = GST_KWPLAY_DEC(parent);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
      // The file is complete: the song starts; our own EOS comes at its end.
      gst_event_unref(event);
      if (self->song) return TRUE;
      return OpenSong(self);
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:  // upstream's caps and byte segment say nothing downstream needs
      gst_event_unref(event);
      return TRUE;
    case GST_EVENT_FLUSH_STOP:
      if (!self->song) gst_adapter_clear(self->adapter);
      return gst_pad_event_default(pad, parent, event);
    default:
      return gst_pad_event_default(pad, parent, event);
  }
}

bool Seek(GstKwplayDec* self, GstEvent* event) {
  gdouble rate;
  GstFormat format;
  GstSeekFlags flags;
  GstSeekType startType, stopType;
  gint64 start, stop;
  gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
  if (format != GST_FORMAT_TIME || rate != 1.0) return false;
  GST_OBJECT_LOCK(self);
  bool open = self->song != nullptr;
  GST_OBJECT_UNLOCK(self);
  if (!open) return false;
  const bool flush = flags & GST_SEEK_FLAG_FLUSH;
  const guint32 seqnum = gst_event_get_seqnum(event);
  if (flush) {
    GstEvent* flushStart = gst_event_new_flush_start();
    gst_event_set_seqnum(flushStart, seqnum);
    gst_pad_push_event(self->srcpad, flushStart);
  }
  gst_pad_pause_task(self->srcpad);
  GST_PAD_STREAM_LOCK(self->srcpad);
  if (flush) {
    GstEvent* flushStop = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(flushStop, seqnum);
    gst_pad_push_event(self->srcpad, flushStop);
  }
  gboolean update;
  self->segment.duration = Duration(self);
  gst_segment_do_seek(&self->segment, rate, format, flags, startType, start, stopType, stop, &update);
  // The library rounds time to the nearest frame the same way; past the end it stops there.
  gint64 frame = static_cast<gint64>(gst_util_uint64_scale_round(self->segment.start, KWPLAY_SAMPLE_RATE, GST_SECOND));
  kwplay_set_passes(self->song, self->passes.load());
  kwplay_seek_frame(self->song, std::min<gint64>(frame, KWPLAY_MAX_SEEK_FRAMES));
  frame = kwplay_get_position_frames(self->song);
  self->position.store(frame);
  self->segment.start = self->segment.time = self->segment.position = FramesToTime(frame);
  self->needSegment = true;
  self->seekSeqnum = seqnum;
  gst_pad_start_task(self->srcpad, reinterpret_cast<GstTaskFunction>(Loop), self->srcpad, nullptr);
  GST_PAD_STREAM_UNLOCK(self->srcpad);
  return true;
}

gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  auto* self = GST_KWPLAY_DEC(parent);
  if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
    gboolean done = Seek(self, event);
    gst_event_unref(event);
    return done;
  }
  return gst_pad_event_default(pad, parent, event);
}

gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
  auto* self = GST_KWPLAY_DEC(parent);
  GstFormat format;
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
      gst_query_parse_duration(query, &format, nullptr);
      GstClockTime duration = Duration(self);
      if (format != GST_FORMAT_TIME || !GST_CLOCK_TIME_IS_VALID(duration)) return FALSE;
      gst_query_set_duration(query, GST_FORMAT_TIME, static_cast<gint64>(duration));
      return TRUE;
    }
    case GST_QUERY_POSITION:
      gst_query_parse_position(query, &format, nullptr);
      if (format != GST_FORMAT_TIME || self->lengthFrames.load() == 0) return FALSE;
      gst_query_set_position(query, GST_FORMAT_TIME, static_cast<gint64>(FramesToTime(self->position.load())));
      return TRUE;
    case GST_QUERY_SEEKING: {
      gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      if (format != GST_FORMAT_TIME) return FALSE;
      GstClockTime duration = Duration(self);
      gst_query_set_seeking(query, GST_FORMAT_TIME, self->lengthFrames.load() != 0, 0,
                            GST_CLOCK_TIME_IS_VALID(duration) ? static_cast<gint64>(duration) : -1);
      return TRUE;
    }
    default:
      return gst_pad_query_default(pad, parent, query);
  }
}

gboolean SrcActivateMode(GstPad* pad, GstObject*, GstPadMode mode, gboolean active) {
  if (mode != GST_PAD_MODE_PUSH) return FALSE;
  // Deactivating joins the task, so nothing renders while the song is closed.
  return active ? TRUE : gst_pad_stop_task(pad);
}

void CloseSong(GstKwplayDec* self) {
  GST_OBJECT_LOCK(self);
  kwplay_song* song = self->song;
  self->song = nullptr;
  GST_OBJECT_UNLOCK(self);
  kwplay_close(song);
  gst_adapter_clear(self->adapter);
  self->lengthFrames.store(0);
  self->position.store(0);
  self->seekSeqnum = GST_SEQNUM_INVALID;
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
  auto* self = GST_KWPLAY_DEC(element);
  GstStateChangeReturn result = GST_ELEMENT_CLASS(gst_kwplay_dec_parent_class)->change_state(element, transition);
  // The pads are inactive (the task joined) by the time PAUSED turns READY.
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) CloseSong(self);
  return result;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
  auto* self = GST_KWPLAY_DEC(object);
  if (id == PROP_LOOPS) {
    self->passes.store(g_value_get_int(value));
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
  auto* self = GST_KWPLAY_DEC(object);
  if (id == PROP_LOOPS)
    g_value_set_int(value, self->passes.load());
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
}

void Finalize(GObject* object) {
  auto* self = GST_KWPLAY_DEC(object);
  kwplay_close(self->song);
  g_object_unref(self->adapter);
  self->passes.~atomic();
  self->position.~atomic();
  self->lengthFrames.~atomic();
  G_OBJECT_CLASS(gst_kwplay_dec_parent_class)->finalize(object);
}

}  // namespace

static void gst_kwplay_dec_class_init(GstKwplayDecClass* klass) {
  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
  objectClass->set_property = SetProperty;
  objectClass->get_property = GetProperty;
  objectClass->finalize = Finalize;
  g_object_class_install_property(
      objectClass, PROP_LOOPS,
      g_param_spec_int("loops", "Loops",
                       "Passes through the song before end of stream; 0 plays for ever", 0, G_MAXINT, 1,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  elementClass->change_state = ChangeState;
  gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
  gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
  gst_element_class_set_static_metadata(elementClass, "kwplay module decoder", "Codec/Decoder/Audio",
                                        "Plays four-voice kwplay tracker modules as raw audio",
                                        "kwplay developers");
  GST_DEBUG_CATEGORY_INIT(kwplay_dec_debug, "kwplaydec", 0, "kwplay module decoder");
}

static void gst_kwplay_dec_init(GstKwplayDec* self) {
  // GObject zeroes the instance; the atomics are constructed in place.
  new (&self->passes) std::atomic<int>(1);
  new (&self->position) std::atomic<gint64>(0);
  new (&self->lengthFrames) std::atomic<gint64>(0);
  self->adapter = gst_adapter_new();
  self->bytesPerFrame = 2;
  self->seekSeqnum = GST_SEQNUM_INVALID;
  gst_segment_init(&self->segment, GST_FORMAT_TIME);
  self->sinkpad = gst_pad_new_from_static_template(&sinkTemplate, "sink");
  gst_pad_set_chain_function(self->sinkpad, SinkChain);
  gst_pad_set_event_function(self->sinkpad, SinkEvent);
  gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
  self->srcpad = gst_pad_new_from_static_template(&srcTemplate, "src");
  gst_pad_set_event_function(self->srcpad, SrcEvent);
  gst_pad_set_query_function(self->srcpad, SrcQuery);
  gst_pad_set_activatemode_function(self->srcpad, SrcActivateMode);
  gst_pad_use_fixed_caps(self->srcpad);
  gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
}

gboolean gst_kwplay_dec_register(GstPlugin* plugin) {
  // Above MARGINAL, so decodebin and playbin pick it for the typefinder's caps.
  return gst_element_register(plugin, "kwplaydec", GST_RANK_PRIMARY, GST_TYPE_KWPLAY_DEC);
}
