// SPDX-License-Identifier: MIT
// kwplaydec. The song opens as soon as the bytes its head and step list call
// for are there; caps, tags, the duration and the stream go out at once.
// When upstream can be pulled (a file), the sink pad pulls just those bytes
// and its task pushes the stream, as demuxers do, so that the stream ends
// (and playbin3 prepares the next song) when the song does. Otherwise the sink
// pad collects pushed buffers in an adapter and a task on the src pad pushes
// the stream. Seeks in TIME are answered here, never sent upstream.
// The width, gain and crossfeed properties are handed to the song by the
// streaming thread before each buffer; while any is away from its default the
// stream is S16LE or F32LE (the 8-bit form cannot hold it), renegotiated then.
// The song's ReplayGain tags go out with its other tags, for rgvolume.
#include "kwplay_dec.h"

#include <gst/base/gstadapter.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "kwplay/kwplay.h"
#include "kwplay/module_extent.h"

GST_DEBUG_CATEGORY_STATIC(kwplay_dec_debug);
#define GST_CAT_DEFAULT kwplay_dec_debug

namespace {

constexpr int kFramesPerBuffer = 1024;

struct GstKwplayDec {
  GstElement parent;
  GstPad* sinkpad;
  GstPad* srcpad;     // added once the song opens, as a demuxer adds its streams; removed at READY
  bool pulling;       // set at activation: the sink pad pulls, and its task pushes the stream
  GstAdapter* adapter;  // pushed upstream: the file so far, until the song opens
  size_t wanted;        // pushed upstream: the bytes that decide the next step
  bool failed;          // an error was posted: the rest of upstream's data is refused
  kwplay_song* song;  // rendered and moved under the task pad's stream lock
  int bytesPerFrame;  // 2 for S8, 4 for S16LE, 8 for F32LE
  GstSegment segment;
  bool needSegment;
  guint32 seekSeqnum;
  std::atomic<int> passes;         // the loops property
  std::atomic<gint64> position;    // frame after the last buffer pushed
  std::atomic<gint64> lengthFrames;  // one pass, in frames of 44100 Hz; 0 until a song is open
  std::atomic<int> rate;           // Hz, as negotiated; position and buffers count its frames
  // The output stage's properties, set on any thread, read by the streaming thread.
  std::atomic<double> separation;  // percent, 100 plain
  std::atomic<double> gainDb;      // 0 plain
  std::atomic<int> crossfeed;      // KWPLAY_CROSSFEED_*
};

struct GstKwplayDecClass {
  GstElementClass parent_class;
};

enum { PROP_0, PROP_LOOPS, PROP_STEREO_SEPARATION, PROP_GAIN, PROP_CROSSFEED };

const GEnumValue kCrossfeedValues[] = {
    {KWPLAY_CROSSFEED_OFF, "No crossfeed", "off"},
    {KWPLAY_CROSSFEED_DEFAULT, "700 Hz, 4.5 dB", "default"},
    {KWPLAY_CROSSFEED_CMOY, "Chu Moy's: 700 Hz, 6 dB", "cmoy"},
    {KWPLAY_CROSSFEED_JMEIER, "Jan Meier's: 650 Hz, 9.5 dB", "jmeier"},
    {0, nullptr, nullptr},
};

GType CrossfeedType() {
  static GType type = 0;
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_enum_register_static("GstKwplayDecCrossfeed", kCrossfeedValues));
  return type;
}

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(KWPLAY_MODULE_CAPS));
// S8 first: the stream's own bytes, when downstream takes any. F32LE is the
// library's float form (each sample / 128), for mixers that want float.
// 44100 Hz is the stream's own rate; the library resamples 16-bit and float
// to any other downstream asks for.
GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { S8, S16LE, F32LE }, rate = (int) 44100, channels = (int) 2, "
                    "layout = (string) interleaved; "
                    "audio/x-raw, format = (string) { S16LE, F32LE }, rate = (int) [ 8000, 192000 ], "
                    "channels = (int) 2, layout = (string) interleaved"));

#define GST_KWPLAY_DEC(obj) (reinterpret_cast<GstKwplayDec*>(obj))

}  // namespace

G_DEFINE_TYPE(GstKwplayDec, gst_kwplay_dec, GST_TYPE_ELEMENT)

