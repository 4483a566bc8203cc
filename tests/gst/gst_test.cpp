// SPDX-License-Identifier: MIT
// The kwplaydec element and the typefinder loaded as a plugin from the build
// (GST_PLUGIN_PATH, a private registry): its bytes are the library's, playbin
// plays a module to the end with its duration and title, a flushing seek lands
// where the library says, bad files end in an error on the bus, playbin3
// plays two songs back to back, pushed input plays before upstream ends, a
// segment seek loops, the typefinder claims modules and nothing else, and
// the output stage's properties give the library's render with the same
// settings (S16LE or F32LE only) and the song's ReplayGain tags reach the bus,
// where rgvolume levels the song by them.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/base/gsttypefindhelper.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kwplay/kwplay.h"
#include "module_builder.h"
#include "temp_folder.h"

namespace {

constexpr GstClockTime kTimeout = 20 * GST_SECOND;
constexpr const char* kModuleCaps = "audio/x-kwplay-module";

std::string Demo(const char* name) { return std::string(KW_MODULES_DIR) + "/" + name; }

enum class Form { kS8, kS16, kF32 };

// The output stage's settings, as the element's properties and the library's calls take them.
struct Stage {
  double separation = 100.0;
  double gainDb = 0.0;
  int crossfeed = KWPLAY_CROSSFEED_OFF;
};

// The library's bytes for a whole song (or its first `frames`): S8, or S16 and
// float in this machine's (little) endianness, at `rate` Hz.
std::vector<unsigned char> LibraryBytes(const std::string& path, Form form, int passes = 1, double from = 0.0,
                                        int64_t frames = INT64_MAX, Stage stage = {}, int rate = KWPLAY_SAMPLE_RATE) {
  kwplay_song* song = kwplay_open_file(path.c_str(), nullptr);
  EXPECT_NE(song, nullptr);
  if (!song) return {};
  EXPECT_EQ(kwplay_set_output_rate(song, rate), KWPLAY_OK);
  EXPECT_EQ(kwplay_set_stereo_separation(song, stage.separation), KWPLAY_OK);
  EXPECT_EQ(kwplay_set_gain(song, stage.gainDb), KWPLAY_OK);
  EXPECT_EQ(kwplay_set_crossfeed(song, stage.crossfeed), KWPLAY_OK);
  kwplay_set_passes(song, passes);
  kwplay_seek_seconds(song, from);
  const int frameBytes = form == Form::kS8 ? 2 : form == Form::kS16 ? 4 : 8;
  std::vector<unsigned char> all;
  std::vector<float> part(2 * 4096);
  for (int64_t done = 0; done < frames;) {
    int64_t want = std::min<int64_t>(4096, frames - done), got = 0;
    if (form == Form::kS8) got = kwplay_render_s8(song, reinterpret_cast<int8_t*>(part.data()), want);
    if (form == Form::kS16) got = kwplay_render_s16(song, reinterpret_cast<int16_t*>(part.data()), want);
    if (form == Form::kF32) got = kwplay_render_f32(song, part.data(), want);
    if (got <= 0) break;
    auto* bytes = reinterpret_cast<unsigned char*>(part.data());
    all.insert(all.end(), bytes, bytes + got * frameBytes);
    done += got;
  }
  kwplay_close(song);
  return all;
}

int64_t LengthFrames(const std::string& path) {
  kwplay_song* song = kwplay_open_file(path.c_str(), nullptr);
  int64_t frames = kwplay_get_length_frames(song);
  kwplay_close(song);
  return frames;
}

// Waits for EOS or an error, keeping every message it passes (popping by type
// would drop the others).
struct BusResult {
  bool eos = false;
  std::string error;      // the first error's text
  std::string errorFrom;  // the element that posted it
  std::string title;
  double trackGain = NAN, trackPeak = NAN;  // the ReplayGain tags, when posted
};

BusResult WaitForEnd(GstElement* pipeline) {
  BusResult result;
  GstBus* bus = gst_element_get_bus(pipeline);
  for (;;) {
    GstMessage* message = gst_bus_timed_pop(bus, kTimeout);
    if (!message) {
      result.error = "timed out";
      break;
    }
    bool done = false;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
      result.eos = done = true;
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      result.error = error ? error->message : "?";
      result.errorFrom = GST_OBJECT_NAME(GST_MESSAGE_SRC(message));
      g_clear_error(&error);
      done = true;
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_TAG) {
      GstTagList* tags = nullptr;
      gst_message_parse_tag(message, &tags);
      gchar* title = nullptr;
      if (gst_tag_list_get_string(tags, GST_TAG_TITLE, &title)) result.title = title;
      g_free(title);
      gst_tag_list_get_double(tags, GST_TAG_TRACK_GAIN, &result.trackGain);
      gst_tag_list_get_double(tags, GST_TAG_TRACK_PEAK, &result.trackPeak);
      gst_tag_list_unref(tags);
    }
    gst_message_unref(message);
    if (done) break;
  }
  gst_object_unref(bus);
  return result;
}

