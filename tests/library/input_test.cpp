// SPDX-License-Identifier: MIT
// Reaching a module without a path: probing a file head, opening through the
// caller's callbacks, and the instrument record's size field.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "module_builder.h"

using namespace kwtest;

namespace {

// Builds a small module in memory with as many steps as asked for, one note, and a sampled
// instrument 1. The instrument test further down checks its name, its length of 64 and its volume
// of 64, so those values must change together.
std::vector<unsigned char> Song(Version version, int steps = 1) {
  ModuleBuilder builder(version);
  builder.Name("probe me");
  for (int s = 0; s < steps; ++s) builder.AddStep(1, 1, 1, 1);
  builder.SetCell(1, 0, {24, 1, 0, 0}).SetSampled(1, {"beep", std::vector<int8_t>(64, 40), 0, 0, 64, -1});
  auto bytes = builder.Build();
  return {bytes.begin(), bytes.end()};
}

// The size is clamped to what there is, so asking for 600 bytes of a shorter module gives the
// whole module and not a read past its end.
std::vector<unsigned char> Head(const std::vector<unsigned char>& bytes, size_t size) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size()))};
}

// The probe has three kinds of answer: KWPLAY_OK, a negative error, or a positive count of bytes,
// measured from the start of the file, that it needs before it can decide.
TEST(LibraryProbe, TellsHeadsApartAndAsksForWhatItLacks) {
  const auto v3 = Song(Version::kV3), v2 = Song(Version::kV2), zmqv = Song(Version::kZmqv);
  const auto long3 = Song(Version::kV3, 40);  // a step list reaching past the 512-byte head
  // Each step takes 16 bytes after the 512-byte head, so 40 steps need 1,152 bytes in all.
  const size_t longList = 512 + 16 * 40;
  auto noSteps = Head(v3, 600);
  // The step count is two bytes at offset 30, high byte first. Zero steps make a file no module
  // even when its tag is right.
  noSteps[30] = noSteps[31] = 0;
  // The tag starts at offset 26, so 28 bytes hold its first two characters. One wrong character is
  // enough for a refusal; the probe must not ask for more bytes to complete a tag that can no
  // longer match.
  auto wrongTag = Head(v3, 28);
  wrongTag[27] = 'X';
  // A text that carries the tag where a module does: its "step count" is two
  // letters, a list no short note holds.
  std::string notes = "Minutes of the meeting on V.3 launch plans: the second draft goes out on Friday.\n";
  std::vector<unsigned char> text(notes.begin(), notes.end());
  // Offsets 30 and 31 hold "la", 0x6C61 or 27,745 steps, so the probe asks for 512 + 16 * 27,745 =
  // 444,432 bytes. It does not refuse the text; a reader finds out when the file ends long before
  // that.
  const unsigned textSteps = static_cast<unsigned>(text[30] << 8 | text[31]);
  std::vector<unsigned char> wav = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0,
                                    0,   0,   1,   0,   2,  0, 0, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0};
  // Padded past the 512-byte head, so the refusal cannot be put down to a lack of bytes.
  wav.resize(600);
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    int64_t expected;
  } cases[] = {
      {"no bytes", {}, 512},
      {"before the tag", Head(v3, 20), 512},
      {"part of the tag", Head(v3, 28), 512},
      {"part of a wrong tag", wrongTag, KWPLAY_ERROR_NOT_MODULE},
      {"tag and step count, head cut", Head(v3, 100), 512 + 16},
      {"a V.3 file", v3, KWPLAY_OK},
      {"a V.2 file", v2, KWPLAY_OK},
      {"a ZMQV file", zmqv, KWPLAY_OK},
      {"a V.3 head alone", Head(v3, 512 + 16), KWPLAY_OK},
      {"a head whose step list runs on", Head(long3, 512), static_cast<int64_t>(longList)},
      {"the step list one byte short", Head(long3, longList - 1), static_cast<int64_t>(longList)},
      {"the step list whole", Head(long3, longList), KWPLAY_OK},
      {"no steps", noSteps, KWPLAY_ERROR_NOT_MODULE},
      {"a note with the tag at 26", text, static_cast<int64_t>(512 + 16 * textSteps)},
      {"a WAV header", wav, KWPLAY_ERROR_NOT_MODULE},
      {"garbage", std::vector<unsigned char>(5000, 0x5A), KWPLAY_ERROR_NOT_MODULE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A heap copy of exactly the bytes given, so a read past them shows.
    HeapImage image(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(kwplay_probe(image.data(), image.size()), c.expected);
    // A request for no more than the caller already has would keep a reader asking for ever, so a
    // positive answer must exceed the size given.
    if (c.expected > 0) {
      EXPECT_GT(c.expected, static_cast<int64_t>(c.bytes.size()));
    }
  }
  // Null with a size of zero counts as an empty head and gets the usual request for 512 bytes;
  // kwplay_open_memory refuses the same pair. Null with a size above zero is a bad argument.
  EXPECT_EQ(kwplay_probe(nullptr, 0), 512);
  EXPECT_EQ(kwplay_probe(nullptr, 1), KWPLAY_ERROR_ARGUMENT);
  // As a reader uses it: read what it asks for until it answers.
  for (const char* name : kDemoSongs) {
    const auto bytes = ReadModule(DemoPath(name));
    int64_t answer = 64;
    // The first 64 bytes already hold the step count, so the first answer can name the full length
    // of head and step list, and the next probe can settle it. The limit of four keeps a probe
    // that never settles from looping for ever.
    for (int reads = 0; answer > 0 && reads < 4; ++reads) answer = kwplay_probe(bytes.data(), static_cast<size_t>(answer));
    EXPECT_EQ(answer, KWPLAY_OK) << name;
  }
}

// An input the callbacks read: bytes in memory, with faults to order.
struct Input {
  std::vector<unsigned char> bytes;
  // May lie beyond the end of the bytes, after a seek or in an endless input.
  size_t at = 0;
  size_t chunk = SIZE_MAX;       // the most one read gives
  size_t failAt = SIZE_MAX;      // reads fail from this offset on
  int64_t reportedSize = -2;     // -2: the true size
  bool seekFails = false;
  bool endless = false;          // after the bytes, zeros for ever
  size_t extra = 0;              // more than asked, once, at the end
  size_t read = 0;               // bytes handed out

  // Follows the contract of the read callback: the count of bytes given, 0 at the end, a negative
  // value for a failure. A count below the one asked for is no end, only a short read.
  static int64_t Read(void* user, void* buffer, size_t want) {
    auto& in = *static_cast<Input*>(user);
    // Tested once, at the start of a read, so a read that begins before failAt may run past it.
    // Tests that want the fault at an exact place set chunk as well.
    if (in.at >= in.failAt) return -1;
    // The comparison comes first because the sizes are unsigned: with the position past the end,
    // the subtraction would wrap to a huge number.
    size_t left = in.at < in.bytes.size() ? in.bytes.size() - in.at : 0;
    size_t n = std::min({want, in.chunk, in.endless ? want : left});
    // Claims more bytes than were asked for without writing any, so only the count is false and
    // the caller's buffer stays intact.
    if (n == 0 && in.extra) return static_cast<int64_t>(want + in.extra);
    for (size_t i = 0; i < n; ++i)
      static_cast<unsigned char*>(buffer)[i] = in.at + i < in.bytes.size() ? in.bytes[in.at + i] : 0;
    in.at += n;
    in.read += n;
    return static_cast<int64_t>(n);
  }
  // An offset past the end is accepted, as fseek does for files; the next read then finds nothing
  // left.
  static int Seek(void* user, int64_t offset) {
    auto& in = *static_cast<Input*>(user);
    if (in.seekFails || offset < 0) return -1;
    in.at = static_cast<size_t>(offset);
    return 0;
  }
  // The reported size is independent of the bytes held, and Read does not look at it. That lets a
  // test claim too much, too little or more than the cap.
  static int64_t Size(void* user) {
    auto& in = *static_cast<Input*>(user);
    return in.reportedSize == -2 ? static_cast<int64_t>(in.bytes.size()) : in.reportedSize;
  }
};

// Opens a song over the input, leaving out the callbacks a case does without. The error starts at
// 1, so a success that fails to write KWPLAY_OK shows up. The input is passed by address, so its
// position and counters can be read after the call.
SongHandle OpenInput(Input& in, bool withSeek, bool withSize, int& error) {
  error = 1;
  return SongHandle(kwplay_open_callbacks(Input::Read, withSeek ? Input::Seek : nullptr,
                                          withSize ? Input::Size : nullptr, &in, &error));
}

TEST(LibraryCallbacks, OpenOverMemoryInEveryShape) {
  const auto bytes = ReadModule(DemoPath("neon_drift.kwm"));
  SongHandle direct = OpenBytes(bytes);
  const auto expected = RenderAll(direct.get());
  // A start other than 0 needs the seek callback: only then can the opening go back and find the
  // module's first byte.
  struct Case {
    const char* what;
    bool seek, size;
    size_t chunk, start;
  } cases[] = {
      {"seek and size", true, true, SIZE_MAX, 0},
      {"seek from the middle back to the start", true, true, SIZE_MAX, 1000},
      {"no size: read until the end", true, false, SIZE_MAX, 0},
      {"neither: a stream read once", false, false, SIZE_MAX, 0},
      {"short reads of 7 bytes", true, true, 7, 0},
      {"short reads of one byte, no size", false, false, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh input, since reading moves its position and adds to its counters.
    Input in{bytes};
    in.chunk = c.chunk;
    in.at = c.start;
    int error;
    SongHandle song = OpenInput(in, c.seek, c.size, error);
    ASSERT_TRUE(song) << kwplay_error_message(error);
    EXPECT_EQ(error, KWPLAY_OK);
    EXPECT_EQ(RenderAll(song.get()), expected);
  }
}

TEST(LibraryCallbacks, RefusesFaultsAndNonModules) {
  const auto bytes = ReadModule(DemoPath("pixel_garden.kwm"));
  Input failingRead{bytes}, failingFirstRead{bytes}, failingSeek{bytes}, shortOfSize{bytes}, overSize{bytes},
      tooLarge{bytes}, endlessGarbage{std::vector<unsigned char>(100, 0x5A)}, endlessModule{bytes}, notModule{},
      overflowing{bytes}, cut{Head(bytes, 600)}, empty{};
  // With reads of at most 1,000 bytes, those starting at 0 and 1,000 can succeed and the one at
  // 2,000 fails, after the head has been accepted.
  failingRead.failAt = 2000;
  failingRead.chunk = 1000;
  failingFirstRead.failAt = 0;
  failingSeek.seekFails = true;
  shortOfSize.reportedSize = static_cast<int64_t>(bytes.size()) + 10;
  overSize.reportedSize = static_cast<int64_t>(bytes.size()) - 10;  // reads only what it says: cut short
  tooLarge.reportedSize = int64_t{KWPLAY_MAX_MODULE_BYTES} + 1;
  endlessGarbage.endless = true;
  endlessModule.endless = true;
  notModule.bytes.assign(3000, 0x11);
  overflowing.extra = 5;
  struct Case {
    const char* what;
    // A reference and not a copy, because the checks after the loop look at how much each input
    // handed out.
    Input& in;
    bool size;
    int expected;
  } cases[] = {
      {"a read fails half way", failingRead, true, KWPLAY_ERROR_FILE},
      {"the first read fails", failingFirstRead, false, KWPLAY_ERROR_FILE},
      {"the seek fails", failingSeek, true, KWPLAY_ERROR_FILE},
      {"the input ends before its size", shortOfSize, true, KWPLAY_ERROR_FILE},
      {"a read hands out more than asked", overflowing, false, KWPLAY_ERROR_FILE},
      {"a size above the cap", tooLarge, true, KWPLAY_ERROR_TOO_LARGE},
      {"an endless module stream", endlessModule, false, KWPLAY_ERROR_TOO_LARGE},
      {"an endless stream of garbage", endlessGarbage, false, KWPLAY_ERROR_NOT_MODULE},
      {"no module", notModule, true, KWPLAY_ERROR_NOT_MODULE},
      {"cut before the sound data", cut, true, KWPLAY_ERROR_TRUNCATED},
      {"no bytes at all", empty, false, KWPLAY_ERROR_NOT_MODULE},
  };
  // Seek is passed in each case, even without a size. An endless input without a size can be
  // stopped only by the cap, or by a head that is no module.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int error;
    EXPECT_FALSE(OpenInput(c.in, true, c.size, error));
    EXPECT_EQ(error, c.expected) << kwplay_error_message(error);
  }
  EXPECT_EQ(tooLarge.read, 0u) << "a size above the cap is refused before reading";
  // The input never ends, so this bound shows that the refusal came from the head and not from the
  // cap on the module size.
  EXPECT_LE(endlessGarbage.read, 64u * 1024) << "garbage is refused once its head is read";
  int error;
  // Ten bytes short, with the true end still within reach of Read. Only the amount read is checked
  // here, not whether the song opens.
  SongHandle song = OpenInput(overSize, true, true, error);
  EXPECT_EQ(overSize.read, bytes.size() - 10) << "no byte past the size reported is read";
}

TEST(LibraryCallbacks, OpenOverAFile) {
  const std::string path = DemoPath("harbor_lights.kwm");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  auto read = [](void* user, void* buffer, size_t bytes) -> int64_t {
    // fread gives 0 both at the end and on a failure, and ferror tells them apart. Bytes that
    // arrived before a failure are still handed over; a later read that gets none reports the
    // error.
    size_t got = std::fread(buffer, 1, bytes, static_cast<std::FILE*>(user));
    return got == 0 && std::ferror(static_cast<std::FILE*>(user)) ? -1 : static_cast<int64_t>(got);
  };
  auto seek = [](void* user, int64_t offset) { return std::fseek(static_cast<std::FILE*>(user), offset, SEEK_SET); };
  auto size = [](void* user) -> int64_t {
    auto* f = static_cast<std::FILE*>(user);
    // Finding the end moves the file position, so it is put back afterwards. The reads then do not
    // depend on when the size is asked for.
    long at = std::ftell(f);
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(f);
    std::fseek(f, at, SEEK_SET);
    return end;
  };
  // Starts away from the beginning, so the song can open only if the seek callback is used to go
  // back.
  std::fseek(file, 123, SEEK_SET);
  int error = 1;
  SongHandle song(kwplay_open_callbacks(read, seek, size, file, &error));
  // Closed before the song is rendered: the opening must have read what it needs, and the
  // callbacks may not be called later.
  std::fclose(file);
  ASSERT_TRUE(song) << kwplay_error_message(error);
  SongHandle direct(kwplay_open_file(path.c_str(), nullptr));
  EXPECT_STREQ(kwplay_get_name(song.get()), kwplay_get_name(direct.get()));
  EXPECT_EQ(RenderAll(song.get()), RenderAll(direct.get()));
}

// A program built against an older, smaller record gets the fields that fit
// it whole and nothing past them; a newer, larger one keeps its tail.
TEST(LibraryInstrument, FillsWhatTheCallersSizeHolds) {
  SongHandle owned = OpenBytes(Song(Version::kV3));
  const kwplay_song* song = owned.get();  // the getters take a const song
  kwplay_instrument whole{};
  whole.size = sizeof whole;
  ASSERT_EQ(kwplay_get_instrument(song, 1, &whole), KWPLAY_OK);
  EXPECT_EQ(whole.size, sizeof whole);
  EXPECT_STREQ(whole.name, "beep");
  EXPECT_EQ(whole.length, 64);
  EXPECT_EQ(whole.volume, 64);

  // By its use below, filledUpTo is an offset from the start of the record, size field included;
  // from there on each byte must stay as it was. A size that ends ten bytes into the name fills
  // nothing of the name, so a caller never gets half a field.
  struct Case {
    const char* what;
    size_t size;
    size_t filledUpTo;  // bytes past the size field that are written
  } cases[] = {
      {"the size field alone", sizeof(size_t), sizeof(size_t)},
      {"up to synthetic", offsetof(kwplay_instrument, name), offsetof(kwplay_instrument, name)},
      {"the name cut in two", offsetof(kwplay_instrument, name) + 10, offsetof(kwplay_instrument, name)},
      {"up to length", offsetof(kwplay_instrument, loop_start), offsetof(kwplay_instrument, loop_start)},
      {"all but groups", offsetof(kwplay_instrument, groups), offsetof(kwplay_instrument, groups)},
      {"a larger, newer record", sizeof(kwplay_instrument) + 16, sizeof(kwplay_instrument)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 16 bytes longer than the record, so the tail of a larger record can be watched as well. The
    // 0x77 fill makes a stray write visible, even one of zeros.
    unsigned char buffer[sizeof(kwplay_instrument) + 16];
    std::memset(buffer, 0x77, sizeof buffer);
    std::memcpy(buffer, &c.size, sizeof c.size);
    ASSERT_EQ(kwplay_get_instrument(song, 1, reinterpret_cast<kwplay_instrument*>(buffer)), KWPLAY_OK);
    size_t size;
    std::memcpy(&size, buffer, sizeof size);
    EXPECT_EQ(size, c.size) << "the size field is the caller's";
    for (size_t i = c.filledUpTo; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x77) << "byte " << i;
    // The bytes are copied into a real record before its fields are read. Fields past filledUpTo
    // still hold the fill pattern, so the checks below skip those the case did not ask for.
    kwplay_instrument got;
    std::memcpy(&got, buffer, sizeof got);
    if (c.filledUpTo > offsetof(kwplay_instrument, synthetic)) {
      EXPECT_EQ(got.synthetic, 0);
    }
    if (c.filledUpTo > offsetof(kwplay_instrument, length)) {
      EXPECT_EQ(got.length, 64);
    }
  }
}

}  // namespace