namespace {

// Frames at `rate` Hz (the negotiated one for the stream, 44100 for the length).
GstClockTime FramesToTime(gint64 frames, int rate) {
  return gst_util_uint64_scale(static_cast<guint64>(frames), GST_SECOND, static_cast<guint64>(rate));
}
GstClockTime FramesToTime(GstKwplayDec* self, gint64 frames) { return FramesToTime(frames, self->rate.load()); }
gint64 TimeToFrames(GstKwplayDec* self, guint64 time) {
  return static_cast<gint64>(gst_util_uint64_scale_round(time, static_cast<guint64>(self->rate.load()), GST_SECOND));
}

// The end of the song as the loops property sets it; NONE when it plays for ever.
GstClockTime Duration(GstKwplayDec* self) {
  gint64 length = self->lengthFrames.load();
  int passes = self->passes.load();
  if (length == 0 || passes == 0) return GST_CLOCK_TIME_NONE;
  return FramesToTime(length * passes, KWPLAY_SAMPLE_RATE);
}

// The pad whose task pushes the stream.
GstPad* TaskPad(GstKwplayDec* self) { return self->pulling ? self->sinkpad : self->srcpad; }

gint64 Render(GstKwplayDec* self, guint8* out, gint64 frames) {
  switch (self->bytesPerFrame) {
    case 4: return kwplay_render_s16(self->song, reinterpret_cast<int16_t*>(out), frames);
    case 8: return kwplay_render_f32(self->song, reinterpret_cast<float*>(out), frames);
    default: return kwplay_render_s8(self->song, reinterpret_cast<int8_t*>(out), frames);
  }
}

// Whether the properties ask for the output stage (the stream is then not S8).
bool StageOn(GstKwplayDec* self) {
  return self->separation.load() != 100.0 || self->gainDb.load() != 0.0 ||
         self->crossfeed.load() != KWPLAY_CROSSFEED_OFF;
}

// The negotiated rate to the song (its position then counts frames of it);
// under the task pad's stream lock.
void ApplyRate(GstKwplayDec* self) {
  if (kwplay_get_output_rate(self->song) != self->rate.load()) kwplay_set_output_rate(self->song, self->rate.load());
}

// Hands the properties to the song; from the streaming thread only, so that a
// property set meanwhile cannot turn the stage on under an S8 render.
void ApplyStage(GstKwplayDec* self) {
  ApplyRate(self);
  kwplay_set_stereo_separation(self->song, self->separation.load());
  kwplay_set_gain(self->song, self->gainDb.load());
  kwplay_set_crossfeed(self->song, self->crossfeed.load());
}

// The end of the segment: SEGMENT_DONE for a segment seek (the application
// loops or goes on with a seek of its own), else EOS.
void EndSegment(GstKwplayDec* self) {
  if (self->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
    gint64 end = static_cast<gint64>(FramesToTime(self, self->position.load()));
    GstMessage* message = gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, end);
    GstEvent* event = gst_event_new_segment_done(GST_FORMAT_TIME, end);
    if (self->seekSeqnum != GST_SEQNUM_INVALID) {
      gst_message_set_seqnum(message, self->seekSeqnum);
      gst_event_set_seqnum(event, self->seekSeqnum);
    }
    gst_element_post_message(GST_ELEMENT(self), message);
    gst_pad_push_event(self->srcpad, event);
    return;
  }
  GstEvent* eos = gst_event_new_eos();
  if (self->seekSeqnum != GST_SEQNUM_INVALID) gst_event_set_seqnum(eos, self->seekSeqnum);
  gst_pad_push_event(self->srcpad, eos);
}

bool Negotiate(GstKwplayDec* self, bool stageOn);

