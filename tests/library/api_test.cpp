// SPDX-License-Identifier: MIT
// The C API as a program meets it: argument checks on every entry point,
// opening from memory and from files, the details kwplay --info prints, and
// the stream kwplay --render writes, in all three sample formats.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "library_fixture.h"
#include "child_process.h"
#include "temp_folder.h"

using namespace kwtest;

namespace {

// Runs a shell command and hands back what it printed. The status starts at -1, so a value never
// filled in fails the check like a non-zero exit. The check is an EXPECT because an ASSERT cannot
// return from a function with a result; the caller goes on with whatever text came back.
std::string Output(const std::string& command) {
  int status = -1;
  std::string out = ShellOutput(command, &status);
  EXPECT_EQ(status, 0) << command;
  return out;
}

// kwplay --info's text, built from the library's answers.
std::string InfoText(kwplay_song* song, const std::string& path) {
  std::string text;
  // Each added line passes through this buffer, so one longer than 255 characters is cut, its
  // newline included.
  char line[256];
  // The values go straight to snprintf as variable arguments, so the type of each must match its
  // format: %lld needs a long long, %d an int.
  auto add = [&](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    text += line;
  };
  // A tick is a fiftieth of a second, hence two hundredths. 4,530 ticks give 9,060 hundredths,
  // printed as 01:30.60: 9060 / 6000 is 1 minute, 9060 / 100 % 60 is 30 seconds, 9060 % 100 is 60.
  long long ticks = kwplay_get_length_ticks(song), centis = ticks * 2;
  add("File:          %s\n", path.c_str());
  add("Version:       %s\n", kwplay_get_format(song));
  add("Song name:     %s\n", kwplay_get_name(song));
  add("Steps:         %d\n", kwplay_get_steps(song));
  add("Patterns:      %d\n", kwplay_get_patterns(song));
  add("Synth tables:  %d\n", kwplay_get_synth_tables(song));
  // Minutes are not folded into hours, so a song of 24 hours reads 1440:00.00.
  add("Song length:   %02lld:%02lld.%02lld (%lld ticks)%s\n", centis / 6000, centis / 100 % 60, centis % 100, ticks,
      kwplay_get_length_capped(song) ? ", never repeats: capped at 24 hours" : "");
  text += "Instruments:\n";
  // Instruments count from 1, and each of the 15 slots must answer KWPLAY_OK, whatever the song
  // keeps in it.
  for (int n = 1; n <= 15; ++n) {
    kwplay_instrument in{};
    // The size must be set before the call: a record whose size is still zero is refused as a bad
    // argument.
    in.size = sizeof in;
    EXPECT_EQ(kwplay_get_instrument(song, n, &in), KWPLAY_OK);
    if (!in.synthetic) {
      char loop[32] = "none";
      // A loop length of 2 or less counts as no loop and leaves "none" in place. A start of 100
      // with a length of 400 prints as 100+400.
      if (in.loop_length > 2) std::snprintf(loop, sizeof loop, "%d+%d", in.loop_start, in.loop_length);
      // The name is both padded and cut to 24 characters, which keeps the columns after it in
      // place.
      add("  %02d: sampled    %-24.24s  length %5d  loop %-11s  volume %d\n", n, in.name, in.length, loop, in.volume);
    } else {
      std::string groups;
      // The order is that of the bits in the groups field, lowest first, so a groups value of 5,
      // bits 0 and 2, prints as "ADSR EG".
      const char* names[] = {"ADSR", "LFO", "EG", "FX", "MOD"};
      for (int g = 0; g < 5; ++g)
        if (in.groups & (1 << g)) groups += (groups.empty() ? "" : " ") + std::string(names[g]);
      add("  %02d: synthetic  wave table %3d  wave length %5d  volume %3d  groups %s\n", n, in.wave_table, in.length,
          in.volume, groups.empty() ? "none" : groups.c_str());
    }
  }
  kwplay_loudness loudness{};
  EXPECT_EQ(kwplay_get_loudness(song, &loudness), KWPLAY_OK);
  // The integrated loudness may be no finite number, and then the line carries a word instead of
  // figures and leaves out the peak. The gain line below is printed in both cases.
  if (std::isfinite(loudness.integrated_lufs))
    add("Loudness:      %.2f LUFS, sample peak %.4f\n", loudness.integrated_lufs, loudness.sample_peak);
  else
    text += "Loudness:      silent\n";
  add("Track gain:    %+.2f dB (ReplayGain 2.0)\n", loudness.track_gain_db);
  return text;
}

using LibraryTest = kwtest::ScratchFolder;

TEST(LibraryVersion, MacrosAndFunctionsAgree) {
  // The macros are fixed when this test is compiled, while the functions answer from the library
  // it runs with, so a header and a library of different versions fail here.
  EXPECT_EQ(kwplay_version(), KWPLAY_VERSION_NUMBER);
  EXPECT_STREQ(kwplay_version_string(), KWPLAY_VERSION_STRING);
  EXPECT_EQ(std::to_string(KWPLAY_VERSION_MAJOR) + "." + std::to_string(KWPLAY_VERSION_MINOR) + "." +
                std::to_string(KWPLAY_VERSION_PATCH),
            KWPLAY_VERSION_STRING);
  // The last two values stand for codes the library does not define; even those must give a
  // readable text and not a null pointer or an empty string.
  for (int code : {KWPLAY_OK, KWPLAY_ERROR_ARGUMENT, KWPLAY_ERROR_NOT_MODULE, KWPLAY_ERROR_MEMORY, KWPLAY_ERROR_FILE,
                   KWPLAY_ERROR_TOO_LARGE, KWPLAY_ERROR_TRUNCATED, KWPLAY_ERROR_STAGE_ON, KWPLAY_ERROR_UNAVAILABLE, 12345, -999})
    EXPECT_GT(std::string(kwplay_error_message(code)).size(), 3u) << code;
  // A code missing from the message table would fall back to the text for an unknown code, which
  // the length check above would let through.
  for (int code : {KWPLAY_ERROR_STAGE_ON, KWPLAY_ERROR_UNAVAILABLE})
    EXPECT_STRNE(kwplay_error_message(code), kwplay_error_message(12345)) << code;
}

// Every entry point with each argument it must refuse: the result, and the
// song's last error where there is a song.
TEST(LibraryArguments, EveryEntryPointRefusesBadArguments) {
  auto bytes = ReadModule(DemoPath("neon_drift.kwm"));
  SongHandle owned = OpenBytes(bytes);
  kwplay_song* song = owned.get();
  // Room for 32 stereo frames, two samples each. The calls below that ask for far more depend on
  // being refused before the first sample is written.
  int8_t s8[64];
  int16_t s16[64];
  float f32[64];
  // One record gets its size and the other keeps zero, so the case with no size set differs from a
  // good call in that field alone.
  kwplay_instrument instrument{}, unsized{};
  instrument.size = sizeof instrument;
  // The calls return int or int64_t; long long holds either, so one table and one comparison serve
  // them. The name goes into the trace of a failing case.
  struct Case {
    const char* what;
    std::function<long long()> call;
  };
  // The lambdas capture the song and the buffers by reference and run only in the loop below, so
  // these must outlive the table. Several cases sit one step outside a limit, such as instruments
  // 0 and 16 around the range 1 to 15, or the render and seek caps plus one.
  const Case withSong[] = {
      {"instrument 0", [&] { return kwplay_get_instrument(song, 0, &instrument); }},
      {"instrument 16", [&] { return kwplay_get_instrument(song, 16, &instrument); }},
      {"instrument into null", [&] { return kwplay_get_instrument(song, 1, nullptr); }},
      {"instrument with no size set", [&] { return kwplay_get_instrument(song, 1, &unsized); }},
      {"threads 2", [&] { return kwplay_set_threads(song, 2); }},
      {"threads -1", [&] { return kwplay_set_threads(song, -1); }},
      {"negative passes", [&] { return kwplay_set_passes(song, -1); }},
      {"render s8 into null", [&] { return kwplay_render_s8(song, nullptr, 10); }},
      {"render s16 into null", [&] { return kwplay_render_s16(song, nullptr, 10); }},
      {"render f32 into null", [&] { return kwplay_render_f32(song, nullptr, 10); }},
      {"render s8 negative frames", [&] { return kwplay_render_s8(song, s8, -1); }},
      {"render s16 negative frames", [&] { return kwplay_render_s16(song, s16, -5); }},
      {"render f32 huge frames", [&] { return kwplay_render_f32(song, f32, INT64_MAX); }},
      {"render s8 above the cap", [&] { return kwplay_render_s8(song, s8, KWPLAY_MAX_RENDER_FRAMES + 1); }},
      {"seek to a negative frame", [&] { return kwplay_seek_frame(song, -1); }},
      {"seek beyond the cap", [&] { return kwplay_seek_frame(song, KWPLAY_MAX_SEEK_FRAMES + 1); }},
      {"seek to INT64_MAX", [&] { return kwplay_seek_frame(song, INT64_MAX); }},
      {"seek to negative seconds", [&] { return kwplay_seek_seconds(song, -0.5); }},
      {"seek to NaN seconds", [&] { return kwplay_seek_seconds(song, std::nan("")); }},
      {"seek to infinite seconds", [&] { return kwplay_seek_seconds(song, INFINITY); }},
      {"seek to a negative tick", [&] { return kwplay_seek_tick(song, -1); }},
      {"seek to a huge tick", [&] { return kwplay_seek_tick(song, INT64_MAX / 2); }},
  };
  // The calls any thread may make answer through their result alone.
  const Case anyThread[] = {
      {"mute mask 16", [&] { return kwplay_set_mute_mask(song, 16); }},
      {"level of voice 4", [&] { return kwplay_get_voice_level(song, 4); }},
      {"level of voice -1", [&] { return kwplay_get_voice_level(song, -1); }},
  };
  // Each case starts from a cleared error, so the code found afterwards comes from the refused
  // call and not from the case before it.
  for (const Case& c : withSong) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kwplay_set_passes(song, 1), KWPLAY_OK);  // clears the last error
    EXPECT_EQ(c.call(), KWPLAY_ERROR_ARGUMENT);
    EXPECT_EQ(kwplay_last_error(song), KWPLAY_ERROR_ARGUMENT);
    EXPECT_EQ(kwplay_get_position_frames(song), 0) << "a refused call must not move the song";
  }
  // Two rounds per case. With the last error clear, a refused call must leave it clear; after a
  // failed render, neither a refused call nor a successful mute call may wipe the render's error.
  // The owner can thus rely on the last error while another thread uses these calls.
  for (const Case& c : anyThread) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kwplay_set_passes(song, 1), KWPLAY_OK);
    EXPECT_EQ(c.call(), KWPLAY_ERROR_ARGUMENT);
    EXPECT_EQ(kwplay_last_error(song), KWPLAY_OK) << "the owner's last call succeeded";
    // An ASSERT, because the second round means nothing unless an error is really pending.
    ASSERT_EQ(kwplay_render_s8(song, nullptr, 1), KWPLAY_ERROR_ARGUMENT);
    EXPECT_EQ(c.call(), KWPLAY_ERROR_ARGUMENT);
    EXPECT_EQ(kwplay_set_mute_mask(song, 0), KWPLAY_OK);
    EXPECT_EQ(kwplay_last_error(song), KWPLAY_ERROR_ARGUMENT) << "the owner's last call failed";
  }
  // Voices are numbered 0 to 3, so 15 is the largest mask and 16 the first one refused. The
  // refused value must not have been stored.
  EXPECT_EQ(kwplay_get_mute_mask(song), 0u);

  // Without a song there is nowhere to keep a last error, so the code has to come back as the
  // result itself. The getters that return seconds as a double are cast so that they fit the same
  // table.
  const Case nullSong[] = {
      {"last_error", [] { return kwplay_last_error(nullptr); }},
      {"get_steps", [] { return kwplay_get_steps(nullptr); }},
      {"get_patterns", [] { return kwplay_get_patterns(nullptr); }},
      {"get_synth_tables", [] { return kwplay_get_synth_tables(nullptr); }},
      {"get_length_ticks", [] { return kwplay_get_length_ticks(nullptr); }},
      {"get_length_frames", [] { return kwplay_get_length_frames(nullptr); }},
      {"get_length_seconds", [] { return static_cast<long long>(kwplay_get_length_seconds(nullptr)); }},
      {"get_length_capped", [] { return kwplay_get_length_capped(nullptr); }},
      {"get_missing_bytes", [] { return kwplay_get_missing_bytes(nullptr); }},
      {"get_instrument", [&] { return kwplay_get_instrument(nullptr, 1, &instrument); }},
      {"set_passes", [] { return kwplay_set_passes(nullptr, 1); }},
      {"get_passes", [] { return kwplay_get_passes(nullptr); }},
      {"render_s8", [&] { return kwplay_render_s8(nullptr, s8, 1); }},
      {"render_s16", [&] { return kwplay_render_s16(nullptr, s16, 1); }},
      {"render_f32", [&] { return kwplay_render_f32(nullptr, f32, 1); }},
      {"seek_frame", [] { return kwplay_seek_frame(nullptr, 0); }},
      {"seek_seconds", [] { return kwplay_seek_seconds(nullptr, 0); }},
      {"seek_tick", [] { return kwplay_seek_tick(nullptr, 0); }},
      {"set_threads", [] { return kwplay_set_threads(nullptr, 0); }},
      {"get_threads", [] { return kwplay_get_threads(nullptr); }},
      {"probe of null bytes", [] { return kwplay_probe(nullptr, 4); }},
      {"open_callbacks without read", [] {
         // This call returns a song and not a code, so its error is fetched through the pointer.
         // Zero stands for a song that was opened against expectation and fails the comparison.
         int error = 0;
         return kwplay_open_callbacks(nullptr, nullptr, nullptr, nullptr, &error) ? 0 : error;
       }},
      {"get_position_frames", [] { return kwplay_get_position_frames(nullptr); }},
      {"get_position_seconds", [] { return static_cast<long long>(kwplay_get_position_seconds(nullptr)); }},
      {"get_sequencer", [] { return kwplay_get_sequencer(nullptr, nullptr, nullptr, nullptr); }},
      {"set_mute_mask", [] { return kwplay_set_mute_mask(nullptr, 0); }},
      {"get_voice_level", [] { return kwplay_get_voice_level(nullptr, 0); }},
  };
  for (const Case& c : nullSong) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), KWPLAY_ERROR_ARGUMENT);
  }
  // Text getters cannot return a code, so a null song gives an empty text, never a null pointer.
  // The mute mask is unsigned and gives 0 for the same reason, and closing null has to do nothing.
  EXPECT_STREQ(kwplay_get_name(nullptr), "");
  EXPECT_STREQ(kwplay_get_format(nullptr), "");
  EXPECT_EQ(kwplay_get_mute_mask(nullptr), 0u);
  EXPECT_STREQ(kwplay_last_error_message(nullptr), kwplay_error_message(KWPLAY_ERROR_ARGUMENT));
  kwplay_close(nullptr);

  // Zero frames is a valid, empty request; the null out is still refused first.
  EXPECT_EQ(kwplay_render_s8(song, s8, 0), 0);
  // The loop over the any-thread calls left an argument error on this song, and the null-song
  // calls could not touch it. Finding KWPLAY_OK here shows that an empty render counts as a
  // success and clears it.
  EXPECT_EQ(kwplay_last_error(song), KWPLAY_OK);
}