// Runs a pipeline to its end and stops it.
BusResult RunPipeline(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  g_clear_error(&error);
  if (!pipeline) return {};
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  BusResult result = WaitForEnd(pipeline);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return result;
}

using GstElementTest = kwtest::ScratchFolder;

// filesrc ! kwplaydec ! filesink, with each format, passes, and through
// decodebin on a file whose name says nothing (the typefinder's work).
TEST_F(GstElementTest, FileSinkGetsTheLibrarysBytes) {
  std::string song = Demo("pixel_garden.kwm"), out = (dir / "out.raw").string();
  std::string noName = WriteFile("song.bin", kwtest::ReadFileBytes(Demo("harbor_lights.kwm")));
  std::vector<unsigned char> trailed = kwtest::ReadFileBytes(song);
  trailed.insert(trailed.end(), 70000, 0xA5);  // more than the module's extent asks for, left unread
  std::string withJunk = WriteFile("junk.kwm", trailed);
  struct Case {
    const char* what;
    std::string pipeline;
    std::vector<unsigned char> expected;
  } cases[] = {
      {"S8 by default", "filesrc location=" + song + " ! kwplaydec ! filesink location=" + out,
       LibraryBytes(song, Form::kS8)},
      {"S16LE when asked", "filesrc location=" + song + " ! kwplaydec ! audio/x-raw,format=S16LE ! filesink location=" + out,
       LibraryBytes(song, Form::kS16)},
      {"F32LE when asked, the library's float form",
       "filesrc location=" + song + " ! kwplaydec ! audio/x-raw,format=F32LE ! filesink location=" + out,
       LibraryBytes(song, Form::kF32)},
      {"pushed through a queue (no pull mode)",
       "filesrc location=" + song + " ! queue ! kwplaydec ! filesink location=" + out, LibraryBytes(song, Form::kS8)},
      {"two passes", "filesrc location=" + song + " ! kwplaydec loops=2 ! filesink location=" + out,
       LibraryBytes(song, Form::kS8, 2)},
      {"bytes after the module", "filesrc location=" + withJunk + " ! kwplaydec ! filesink location=" + out,
       LibraryBytes(song, Form::kS8)},
      {"decodebin and the typefinder", "filesrc location=" + noName + " ! decodebin ! filesink location=" + out,
       LibraryBytes(noName, Form::kS8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BusResult result = RunPipeline(c.pipeline);
    EXPECT_TRUE(result.eos) << result.error;
    std::vector<unsigned char> got = kwtest::ReadFileBytes(out);
    ASSERT_EQ(got.size(), c.expected.size());
    EXPECT_TRUE(got == c.expected);
  }
}

// The width, gain and crossfeed properties give the library's s16 or float
// render with the same settings; with the stage on, S16LE is what downstream
// gets unless it asks for F32LE. Set to their defaults, the stream stays S8.
TEST_F(GstElementTest, StagePropertiesGiveTheLibrarysRender) {
  std::string song = Demo("pixel_garden.kwm"), out = (dir / "out.raw").string();
  const std::string tail = " ! filesink location=" + out;
  struct Case {
    const char* what;
    std::string properties, caps;
    Form form;
    Stage stage;
    bool pushed = false;  // through a queue, so the element works in push mode
  } cases[] = {
      {"defaults written out", "stereo-separation=100 gain=0 crossfeed=off", "", Form::kS8, {}},
      {"half width, S16LE unasked", "stereo-separation=50", "", Form::kS16, {50.0, 0.0, KWPLAY_CROSSFEED_OFF}},
      {"gain alone", "gain=-6.5", "", Form::kS16, {100.0, -6.5, KWPLAY_CROSSFEED_OFF}},
      {"mono in float", "stereo-separation=0", " ! audio/x-raw,format=F32LE", Form::kF32,
       {0.0, 0.0, KWPLAY_CROSSFEED_OFF}},
      {"wide and loud, clamped in S16LE", "stereo-separation=200 gain=12", "", Form::kS16,
       {200.0, 12.0, KWPLAY_CROSSFEED_OFF}},
      {"crossfeed alone", "crossfeed=cmoy", " ! audio/x-raw,format=S16LE", Form::kS16,
       {100.0, 0.0, KWPLAY_CROSSFEED_CMOY}},
      {"everything in float", "stereo-separation=130 gain=-3 crossfeed=jmeier", " ! audio/x-raw,format=F32LE",
       Form::kF32, {130.0, -3.0, KWPLAY_CROSSFEED_JMEIER}},
      {"default crossfeed, pushed", "crossfeed=default", "", Form::kS16, {100.0, 0.0, KWPLAY_CROSSFEED_DEFAULT}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string head = "filesrc location=" + song + (c.pushed ? " ! queue" : "") + " ! kwplaydec ";
    BusResult result = RunPipeline(head + c.properties + c.caps + tail);
    EXPECT_TRUE(result.eos) << result.error;
    std::vector<unsigned char> got = kwtest::ReadFileBytes(out);
    std::vector<unsigned char> expected = LibraryBytes(song, c.form, 1, 0.0, INT64_MAX, c.stage);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }
}

// S8 cannot hold the stage: a downstream that takes only S8 gets an error
// that says what the element offers then.
TEST_F(GstElementTest, StageRefusesAnS8OnlyDownstream) {
  BusResult result = RunPipeline("filesrc location=" + Demo("pixel_garden.kwm") +
                                 " ! kwplaydec gain=-3 ! audio/x-raw,format=S8 ! fakesink");
  EXPECT_FALSE(result.eos);
  EXPECT_EQ(result.errorFrom.rfind("kwplaydec", 0), 0u) << result.errorFrom << ": " << result.error;
  EXPECT_EQ(result.error, "Downstream takes neither S16LE nor F32LE stereo at 8000 to 192000 Hz.");
}

// A property changed while the song plays renegotiates from S8 to S16LE at a
// buffer's start; from there the stream is the library's with the gain set at
// that frame.
TEST_F(GstElementTest, StageTurnedOnWhilePlayingRenegotiates) {
  std::string song = Demo("harbor_lights.kwm");
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      ("filesrc location=" + song + " ! kwplaydec name=dec ! appsink name=sink sync=false max-buffers=4").c_str(),
      &error);
  ASSERT_EQ(error, nullptr) << error->message;
  GstElement* dec = gst_bin_get_by_name(GST_BIN(pipeline), "dec");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  std::vector<unsigned char> before, after;
  gint64 switchFrame = -1;
  bool set = false;
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kTimeout)) {
    const gchar* format = gst_structure_get_string(gst_caps_get_structure(gst_sample_get_caps(sample), 0), "format");
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const bool wide = g_strcmp0(format, "S16LE") == 0;
    if (wide && switchFrame < 0) switchFrame = static_cast<gint64>(GST_BUFFER_OFFSET(buffer));
    EXPECT_TRUE(wide || switchFrame < 0) << "S8 after the stage came on";
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    (wide ? after : before).insert((wide ? after : before).end(), map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    gst_sample_unref(sample);
    if (!set) g_object_set(dec, "gain", -9.0, nullptr);
    set = true;
  }
  EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(dec);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  ASSERT_GT(switchFrame, 0);
  EXPECT_EQ(static_cast<gint64>(before.size()), switchFrame * 2);

  kwplay_song* reference = kwplay_open_file(song.c_str(), nullptr);
  std::vector<int8_t> s8(static_cast<size_t>(switchFrame) * 2);
  ASSERT_EQ(kwplay_render_s8(reference, s8.data(), switchFrame), switchFrame);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), reinterpret_cast<unsigned char*>(s8.data())));
  ASSERT_EQ(kwplay_set_gain(reference, -9.0), KWPLAY_OK);
  const int64_t rest = kwplay_get_length_frames(reference) - switchFrame;
  std::vector<int16_t> s16(static_cast<size_t>(rest) * 2);
  ASSERT_EQ(kwplay_render_s16(reference, s16.data(), rest), rest);
  kwplay_close(reference);
  ASSERT_EQ(after.size(), s16.size() * 2);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), reinterpret_cast<unsigned char*>(s16.data())));
}