// One buffer of the stream, from the task of TaskPad.
void PushStream(GstKwplayDec* self) {
  GstPad* pad = self->srcpad;
  if (self->needSegment) {
    GstEvent* event = gst_event_new_segment(&self->segment);
    if (self->seekSeqnum != GST_SEQNUM_INVALID) gst_event_set_seqnum(event, self->seekSeqnum);
    gst_pad_push_event(pad, event);
    self->needSegment = false;
  }
  kwplay_set_passes(self->song, self->passes.load());
  const bool stageOn = StageOn(self);
  if (stageOn && self->bytesPerFrame == 2 && !Negotiate(self, true)) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Downstream takes neither S16LE nor F32LE stereo at 8000 to 192000 Hz."),
                      ("the stereo-separation, gain or crossfeed property needs one of them"));
    gst_pad_pause_task(TaskPad(self));
    gst_pad_push_event(pad, gst_event_new_eos());
    return;
  }
  ApplyStage(self);
  gint64 frames = kFramesPerBuffer;
  if (GST_CLOCK_TIME_IS_VALID(self->segment.stop)) {
    gint64 stop = TimeToFrames(self, self->segment.stop);
    frames = std::max<gint64>(0, std::min(frames, stop - kwplay_get_position_frames(self->song)));
  }
  GstFlowReturn flow = GST_FLOW_EOS;
  gint64 at = kwplay_get_position_frames(self->song);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, static_cast<gsize>(frames * self->bytesPerFrame), nullptr);
  GstMapInfo map;
  gint64 got = 0;
  if (buffer && gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    got = Render(self, map.data, frames);
    gst_buffer_unmap(buffer, &map);
  }
  if (got > 0) {
    gst_buffer_set_size(buffer, static_cast<gssize>(got * self->bytesPerFrame));
    GST_BUFFER_PTS(buffer) = FramesToTime(self, at);
    GST_BUFFER_DURATION(buffer) = FramesToTime(self, at + got) - FramesToTime(self, at);
    GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(at);
    GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(at + got);
    self->position.store(at + got);
    // A seek that does not flush starts its running time from here.
    self->segment.position = FramesToTime(self, at + got);
    flow = gst_pad_push(pad, buffer);
  } else if (buffer) {
    gst_buffer_unref(buffer);
  }
  if (flow == GST_FLOW_OK) return;
  GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(flow));
  gst_pad_pause_task(TaskPad(self));
  if (flow == GST_FLOW_EOS) {
    EndSegment(self);
  } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
    GST_ELEMENT_FLOW_ERROR(self, flow);
    gst_pad_push_event(pad, gst_event_new_eos());
  }
}

void SrcLoop(GstPad* pad) { PushStream(GST_KWPLAY_DEC(GST_PAD_PARENT(pad))); }

// The first format downstream accepts of the three, S8 when it takes any;
// S16LE or F32LE only while the output stage is on.
bool Negotiate(GstKwplayDec* self, bool stageOn) {
  GstCaps* ours = gst_pad_get_pad_template_caps(self->srcpad);
  if (stageOn) {
    GstCaps* wide = gst_caps_from_string("audio/x-raw, format = (string) { S16LE, F32LE }");
    GstCaps* both = gst_caps_intersect_full(ours, wide, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(wide);
    gst_caps_unref(ours);
    ours = both;
  }
  GstCaps* caps = gst_pad_peer_query_caps(self->srcpad, ours);
  gst_caps_unref(ours);
  if (gst_caps_is_empty(caps)) {
    gst_caps_unref(caps);
    return false;
  }
  // Downstream's first choice, at the stream's own rate when it takes that.
  caps = gst_caps_truncate(caps);
  caps = gst_caps_make_writable(caps);
  gst_structure_fixate_field_nearest_int(gst_caps_get_structure(caps, 0), "rate", KWPLAY_SAMPLE_RATE);
  caps = gst_caps_fixate(caps);
  gint rate = KWPLAY_SAMPLE_RATE;
  gst_structure_get_int(gst_caps_get_structure(caps, 0), "rate", &rate);
  self->rate.store(rate);
  const gchar* format = gst_structure_get_string(gst_caps_get_structure(caps, 0), "format");
  self->bytesPerFrame = !format ? 2 : g_str_equal(format, "S16LE") ? 4 : g_str_equal(format, "F32LE") ? 8 : 2;
  bool done = gst_pad_set_caps(self->srcpad, caps);
  gst_caps_unref(caps);
  return done;
}

gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event);
gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query);
gboolean SrcActivateMode(GstPad* pad, GstObject*, GstPadMode mode, gboolean active);

