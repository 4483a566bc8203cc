// SPDX-License-Identifier: MIT
// The kwplaydec element and the typefinder loaded as a plugin from the build
// (GST_PLUGIN_PATH, a private registry): its bytes are the library's, playbin
// plays a module to the end with its duration and title, a flushing seek lands
// where the library says, and bad files end in an error on the bus.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kwplay/kwplay.h"
#include "temp_folder.h"

namespace {

constexpr GstClockTime kTimeout = 20 * GST_SECOND;

std::string Demo(const char* name) { return std::string(KW_MODULES_DIR) + "/" + name; }

// The library's bytes for a whole song: S8, or S16 in this machine's (little) endianness.
std::vector<unsigned char> LibraryBytes(const std::string& path, bool wide, int passes = 1, double from = 0.0) {
  kwplay_song* song = kwplay_open_file(path.c_str(), nullptr);
  EXPECT_NE(song, nullptr);
  if (!song) return {};
  kwplay_set_passes(song, passes);
  kwplay_seek_seconds(song, from);
  std::vector<unsigned char> all;
  std::vector<int16_t> part(2 * 4096);
  for (;;) {
    int64_t got = wide ? kwplay_render_s16(song, part.data(), 4096)
                       : kwplay_render_s8(song, reinterpret_cast<int8_t*>(part.data()), 4096);
    if (got <= 0) break;
    auto* bytes = reinterpret_cast<unsigned char*>(part.data());
    all.insert(all.end(), bytes, bytes + got * (wide ? 4 : 2));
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
  struct Case {
    const char* what;
    std::string pipeline;
    std::vector<unsigned char> expected;
  } cases[] = {
      {"S8 by default", "filesrc location=" + song + " ! kwplaydec ! filesink location=" + out,
       LibraryBytes(song, false)},
      {"S16LE when asked", "filesrc location=" + song + " ! kwplaydec ! audio/x-raw,format=S16LE ! filesink location=" + out,
       LibraryBytes(song, true)},
      {"two passes", "filesrc location=" + song + " ! kwplaydec loops=2 ! filesink location=" + out,
       LibraryBytes(song, false, 2)},
      {"decodebin and the typefinder", "filesrc location=" + noName + " ! decodebin ! filesink location=" + out,
       LibraryBytes(noName, false)},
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
  std::vector<unsigned char> expected = LibraryBytes(song, false, 1, kAt);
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