// A downstream that asks for another rate gets the library's render at that
// rate; one that takes any gets the stream's own 44100 Hz.
TEST_F(GstElementTest, CapsChooseTheOutputRate) {
  const std::string song = Demo("pixel_garden.kwm"), out = (dir / "out.raw").string();
  struct Case {
    const char* caps;
    int rate;
    Form form;
  } cases[] = {{"audio/x-raw,rate=48000", 48000, Form::kS16},
               {"audio/x-raw,rate=22050,format=F32LE", 22050, Form::kF32},
               {"audio/x-raw,format=S16LE", KWPLAY_SAMPLE_RATE, Form::kS16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caps);
    BusResult result = RunPipeline("filesrc location=" + song + " ! kwplaydec ! " + c.caps + " ! filesink location=" + out);
    EXPECT_TRUE(result.eos) << result.error;
    const std::vector<unsigned char> expected = LibraryBytes(song, c.form, 1, 0.0, INT64_MAX, {}, c.rate);
    const std::vector<unsigned char> got = kwtest::ReadFileBytes(out);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }
}

// The song's ReplayGain 2.0 track gain and peak go out as tags, whatever the
// properties, so rgvolume can level it.
TEST_F(GstElementTest, ReplayGainTagsReachTheBus) {
  for (const char* name : {"neon_drift.kwm", "pixel_garden.kwm"}) {
    SCOPED_TRACE(name);
    std::string song = Demo(name);
    kwplay_song* reference = kwplay_open_file(song.c_str(), nullptr);
    kwplay_loudness loudness{};
    ASSERT_EQ(kwplay_get_loudness(reference, &loudness), KWPLAY_OK);
    kwplay_close(reference);
    for (const char* properties : {"", "gain=-6"}) {
      BusResult result =
          RunPipeline("filesrc location=" + song + " ! kwplaydec " + properties + " ! fakesink");
      EXPECT_TRUE(result.eos) << result.error;
      EXPECT_DOUBLE_EQ(result.trackGain, loudness.track_gain_db);
      EXPECT_DOUBLE_EQ(result.trackPeak, loudness.sample_peak);
    }
  }
}