// The src pad, added when the song has opened, so that a decodebin links it
// before the first buffer (an always pad that pushes from its activation can
// race decodebin's linking), with a stream-start of its own (in pull mode no
// events come from upstream; in push mode upstream's gives the group).
void AddSrcPad(GstKwplayDec* self) {
  if (self->srcpad) return;
  GstPad* pad = gst_pad_new_from_static_template(&srcTemplate, "src");
  gst_pad_set_event_function(pad, SrcEvent);
  gst_pad_set_query_function(pad, SrcQuery);
  gst_pad_set_activatemode_function(pad, SrcActivateMode);
  gst_pad_use_fixed_caps(pad);
  gst_pad_set_active(pad, TRUE);
  gchar* streamId = gst_pad_create_stream_id(pad, GST_ELEMENT(self), nullptr);
  GstEvent* start = gst_event_new_stream_start(streamId);
  g_free(streamId);
  guint group = GST_GROUP_ID_INVALID;
  GstEvent* upstream = gst_pad_get_sticky_event(self->sinkpad, GST_EVENT_STREAM_START, 0);
  if (!upstream || !gst_event_parse_group_id(upstream, &group)) group = gst_util_group_id_next();
  if (upstream) gst_event_unref(upstream);
  gst_event_set_group_id(start, group);
  gst_pad_push_event(pad, start);
  self->srcpad = pad;
  gst_element_add_pad(GST_ELEMENT(self), pad);
  gst_element_no_more_pads(GST_ELEMENT(self));
}

void ReportOpenError(GstKwplayDec* self, int error, gsize size) {
  self->failed = true;
  if (error == KWPLAY_ERROR_NOT_MODULE)
    GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("Not a kwplay module."),
                      ("%" G_GSIZE_FORMAT " bytes: %s", size, kwplay_error_message(error)));
  else if (error == KWPLAY_ERROR_TRUNCATED)
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The module file is truncated."),
                      ("%" G_GSIZE_FORMAT " bytes: %s", size, kwplay_error_message(error)));
  else if (error == KWPLAY_ERROR_TOO_LARGE)
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("The file is too large for a module."),
                      ("more than %d bytes", KWPLAY_MAX_MODULE_BYTES));
  else
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("Cannot open the module."),
                      ("%" G_GSIZE_FORMAT " bytes: %s", size, kwplay_error_message(error)));
}

// Opens the song from its image and sends caps, tags and the duration; false
// after an error was posted. The caller starts the task that pushes the stream.
bool OpenSong(GstKwplayDec* self, const guint8* image, gsize size) {
  if (size == 0) {
    self->failed = true;
    GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("No module data: the stream is empty."), (nullptr));
    return false;
  }
  int error = KWPLAY_ERROR_MEMORY;
  kwplay_song* song = kwplay_open_memory(image, size, &error);
  if (!song) {
    ReportOpenError(self, error, size);
    return false;
  }
  AddSrcPad(self);
  const bool stageOn = StageOn(self);
  if (!Negotiate(self, stageOn)) {
    kwplay_close(song);
    self->failed = true;
    if (stageOn)
      GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Downstream takes neither S16LE nor F32LE stereo at 8000 to 192000 Hz."),
                        ("the stereo-separation, gain or crossfeed property needs one of them"));
    else
      GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Downstream takes neither S8 stereo at 44100 Hz nor S16LE or F32LE stereo at 8000 to 192000 Hz."),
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
  // ReplayGain 2.0's track gain and peak, for rgvolume (its reference level,
  // 89 dB, is the -18 LUFS the gain aims at).
  kwplay_loudness loudness;
  if (kwplay_get_loudness(song, &loudness) == KWPLAY_OK)
    gst_tag_list_add(tags, GST_TAG_MERGE_REPLACE, GST_TAG_TRACK_GAIN, loudness.track_gain_db, GST_TAG_TRACK_PEAK,
                     loudness.sample_peak, nullptr);
  gst_pad_push_event(self->srcpad, gst_event_new_tag(tags));
  gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
  return true;
}

// How many bytes of an image decide what to do next: 0 when the song can open
// with `*take` bytes (the module's whole extent, or all there is once it
// reaches no further), else the larger count to wait for.
size_t NextWanted(const guint8* data, size_t available, size_t* take) {
  ModuleExtent extent = MeasureModuleExtent(data, available);
  *take = available;
  if (available < 32 || !extent.isModule) return available < 32 ? 32 : 0;
  if (!extent.exact) return extent.playable;  // beyond the step list's end
  if (available < extent.expected) return extent.expected;
  *take = extent.expected;  // what follows the sample data is no part of the song
  return 0;
}