TEST_F(LibraryTest, OpeningRefusesWhatIsNoModule) {
  auto good = ReadModule(DemoPath("pixel_garden.kwm"));
  // The 600 bytes reach past the fixed 512-byte head but stop before the sound data is complete.
  std::vector<unsigned char> truncated(good.begin(), good.begin() + 600), garbage(5000, 0x5A);
  // The pointer and the size are given apart, so a case can claim more bytes than the buffer
  // holds. The two oversized cases do so, and must be refused on the size alone, before any byte
  // past the buffer is read. A null pointer is refused even with a size of zero, while a real
  // pointer with no bytes is simply no module.
  struct Case {
    const char* what;
    const void* data;
    size_t size;
    int expected;
  } cases[] = {
      {"null data", nullptr, 10, KWPLAY_ERROR_ARGUMENT},
      {"null data, no bytes", nullptr, 0, KWPLAY_ERROR_ARGUMENT},
      {"no bytes", good.data(), 0, KWPLAY_ERROR_NOT_MODULE},
      {"the head cut short", good.data(), 100, KWPLAY_ERROR_TRUNCATED},
      {"cut after the head", truncated.data(), truncated.size(), KWPLAY_ERROR_TRUNCATED},
      {"garbage", garbage.data(), garbage.size(), KWPLAY_ERROR_NOT_MODULE},
      {"a negative size", good.data(), static_cast<size_t>(-1), KWPLAY_ERROR_TOO_LARGE},
      {"above the cap", good.data(), size_t{KWPLAY_MAX_MODULE_BYTES} + 1, KWPLAY_ERROR_TOO_LARGE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int error = 0;
    EXPECT_EQ(kwplay_open_memory(c.data, c.size, &error), nullptr);
    EXPECT_EQ(error, c.expected);
    EXPECT_EQ(kwplay_open_memory(c.data, c.size, nullptr), nullptr) << "the error pointer is optional";
  }

  std::string fifo = (dir / "pipe.kwm").string(), sparse = (dir / "huge.kwm").string();
  // A plain open of a pipe for reading waits until somebody opens it for writing. Nobody does
  // here, so an opening that waits would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // Growing the file this way sets its length without writing the data, so a file one byte over
  // the cap costs next to nothing.
  ASSERT_EQ(ftruncate(fd, KWPLAY_MAX_MODULE_BYTES + 1), 0);
  close(fd);
  std::filesystem::path cut = dir / "cut.kwm";
  std::FILE* f = std::fopen(cut.c_str(), "wb");
  std::fwrite(truncated.data(), 1, truncated.size(), f);
  // Closing flushes the buffered bytes; before that the file could look shorter than the 600 bytes
  // the case is about.
  std::fclose(f);
  struct FileCase {
    const char* what;
    const char* path;
    int expected;
  } files[] = {
      {"a null path", nullptr, KWPLAY_ERROR_ARGUMENT},
      {"no such file", "/nonexistent/kwplay.kwm", KWPLAY_ERROR_FILE},
      {"a folder", dir.c_str(), KWPLAY_ERROR_FILE},
      {"a named pipe nobody writes (must not block)", fifo.c_str(), KWPLAY_ERROR_FILE},
      {"a file above the cap", sparse.c_str(), KWPLAY_ERROR_TOO_LARGE},
      {"a module cut before its sound data", cut.c_str(), KWPLAY_ERROR_TRUNCATED},
  };
  for (const auto& c : files) {
    SCOPED_TRACE(c.what);
    int error = 0;
    EXPECT_EQ(kwplay_open_file(c.path, &error), nullptr);
    EXPECT_EQ(error, c.expected);
  }
}

TEST_F(LibraryTest, TheCallersBufferMayGoAtOnce) {
  auto bytes = ReadModule(DemoPath("harbor_lights.kwm"));
  // A separate heap block is used so that it can be freed while the vector stays whole for the
  // expected stream.
  auto* copy = new unsigned char[bytes.size()];
  std::copy(bytes.begin(), bytes.end(), copy);
  SongHandle song(kwplay_open_memory(copy, bytes.size(), nullptr));
  delete[] copy;  // AddressSanitizer catches any later read of it
  ASSERT_TRUE(song);
  // 44,100 frames are 88,200 samples, left and right in turn. Rendering is what would touch the
  // sound data after the buffer is gone, so opening alone would not prove the copy.
  std::vector<signed char> expected = CoreStream(bytes, 44100), got(2 * 44100);
  ASSERT_EQ(kwplay_render_s8(song.get(), reinterpret_cast<int8_t*>(got.data()), 44100), 44100);
  EXPECT_EQ(got, expected);
}

// Sound data cut short plays as silence, as kwplay plays and renders it.
TEST_F(LibraryTest, SoundDataCutShortPlaysAsSilence) {
  auto bytes = ReadModule(DemoPath("pixel_garden.kwm"));
  // The sound data stands last in the file, so the cut removes its final 100 bytes and leaves the
  // head and patterns whole. That is why the song still opens and reports exactly 100 missing.
  bytes.resize(bytes.size() - 100);
  std::filesystem::path cut = dir / "cut.kwm", raw = dir / "cut.raw";
  std::FILE* f = std::fopen(cut.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  int error = 1;
  SongHandle song(kwplay_open_file(cut.c_str(), &error));
  ASSERT_TRUE(song) << kwplay_error_message(error);
  EXPECT_EQ(kwplay_get_missing_bytes(song.get()), 100);
  // The single quotes keep spaces in a path from splitting the command, though a path with a
  // single quote in it would still break it.
  Output(std::string(KWPLAY_PROGRAM) + " --render '" + raw.string() + "' '" + cut.string() + "' 2>/dev/null");
  // ReadModule serves here as a plain file reader: what it loads is the raw 8-bit stream, not a
  // module.
  auto written = ReadModule(raw.string());
  std::vector<signed char> expected(written.begin(), written.end());
  // Two empty streams would compare equal, so the test stops here if the program wrote nothing.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(RenderAll(song.get()), expected);
  SongHandle whole = OpenBytes(ReadModule(DemoPath("pixel_garden.kwm")));
  EXPECT_EQ(kwplay_get_missing_bytes(whole.get()), 0);
}

// A compressed module opens as the module inside; past the cap or damaged, it is refused.
TEST_F(LibraryTest, CompressedModulesOpenAsTheModuleInside) {
  const std::string song = DemoPath("pixel_garden.kwm"), d = dir.string();
  // The packed files take the tool's name as ending, such as song.gzip. big.gz holds the song
  // followed by 70 MiB of zeros, which pack down to very little, so the cap is crossed only while
  // unpacking. cut.xz is the first half of a good file, by byte count.
  Output("cd '" + d + "' && for z in gzip xz bzip2 zstd; do $z -c < '" + song + "' > song.$z; done && " +
         "{ cat '" + song + "'; head -c 70M /dev/zero; } | gzip -1 > big.gz && head -c $(( $(stat -c %s song.xz) / 2 )) song.xz > cut.xz");
  // The temporary handle lives until the end of this statement, so the song stays open while it is
  // rendered.
  const std::vector<signed char> expected = RenderAll(SongHandle(kwplay_open_file(song.c_str(), nullptr)).get());
  for (const char* name : {"song.gzip", "song.xz", "song.bzip2", "song.zstd"}) {
    SCOPED_TRACE(name);
    int error = 1;
    SongHandle packed(kwplay_open_file((dir / name).c_str(), &error));
    ASSERT_TRUE(packed) << kwplay_error_message(error);
    EXPECT_EQ(RenderAll(packed.get()), expected);
  }
  int error = 0;
  EXPECT_EQ(kwplay_open_file((dir / "big.gz").c_str(), &error), nullptr);
  EXPECT_EQ(error, KWPLAY_ERROR_TOO_LARGE);
  EXPECT_EQ(kwplay_open_file((dir / "cut.xz").c_str(), &error), nullptr);
  // Damage in the packing is a file error, not KWPLAY_ERROR_TRUNCATED, which is for a module that
  // itself ends too early. The variable still held the code from the case before, so this also
  // shows it is written anew.
  EXPECT_EQ(error, KWPLAY_ERROR_FILE);
}

// Joins the scratch folder with a parameter, the name of a demo song. Each TEST_P body below runs
// once per name, with a fixture of its own.
class DemoSongTest : public LibraryTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DemoSongTest, DetailsAreWhatInfoPrints) {
  std::string path = DemoPath(GetParam());
  int error = 1;
  SongHandle song(kwplay_open_file(path.c_str(), &error));
  ASSERT_TRUE(song) << kwplay_error_message(error);
  EXPECT_EQ(error, KWPLAY_OK);
  // Both sides get the same path, since the path is part of the text. One comparison covers each
  // line, so a change to the program's wording or spacing has to be made in InfoText too.
  EXPECT_EQ(InfoText(song.get(), path), Output(std::string(KWPLAY_PROGRAM) + " --info '" + path + "'"));
  // At 44,100 frames a second and 50 ticks a second, a tick is 882 frames: 100 ticks are 88,200
  // frames or 2 seconds.
  EXPECT_EQ(kwplay_get_length_frames(song.get()), kwplay_get_length_ticks(song.get()) * 882);
  EXPECT_DOUBLE_EQ(kwplay_get_length_seconds(song.get()), kwplay_get_length_ticks(song.get()) / 50.0);
}

// One pass, as kwplay --render writes it, and the 16-bit and float forms of
// the same bytes; pulls of odd sizes, fewer frames on the last, then none.
TEST_P(DemoSongTest, RenderIsWhatKwplayRenders) {
  std::string path = DemoPath(GetParam()), raw = (dir / "out.raw").string();
  Output(std::string(KWPLAY_PROGRAM) + " --render '" + raw + "' '" + path + "'");
  auto expectedBytes = ReadModule(raw);
  std::vector<signed char> expected(expectedBytes.begin(), expectedBytes.end());
  auto bytes = ReadModule(path);

  // Rendering moves a song's position, so each format needs a song of its own that starts at frame
  // 0.
  SongHandle s8 = OpenBytes(bytes), s16 = OpenBytes(bytes), f32 = OpenBytes(bytes);
  const int64_t length = kwplay_get_length_frames(s8.get());
  // Two bytes per frame. The check is an ASSERT because the loop below indexes the other buffers
  // by the size of this stream.
  ASSERT_EQ(static_cast<int64_t>(expected.size()), 2 * length);
  EXPECT_EQ(RenderAll(s8.get(), 1237), expected);
  EXPECT_EQ(kwplay_get_position_frames(s8.get()), length);
  int8_t after[2];
  // At the end of the pass a further pull gives 0 frames, which is an answer and not an error.
  EXPECT_EQ(kwplay_render_s8(s8.get(), after, 1), 0);

  // 200 spare samples make room for the 100 frames asked for beyond the end. The fill value 7 can
  // come from neither conversion: 16-bit results are multiples of 256, and float results stay
  // between -1 and 1.
  std::vector<int16_t> wide(2 * static_cast<size_t>(length) + 200, 7);
  std::vector<float> real(2 * static_cast<size_t>(length) + 200, 7.0f);
  EXPECT_EQ(kwplay_render_s16(s16.get(), wide.data(), length + 100), length);
  EXPECT_EQ(kwplay_render_f32(f32.get(), real.data(), length + 100), length);
  for (size_t i = 0; i < expected.size(); ++i) {
    // Both conversions are exact, so plain equality is right even for floats. A byte of -128
    // becomes -32768 and -1.0, and 127 becomes 32512 and 0.9921875.
    ASSERT_EQ(wide[i], expected[i] * 256) << "sample " << i;
    ASSERT_EQ(real[i], expected[i] / 128.0f) << "sample " << i;
  }
  EXPECT_EQ(wide[expected.size()], 7) << "nothing is written past the end";
  EXPECT_EQ(real[expected.size()], 7.0f);
}

// A name added to kDemoSongs brings both parameterized tests with it.
INSTANTIATE_TEST_SUITE_P(Demo, DemoSongTest, ::testing::ValuesIn(kDemoSongs));

}  // namespace