// rgvolume levels the song by those tags: its output's level is the plain
// output's plus the track gain (its fallback set to 0 dB, so a tag that came
// late or never would show).
TEST_F(GstElementTest, RgvolumeAppliesTheTrackGain) {
  const std::string song = Demo("neon_drift.kwm"), out = (dir / "out.raw").string();
  kwplay_song* reference = kwplay_open_file(song.c_str(), nullptr);
  kwplay_loudness loudness{};
  ASSERT_EQ(kwplay_get_loudness(reference, &loudness), KWPLAY_OK);
  kwplay_close(reference);
  ASSERT_GT(std::fabs(loudness.track_gain_db), 1.0) << "a song the gain audibly changes";
  auto energy = [&](const char* between) {
    BusResult result = RunPipeline("filesrc location=" + song + " ! kwplaydec ! audioconvert" + between +
                                   " ! audio/x-raw,format=F32LE ! filesink location=" + out);
    EXPECT_TRUE(result.eos) << result.error;
    const std::vector<unsigned char> bytes = kwtest::ReadFileBytes(out);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    double sum = 0.0;
    for (float x : samples) sum += double(x) * x;
    return std::make_pair(sum, samples.size());
  };
  const auto [plain, plainSamples] = energy("");
  const auto [levelled, levelledSamples] =
      energy(" ! rgvolume album-mode=false pre-amp=0 headroom=0 fallback-gain=0 ! audioconvert");
  EXPECT_EQ(levelledSamples, plainSamples);
  ASSERT_GT(plain, 0.0);
  EXPECT_NEAR(10.0 * std::log10(levelled / plain), loudness.track_gain_db, 0.01);
}

TEST_F(GstElementTest, PlaybinPlaysToTheEndWithDurationAndTitle) {
  std::string song = Demo("neon_drift.kwm");
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  ASSERT_NE(playbin, nullptr);
  gchar* uri = gst_filename_to_uri(song.c_str(), nullptr);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  g_object_set(playbin, "uri", uri, "audio-sink", sink, nullptr);
  g_free(uri);
  ASSERT_EQ(gst_element_set_state(playbin, GST_STATE_PAUSED), GST_STATE_CHANGE_ASYNC);
  ASSERT_EQ(gst_element_get_state(playbin, nullptr, nullptr, kTimeout), GST_STATE_CHANGE_SUCCESS);
  gint64 duration = -1;
  ASSERT_TRUE(gst_element_query_duration(playbin, GST_FORMAT_TIME, &duration));
  EXPECT_EQ(duration, static_cast<gint64>(gst_util_uint64_scale(LengthFrames(song), GST_SECOND, 44100)));
  gst_element_set_state(playbin, GST_STATE_PLAYING);
  BusResult result = WaitForEnd(playbin);
  EXPECT_TRUE(result.eos) << result.error;
  EXPECT_EQ(result.title, "Neon Drift");
  gint64 position = -1;
  EXPECT_TRUE(gst_element_query_position(playbin, GST_FORMAT_TIME, &position));
  EXPECT_EQ(position, duration) << "the last buffer ends the song";
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(playbin);
}