// Pull mode: pulls the head, the step list, then the whole module (each read
// from the start, at most four) and opens the song. False after an error was
// posted or when flushing.
bool PullSong(GstKwplayDec* self) {
  // Reads stop at the file's end when upstream knows it, and one byte past the
  // largest module: a head may call for far more than the file holds.
  const size_t limit = size_t{KWPLAY_MAX_MODULE_BYTES} + 1;
  gint64 fileSize = -1;
  gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &fileSize);
  size_t end = fileSize >= 0 && static_cast<guint64>(fileSize) < limit ? static_cast<size_t>(fileSize) : limit;
  size_t want = std::min<size_t>(32, end);
  for (;;) {
    GstBuffer* buffer = nullptr;
    GstFlowReturn flow =
        want == 0 ? GST_FLOW_EOS : gst_pad_pull_range(self->sinkpad, 0, static_cast<guint>(want), &buffer);
    if (flow == GST_FLOW_EOS) return OpenSong(self, nullptr, 0);
    if (flow != GST_FLOW_OK) {
      if (flow != GST_FLOW_FLUSHING) {
        self->failed = true;
        GST_ELEMENT_FLOW_ERROR(self, flow);
      }
      return false;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      gst_buffer_unref(buffer);
      ReportOpenError(self, KWPLAY_ERROR_MEMORY, want);
      return false;
    }
    size_t take = 0;
    size_t next = NextWanted(map.data, map.size, &take);
    // At the file's end (a short read, or all upstream has) the library tells
    // whether what there is plays, or what is wrong with it.
    const bool atEnd = map.size < want || map.size >= end;
    const bool tooLarge = map.size >= limit;
    bool opened = false, done = next == 0 || atEnd;
    if (tooLarge) ReportOpenError(self, KWPLAY_ERROR_TOO_LARGE, map.size);
    else if (done) opened = OpenSong(self, map.data, take);
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    if (done || tooLarge) return opened;
    want = std::min(next, end);
  }
}

void PullLoop(GstPad* pad) {
  auto* self = GST_KWPLAY_DEC(GST_PAD_PARENT(pad));
  if (!self->song && (self->failed || !PullSong(self))) {
    gst_pad_pause_task(pad);
    if (self->failed && self->srcpad) gst_pad_push_event(self->srcpad, gst_event_new_eos());
    return;
  }
  PushStream(self);
}

// Push mode: opens the song from the adapter's first `take` bytes and starts the stream.
GstFlowReturn OpenFromAdapter(GstKwplayDec* self, size_t take) {
  size_t available = gst_adapter_available(self->adapter);
  const guint8* data = available ? static_cast<const guint8*>(gst_adapter_map(self->adapter, available)) : nullptr;
  bool opened = OpenSong(self, data, data ? take : 0);
  if (data) gst_adapter_unmap(self->adapter);
  gst_adapter_clear(self->adapter);
  if (!opened) return GST_FLOW_ERROR;
  return gst_pad_start_task(self->srcpad, reinterpret_cast<GstTaskFunction>(SrcLoop), self->srcpad, nullptr)
             ? GST_FLOW_OK
             : GST_FLOW_ERROR;
}

GstFlowReturn SinkChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
  auto* self = GST_KWPLAY_DEC(parent);
  if (self->failed || self->song) {
    // Past the module's end nothing is read.
    gst_buffer_unref(buffer);
    return self->failed ? GST_FLOW_ERROR : GST_FLOW_OK;
  }
  gst_adapter_push(self->adapter, buffer);
  size_t available = gst_adapter_available(self->adapter);
  if (available < self->wanted) return GST_FLOW_OK;
  if (available > KWPLAY_MAX_MODULE_BYTES) {
    ReportOpenError(self, KWPLAY_ERROR_TOO_LARGE, available);
    return GST_FLOW_ERROR;
  }
  size_t take = 0;
  const auto* data = static_cast<const guint8*>(gst_adapter_map(self->adapter, available));
  size_t next = data ? NextWanted(data, available, &take) : available + 1;
  if (data) gst_adapter_unmap(self->adapter);
  if (next != 0) {
    self->wanted = next;
    return GST_FLOW_OK;
  }
  return OpenFromAdapter(self, take);
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  auto* self = GST_KWPLAY_DEC(parent);
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_EOS:
      // Upstream ended before the module's extent was there: the library
      // tells whether it plays (cut in its sound data) or what is wrong. Our
      // own EOS comes at the song's end.
      gst_event_unref(event);
      if (self->song || self->failed) return TRUE;
      return OpenFromAdapter(self, gst_adapter_available(self->adapter)) == GST_FLOW_OK;
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:  // upstream's caps and byte segment say nothing downstream needs
      gst_event_unref(event);
      return TRUE;
    case GST_EVENT_STREAM_START:  // kept on the sink pad; the src pad makes its own
      gst_event_unref(event);
      return TRUE;
    case GST_EVENT_FLUSH_STOP:
      if (!self->song) {
        gst_adapter_clear(self->adapter);
        self->wanted = 32;
      }
      return gst_pad_event_default(pad, parent, event);
    default:
      if (!self->srcpad) {  // nothing downstream to tell yet
        gst_event_unref(event);
        return TRUE;
      }
      return gst_pad_event_default(pad, parent, event);
  }
}