// playbin's flushing seek: the first buffer after it starts at the frame the
// library's seek goes to, and the bytes to the end are the library's.
TEST_F(GstElementTest, FlushingSeekLandsWhereTheLibrarySays) {
  std::string song = Demo("harbor_lights.kwm");
  constexpr double kAt = 12.3456;
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  ASSERT_TRUE(playbin && sink);
  GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S8,rate=44100,channels=2,layout=interleaved");
  g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
  gst_caps_unref(caps);
  gchar* uri = gst_filename_to_uri(song.c_str(), nullptr);
  g_object_set(playbin, "uri", uri, "audio-sink", sink, nullptr);
  g_free(uri);
  gst_element_set_state(playbin, GST_STATE_PAUSED);
  ASSERT_EQ(gst_element_get_state(playbin, nullptr, nullptr, kTimeout), GST_STATE_CHANGE_SUCCESS);
  ASSERT_TRUE(gst_element_seek_simple(playbin, GST_FORMAT_TIME,
                                      static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                      static_cast<gint64>(kAt * GST_SECOND)));
  ASSERT_EQ(gst_element_get_state(playbin, nullptr, nullptr, kTimeout), GST_STATE_CHANGE_SUCCESS);
  gst_element_set_state(playbin, GST_STATE_PLAYING);

  kwplay_song* reference = kwplay_open_file(song.c_str(), nullptr);
  ASSERT_EQ(kwplay_seek_seconds(reference, kAt), KWPLAY_OK);
  const int64_t frame = kwplay_get_position_frames(reference);
  kwplay_close(reference);

  std::vector<unsigned char> got;
  bool first = true;
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kTimeout)) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (first) {
      EXPECT_EQ(GST_BUFFER_OFFSET(buffer), static_cast<guint64>(frame));
      EXPECT_EQ(GST_BUFFER_PTS(buffer), gst_util_uint64_scale(frame, GST_SECOND, 44100));
      first = false;
    }
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    got.insert(got.end(), map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    gst_sample_unref(sample);
  }
  EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
  std::vector<unsigned char> expected = LibraryBytes(song, Form::kS8, 1, kAt);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(playbin);
}

// Each bad file ends in an error message from the element (or, through
// playbin, from whatever refuses it first), never a crash or a hang.
TEST_F(GstElementTest, BadFilesEndInAnErrorOnTheBus) {
  auto good = kwtest::ReadFileBytes(Demo("pixel_garden.kwm"));
  std::vector<unsigned char> garbage(5000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<unsigned char>(i * 7 + 3);
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"empty", {}},
      {"garbage", garbage},
      {"the head only", {good.begin(), good.begin() + 300}},
      {"cut after the head", {good.begin(), good.begin() + 600}},
      {"cut in the step list", {good.begin(), good.begin() + 514}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = WriteFile("bad.kwm", c.bytes);
    BusResult direct = RunPipeline("filesrc location=" + path + " ! kwplaydec ! fakesink");
    EXPECT_FALSE(direct.eos);
    EXPECT_EQ(direct.errorFrom.rfind("kwplaydec", 0), 0u) << direct.errorFrom << ": " << direct.error;
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    BusResult played = RunPipeline(std::string("playbin audio-sink=fakesink uri=") + uri);
    g_free(uri);
    EXPECT_FALSE(played.eos);
    EXPECT_FALSE(played.error.empty());
  }
}

// Pulls every sample an appsink gets until EOS or a timeout, as one byte string.
std::vector<unsigned char> PullAll(GstElement* sink) {
  std::vector<unsigned char> got;
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kTimeout)) {
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      got.insert(got.end(), map.data, map.data + map.size);
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  return got;
}

GstElement* S8AppSink() {
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S8,rate=44100,channels=2,layout=interleaved");
  g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
  gst_caps_unref(caps);
  return sink;
}

// playbin3 gapless: the next song is set at about-to-finish, which comes when
// kwplaydec has pushed (nearly) all of the first song, not when the file was
// read; the sink gets both songs, byte for byte.
struct Gapless {
  std::string next;
  GstElement* sink = nullptr;
  std::atomic<int> calls{0};
  std::atomic<gint64> positionAtCall{-1};
};

void OnAboutToFinish(GstElement* playbin, gpointer data) {
  auto* gapless = static_cast<Gapless*>(data);
  if (gapless->calls++ > 0) return;
  // Where the first song's stream has reached: the decoder's last pushed buffer.
  gint64 position = -1;
  GstIterator* children = gst_bin_iterate_recurse(GST_BIN(playbin));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && g_str_equal(gst_plugin_feature_get_name(factory), "kwplaydec"))
      gst_element_query_position(element, GST_FORMAT_TIME, &position);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(children);
  gapless->positionAtCall = position;
  gchar* uri = gst_filename_to_uri(gapless->next.c_str(), nullptr);
  g_object_set(playbin, "uri", uri, nullptr);
  g_free(uri);
}

TEST_F(GstElementTest, Playbin3GaplessPlaysBothSongs) {
  std::string first = Demo("neon_drift.kwm"), second = Demo("pixel_garden.kwm");
  GstElement* playbin = gst_element_factory_make("playbin3", nullptr);
  ASSERT_NE(playbin, nullptr);
  Gapless gapless;
  gapless.next = second;
  gapless.sink = S8AppSink();
  gchar* uri = gst_filename_to_uri(first.c_str(), nullptr);
  g_object_set(playbin, "uri", uri, "audio-sink", gapless.sink, nullptr);
  g_free(uri);
  g_signal_connect(playbin, "about-to-finish", G_CALLBACK(OnAboutToFinish), &gapless);
  gst_element_set_state(playbin, GST_STATE_PLAYING);
  // The sink joins the pipeline once the stream is known; before that it cannot be pulled.
  ASSERT_NE(gst_element_get_state(playbin, nullptr, nullptr, kTimeout), GST_STATE_CHANGE_FAILURE);
  std::vector<unsigned char> got = PullAll(gapless.sink);
  EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(gapless.sink)));
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(playbin);

  std::vector<unsigned char> expected = LibraryBytes(first, Form::kS8), tail = LibraryBytes(second, Form::kS8);
  const size_t firstBytes = expected.size();
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(gapless.calls.load(), 2) << "once for each song";
  EXPECT_EQ(got.size(), expected.size()) << "the first song alone has " << firstBytes;
  EXPECT_TRUE(got == expected);
  // All of the first song pushed but what the queues between hold.
  const gint64 length = static_cast<gint64>(gst_util_uint64_scale(LengthFrames(first), GST_SECOND, 44100));
  EXPECT_GT(gapless.positionAtCall.load(), length - static_cast<gint64>(5 * GST_SECOND)) << "of " << length;
}

// Pushed (not pulled) input: the stream and the duration come as soon as the
// module's bytes are there, with no EOS from upstream; what follows the
// module is not read.
TEST_F(GstElementTest, PushedModuleOutputsBeforeUpstreamEnds) {
  std::string song = Demo("harbor_lights.kwm");
  std::vector<unsigned char> file = kwtest::ReadFileBytes(song);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "appsrc name=in caps=audio/x-kwplay-module ! kwplaydec name=dec ! appsink name=out sync=false", &error);
  ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
  GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
  GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // In two parts, the cut inside the step list, and junk after the module.
  const size_t cut = 520;
  gst_app_src_push_buffer(GST_APP_SRC(in), gst_buffer_new_memdup(file.data(), cut));
  std::vector<unsigned char> rest(file.begin() + static_cast<long>(cut), file.end());
  rest.insert(rest.end(), 3000, 0x55);
  gst_app_src_push_buffer(GST_APP_SRC(in), gst_buffer_new_memdup(rest.data(), rest.size()));
  GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), kTimeout);
  ASSERT_NE(sample, nullptr) << "no audio before upstream's EOS";
  std::vector<unsigned char> got;
  GstMapInfo map;
  if (gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
    got.assign(map.data, map.data + map.size);
    gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
  }
  gst_sample_unref(sample);
  gint64 duration = -1;
  EXPECT_TRUE(gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration));
  EXPECT_EQ(duration, static_cast<gint64>(gst_util_uint64_scale(LengthFrames(song), GST_SECOND, 44100)));
  gst_app_src_end_of_stream(GST_APP_SRC(in));
  std::vector<unsigned char> restOfSong = PullAll(out);
  got.insert(got.end(), restOfSong.begin(), restOfSong.end());
  EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(out)));
  std::vector<unsigned char> expected = LibraryBytes(song, Form::kS8);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(in);
  gst_object_unref(out);
  gst_object_unref(pipeline);
}