gboolean SinkActivate(GstPad* pad, GstObject*) {
  GstQuery* query = gst_query_new_scheduling();
  bool pull = gst_pad_peer_query(pad, query) &&
              gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
  gst_query_unref(query);
  return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

gboolean SinkActivateMode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
  auto* self = GST_KWPLAY_DEC(parent);
  if (mode == GST_PAD_MODE_PUSH) {
    if (active) self->pulling = false;
    return TRUE;
  }
  if (mode != GST_PAD_MODE_PULL) return FALSE;
  if (!active) return gst_pad_stop_task(pad);
  self->pulling = true;
  return gst_pad_start_task(pad, reinterpret_cast<GstTaskFunction>(PullLoop), pad, nullptr);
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
  GstPad* taskPad = TaskPad(self);
  const bool flush = flags & GST_SEEK_FLAG_FLUSH;
  const guint32 seqnum = gst_event_get_seqnum(event);
  if (flush) {
    GstEvent* flushStart = gst_event_new_flush_start();
    gst_event_set_seqnum(flushStart, seqnum);
    gst_pad_push_event(self->srcpad, flushStart);
  }
  gst_pad_pause_task(taskPad);
  GST_PAD_STREAM_LOCK(taskPad);
  if (flush) {
    GstEvent* flushStop = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(flushStop, seqnum);
    gst_pad_push_event(self->srcpad, flushStop);
  }
  gboolean update;
  self->segment.duration = Duration(self);
  gst_segment_do_seek(&self->segment, rate, format, flags, startType, start, stopType, stop, &update);
  // The library rounds time to the nearest frame the same way; past the end it stops there.
  ApplyRate(self);
  gint64 frame = TimeToFrames(self, self->segment.start);
  kwplay_set_passes(self->song, self->passes.load());
  kwplay_seek_frame(self->song, std::min<gint64>(frame, KWPLAY_MAX_SEEK_FRAMES));
  frame = kwplay_get_position_frames(self->song);
  self->position.store(frame);
  self->segment.start = self->segment.time = self->segment.position = FramesToTime(self, frame);
  self->needSegment = true;
  self->seekSeqnum = seqnum;
  if (flags & GST_SEEK_FLAG_SEGMENT) {
    GstMessage* message = gst_message_new_segment_start(GST_OBJECT(self), GST_FORMAT_TIME,
                                                        static_cast<gint64>(self->segment.start));
    gst_message_set_seqnum(message, seqnum);
    gst_element_post_message(GST_ELEMENT(self), message);
  }
  GstTaskFunction loop = reinterpret_cast<GstTaskFunction>(self->pulling ? PullLoop : SrcLoop);
  gst_pad_start_task(taskPad, loop, taskPad, nullptr);
  GST_PAD_STREAM_UNLOCK(taskPad);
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
      gst_query_set_position(query, GST_FORMAT_TIME, static_cast<gint64>(FramesToTime(self, self->position.load())));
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
  self->wanted = 32;
  self->failed = false;
  self->lengthFrames.store(0);
  self->position.store(0);
  self->seekSeqnum = GST_SEQNUM_INVALID;
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
  auto* self = GST_KWPLAY_DEC(element);
  GstStateChangeReturn result = GST_ELEMENT_CLASS(gst_kwplay_dec_parent_class)->change_state(element, transition);
  // The pads are inactive (the task joined) by the time PAUSED turns READY.
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
    CloseSong(self);
    if (self->srcpad) gst_element_remove_pad(element, self->srcpad);
    self->srcpad = nullptr;
  }
  return result;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
  auto* self = GST_KWPLAY_DEC(object);
  switch (id) {
    case PROP_LOOPS:
      self->passes.store(g_value_get_int(value));
      gst_element_post_message(GST_ELEMENT(self), gst_message_new_duration_changed(GST_OBJECT(self)));
      break;
    case PROP_STEREO_SEPARATION: self->separation.store(g_value_get_double(value)); break;
    case PROP_GAIN: self->gainDb.store(g_value_get_double(value)); break;
    case PROP_CROSSFEED: self->crossfeed.store(g_value_get_enum(value)); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
  auto* self = GST_KWPLAY_DEC(object);
  switch (id) {
    case PROP_LOOPS: g_value_set_int(value, self->passes.load()); break;
    case PROP_STEREO_SEPARATION: g_value_set_double(value, self->separation.load()); break;
    case PROP_GAIN: g_value_set_double(value, self->gainDb.load()); break;
    case PROP_CROSSFEED: g_value_set_enum(value, self->crossfeed.load()); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
}

void Finalize(GObject* object) {
  auto* self = GST_KWPLAY_DEC(object);
  kwplay_close(self->song);
  g_object_unref(self->adapter);
  self->passes.~atomic();
  self->position.~atomic();
  self->lengthFrames.~atomic();
  self->rate.~atomic();
  self->separation.~atomic();
  self->gainDb.~atomic();
  self->crossfeed.~atomic();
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
  // Each may change while the song plays; the change glides in over one tick.
  const auto live = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
  g_object_class_install_property(
      objectClass, PROP_STEREO_SEPARATION,
      g_param_spec_double("stereo-separation", "Stereo separation",
                          "Stereo width in percent: 0 is mono, 100 the song's own hard panning, 200 twice as wide",
                          0.0, 200.0, 100.0, live));
  g_object_class_install_property(objectClass, PROP_GAIN,
                                  g_param_spec_double("gain", "Gain", "Gain in dB", -60.0, 12.0, 0.0, live));
  g_object_class_install_property(
      objectClass, PROP_CROSSFEED,
      g_param_spec_enum("crossfeed", "Crossfeed", "Headphone crossfeed (libbs2b's levels)", CrossfeedType(),
                        KWPLAY_CROSSFEED_OFF, live));
  elementClass->change_state = ChangeState;
  gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
  gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
  // A demuxer to decodebin3's parse stage (as wavparse is): it takes the file
  // there, in pull mode, and hands out raw audio, so playbin3 sees the stream
  // end when the song ends rather than when the file has been read.
  gst_element_class_set_static_metadata(elementClass, "kwplay module decoder", "Codec/Demuxer/Audio",
                                        "Plays four-voice kwplay tracker modules as raw audio",
                                        "kwplay developers");
  GST_DEBUG_CATEGORY_INIT(kwplay_dec_debug, "kwplaydec", 0, "kwplay module decoder");
}

static void gst_kwplay_dec_init(GstKwplayDec* self) {
  // GObject zeroes the instance; the atomics are constructed in place.
  new (&self->passes) std::atomic<int>(1);
  new (&self->position) std::atomic<gint64>(0);
  new (&self->lengthFrames) std::atomic<gint64>(0);
  new (&self->rate) std::atomic<int>(KWPLAY_SAMPLE_RATE);
  new (&self->separation) std::atomic<double>(100.0);
  new (&self->gainDb) std::atomic<double>(0.0);
  new (&self->crossfeed) std::atomic<int>(KWPLAY_CROSSFEED_OFF);
  self->adapter = gst_adapter_new();
  self->wanted = 32;
  self->bytesPerFrame = 2;
  self->seekSeqnum = GST_SEQNUM_INVALID;
  gst_segment_init(&self->segment, GST_FORMAT_TIME);
  self->sinkpad = gst_pad_new_from_static_template(&sinkTemplate, "sink");
  gst_pad_set_activate_function(self->sinkpad, SinkActivate);
  gst_pad_set_activatemode_function(self->sinkpad, SinkActivateMode);
  gst_pad_set_chain_function(self->sinkpad, SinkChain);
  gst_pad_set_event_function(self->sinkpad, SinkEvent);
  gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
}

gboolean gst_kwplay_dec_register(GstPlugin* plugin) {
  // Above MARGINAL, so decodebin and playbin pick it for the typefinder's caps.
  return gst_element_register(plugin, "kwplaydec", GST_RANK_PRIMARY, GST_TYPE_KWPLAY_DEC);
}