// A segment seek ends in SEGMENT_DONE, not EOS, so an application loops by
// seeking again from there; each pass gives the same bytes.
TEST_F(GstElementTest, SegmentSeekLoops) {
  std::string song = Demo("pixel_garden.kwm");
  constexpr gint64 kStop = GST_SECOND;  // 44100 frames
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      ("filesrc location=" + song + " ! kwplaydec ! appsink name=out sync=false").c_str(), &error);
  ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
  GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  std::vector<unsigned char> got;
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink* sink, gpointer data) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    GstMapInfo map;
    if (sample && gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
      auto* bytes = static_cast<std::vector<unsigned char>*>(data);
      bytes->insert(bytes->end(), map.data, map.data + map.size);
      gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
    }
    if (sample) gst_sample_unref(sample);
    return GST_FLOW_OK;
  };
  gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, &got, nullptr);
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, kTimeout), GST_STATE_CHANGE_SUCCESS);
  auto seek = [&](int flags) {
    return gst_element_seek(pipeline, 1.0, GST_FORMAT_TIME, static_cast<GstSeekFlags>(flags), GST_SEEK_TYPE_SET, 0,
                            GST_SEEK_TYPE_SET, kStop);
  };
  ASSERT_TRUE(seek(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_SEGMENT));
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  int segmentsDone = 0;
  bool eos = false;
  std::string failure;
  while (!eos && failure.empty()) {
    GstMessage* message = gst_bus_timed_pop(bus, kTimeout);
    if (!message) {
      failure = "timed out";
      break;
    }
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_SEGMENT_DONE:
        // Two more passes as segments, then one that ends the stream.
        if (++segmentsDone < 3) seek(GST_SEEK_FLAG_SEGMENT);
        else seek(GST_SEEK_FLAG_NONE);
        break;
      case GST_MESSAGE_EOS: eos = true; break;
      case GST_MESSAGE_ERROR: failure = "error"; break;
      default: break;
    }
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(out);
  gst_object_unref(pipeline);
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(eos);
  EXPECT_EQ(segmentsDone, 3);
  std::vector<unsigned char> pass = LibraryBytes(song, Form::kS8, 1, 0.0, 44100), expected;
  for (int i = 0; i < 4; ++i) expected.insert(expected.end(), pass.begin(), pass.end());
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

// Hand-made heads of other formats, enough for their typefinders.
std::vector<unsigned char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

void PutLe(std::vector<unsigned char>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

std::vector<unsigned char> WavFile() {
  std::vector<unsigned char> f = Bytes("RIFF");
  PutLe(f, 36 + 4000, 4);
  for (unsigned char c : Bytes("WAVEfmt ")) f.push_back(c);
  PutLe(f, 16, 4), PutLe(f, 1, 2), PutLe(f, 2, 2), PutLe(f, 44100, 4), PutLe(f, 44100 * 4, 4), PutLe(f, 4, 2),
      PutLe(f, 16, 2);
  for (unsigned char c : Bytes("data")) f.push_back(c);
  PutLe(f, 4000, 4);
  f.resize(f.size() + 4000, 0);
  return f;
}

std::vector<unsigned char> Mp3File() {
  // MPEG-1 layer III, 128 kbit/s, 44100 Hz: 417-byte frames.
  std::vector<unsigned char> f;
  for (int frame = 0; frame < 12; ++frame) {
    const unsigned char head[4] = {0xFF, 0xFB, 0x90, 0x64};
    f.insert(f.end(), head, head + 4);
    f.resize(f.size() + 413, 0);
  }
  return f;
}

std::vector<unsigned char> OggFile() {
  std::vector<unsigned char> f = Bytes("OggS");
  f.push_back(0), f.push_back(2);  // version, first page
  f.resize(f.size() + 8 + 4 + 4 + 4, 0);
  f.push_back(1), f.push_back(30);  // one segment of 30 bytes
  for (unsigned char c : Bytes("\x01vorbis")) f.push_back(c);
  f.resize(f.size() + 23 + 2000, 0);
  return f;
}

std::vector<unsigned char> FlacFile() {
  std::vector<unsigned char> f = Bytes("fLaC");
  const unsigned char info[] = {0x80, 0, 0, 34, 0x10, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0xC4, 0x42, 0xF0};
  f.insert(f.end(), info, info + sizeof info);
  f.resize(f.size() + 34 - 14, 0);
  const unsigned char frame[] = {0xFF, 0xF8, 0x69, 0x08, 0x00, 0x00};
  f.insert(f.end(), frame, frame + sizeof frame);
  f.resize(f.size() + 2000, 0);
  return f;
}

std::vector<unsigned char> NamedModule(const std::string& name) {
  kwtest::ModuleBuilder b;
  b.Name(name).AddStep(1, 2, 1, 2).AddStep(2, 1, 2, 1);
  b.SetSampled(1, {"s", std::vector<int8_t>(200, 40), 0, 100});
  for (int row = 0; row < 16; row += 4) b.SetCell(1, row, {static_cast<uint8_t>(24 + row), 1, 0, 0});
  b.SetCell(2, 2, {30, 1, 0, 0});
  return b.Build();
}

std::string TypeOf(const std::string& path) {
  GError* error = nullptr;
  GstElement* pipeline =
      gst_parse_launch(("filesrc location=" + path + " ! typefind name=t ! fakesink").c_str(), &error);
  g_clear_error(&error);
  if (!pipeline) return "?";
  GstElement* find = gst_bin_get_by_name(GST_BIN(pipeline), "t");
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  gst_element_get_state(pipeline, nullptr, nullptr, kTimeout);
  GstCaps* caps = nullptr;
  g_object_get(find, "caps", &caps, nullptr);
  std::string type = caps ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "none";
  if (caps) gst_caps_unref(caps);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(find);
  gst_object_unref(pipeline);
  return type;
}

// The typefinder claims what the engine's head check accepts, ahead of
// typefinders that look only at leading magic bytes, and nothing else: each
// file pulled from filesrc (length known) and as bare bytes (the typefinder
// of a pushed stream), then the modules played to the library's bytes.
TEST_F(GstElementTest, TypefinderClaimsModulesAndNothingElse) {
  std::string text =
      "Meeting notes: ver 2.1 to V.3 of the tool: bring the cables; ask about the budget, the dates and the "
      "rooms. Next time: the plan for spring, the list of names, and who writes the report.\n";
  while (text.size() < 3000) text += text;
  ASSERT_EQ(text.compare(26, 3, "V.3"), 0);
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    bool module;
  } cases[] = {
      {"notes.txt", Bytes(text), false},
      {"flac.kwm", NamedModule("fLaC and friends"), true},
      {"id3.kwm", NamedModule("ID3 tag song"), true},
      {"midi.kwm", NamedModule(std::string("MThd\0\0\0\6 song", 13)), true},
      {"ogg.kwm", NamedModule("OggS in the name"), true},
      {"riff.kwm", NamedModule("RIFF raff"), true},
      {"wav.kwm", WavFile(), false},
      {"mp3.kwm", Mp3File(), false},
      {"ogg-file.kwm", OggFile(), false},
      {"flac-file.kwm", FlacFile(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = WriteFile(c.name, c.bytes);
    std::string type = TypeOf(path);
    EXPECT_EQ(type == kModuleCaps, c.module) << type;
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    GstCaps* caps = gst_type_find_helper_for_data_with_extension(nullptr, c.bytes.data(), c.bytes.size(), "kwm",
                                                                  &probability);
    std::string pushed = caps ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "none";
    if (caps) gst_caps_unref(caps);
    EXPECT_EQ(pushed == kModuleCaps, c.module) << pushed;
    if (c.module) {
      EXPECT_EQ(probability, GST_TYPE_FIND_MAXIMUM);
    }
    if (!c.module) continue;
    std::string out = (dir / "out.raw").string();
    BusResult result = RunPipeline("filesrc location=" + path + " ! decodebin ! filesink location=" + out);
    EXPECT_TRUE(result.eos) << result.error;
    EXPECT_TRUE(kwtest::ReadFileBytes(out) == LibraryBytes(path, Form::kS8));
  }
}

class GstEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { gst_init(nullptr, nullptr); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GstEnvironment);
  return RUN_ALL_TESTS();
}
