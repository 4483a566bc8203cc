// SPDX-License-Identifier: MIT
// The file output unit: every device byte value survives each file kind
// exactly, and an output that is not finished leaves no file behind.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kwplay/file_output.h"
#include "temp_folder.h"

namespace {

using FileOutputTest = kwtest::ScratchFolder;

// Every signed byte value on both sides, in frames.
std::vector<signed char> AllValues() {
  // Frames pair v with -1 - v: the left side rises from -128 to 127 while the right falls from 127
  // to -128. That makes 256 frames or 512 bytes, and the two sides differ in every frame, so
  // swapped or merged channels would show.
  std::vector<signed char> bytes;
  for (int v = -128; v < 128; ++v) {
    bytes.push_back(static_cast<signed char>(v));
    bytes.push_back(static_cast<signed char>(-1 - v));
  }
  return bytes;
}

}  // namespace

TEST(FileKind, ChosenByTheExtension) {
  struct Case { const char* path; FileKind kind; };
  // Only the text after the last dot of the last path component counts, in either case. Dots in
  // folder names are ignored, a bare "wav" has no extension, and "x.wav." ends in an empty one.
  const Case cases[] = {
      {"out.wav", FileKind::kWav},       {"OUT.WAV", FileKind::kWav},      {"a/b.c/song.flac", FileKind::kFlac},
      {"x.raw", FileKind::kRaw},         {"x.mp3", FileKind::kUnknown},    {"wav", FileKind::kUnknown},
      {"dir.wav/x", FileKind::kUnknown}, {"x.wav.", FileKind::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(FileKindOf(c.path), c.kind) << c.path;
}

TEST_F(FileOutputTest, EveryKindKeepsEveryByteExactly) {
  const std::vector<signed char> bytes = AllValues();
  for (FileKind kind : {FileKind::kWav, FileKind::kFlac, FileKind::kRaw}) {
    std::filesystem::path path = dir / (kind == FileKind::kWav ? "a.wav" : kind == FileKind::kFlac ? "a.flac" : "a.raw");
    SCOPED_TRACE(path.filename().string());
    std::string error;
    FileOutput out;
    // Open, Write and Finish must all succeed before the file is read back. An output destroyed
    // without Finish removes its file, as the next test shows.
    ASSERT_TRUE(out.Open(path, kind, error)) << error;
    ASSERT_TRUE(out.Write(bytes.data(), bytes.size(), error)) << error;
    ASSERT_TRUE(out.Finish(error)) << error;

    // A raw file is the device bytes alone, with no header, so the bytes are compared directly;
    // -128 appears as 0x80. Without a header libsndfile could not tell the format by itself, hence
    // the early continue.
    if (kind == FileKind::kRaw) {
      std::vector<unsigned char> raw = kwtest::ReadFileBytes(path);
      ASSERT_EQ(raw, std::vector<unsigned char>(bytes.begin(), bytes.end()));
      continue;
    }
    // libsndfile wants the format field to be zero when a file is opened for reading, except for
    // raw files.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(bytes.size() / 2));
    // WAV keeps 8 bits per sample, in the unsigned form that format uses, while FLAC is written
    // with 16 bits.
    EXPECT_EQ(info.format, kind == FileKind::kWav ? (SF_FORMAT_WAV | SF_FORMAT_PCM_U8) : (SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    std::vector<short> shorts(bytes.size());
    EXPECT_EQ(sf_read_short(file, shorts.data(), static_cast<sf_count_t>(shorts.size())), static_cast<sf_count_t>(shorts.size()));
    sf_close(file);
    // Reading as short puts an 8-bit sample into the upper byte, so both kinds must give value *
    // 256: -128 becomes -32768 and 127 becomes 32512.
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(shorts[i], bytes[i] * 256) << i;
    if (kind == FileKind::kWav) {
      std::vector<unsigned char> wav = kwtest::ReadFileBytes(path);
      // The 44 bytes are the plain WAV header, so no other chunk may be written before or after
      // the sound.
      ASSERT_EQ(wav.size(), 44 + bytes.size());
      // The signed device byte is stored with 128 added: -128 as 0, 0 as 128 and 127 as 255.
      for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(wav[44 + i], static_cast<unsigned char>(bytes[i] + 128)) << i;
    }
  }
}

TEST_F(FileOutputTest, UnfinishedOrRefusedOutputLeavesNoFile) {
  std::string error;
  {
    // The scope ends without a call to Finish, so the destructor has to remove the file although
    // the write itself succeeded.
    FileOutput out;
    ASSERT_TRUE(out.Open(dir / "half.wav", FileKind::kWav, error));
    std::vector<signed char> bytes = AllValues();
    ASSERT_TRUE(out.Write(bytes.data(), bytes.size(), error));
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "half.wav"));

  FileOutput out;
  EXPECT_FALSE(out.Open(dir / "missing" / "x.wav", FileKind::kWav, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(out.Open(dir / "x.mp3", FileKind::kUnknown, error));
  // Checks all three attempts at once: the unfinished file is gone and neither refused Open
  // created anything. The same object is used for both refusals, so a failed Open leaves it usable
  // for another try.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// A WAV whose sizes would pass 32 bits is written as RF64 with the same sample
// bytes; one that fits stays a plain WAV. The limit is lowered here, as 4 GiB
// cannot be written in a test.
TEST_F(FileOutputTest, WavPastTheLimitIsRF64) {
  const std::vector<signed char> bytes = AllValues();
  // 510 bytes, one frame less than the 512 that are written.
  const unsigned long long limit = bytes.size() - 2;
  struct Case { const char* name; long long frames; const char* magic; int format; };
  // The choice rests on the frame count announced to Open, not on what is written later, as each
  // case writes the same 256 frames. 255 frames are 510 bytes and still fit; 256 frames are 512
  // bytes and need RF64. A count of -1 means unknown and gives a plain WAV.
  const Case cases[] = {
      {"frames not known", -1, "RIFF", SF_FORMAT_WAV},
      {"at the limit", static_cast<long long>(limit / 2), "RIFF", SF_FORMAT_WAV},
      {"one frame past it", static_cast<long long>(limit / 2 + 1), "RF64", SF_FORMAT_RF64},
  };
  std::vector<unsigned char> plain;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path path = dir / "a.wav";
    std::string error;
    FileOutput out;
    // The limit has to be set before Open, which picks the header.
    out.SetWavDataLimit(limit);
    ASSERT_TRUE(out.Open(path, FileKind::kWav, error, c.frames)) << error;
    ASSERT_TRUE(out.Write(bytes.data(), bytes.size(), error)) << error;
    ASSERT_TRUE(out.Finish(error)) << error;
    std::vector<unsigned char> file = kwtest::ReadFileBytes(path);
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), c.magic);
    // The first case supplies the plain file that all cases are compared with, so it must stay
    // first in the list.
    if (c.frames < 0) plain = file;

    SF_INFO info{};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, c.format | SF_FORMAT_PCM_U8);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(bytes.size() / 2));
    std::vector<unsigned char> samples(bytes.size());
    EXPECT_EQ(sf_read_raw(in, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(in);
    // The same bytes as the plain WAV's sound.
    ASSERT_GE(plain.size(), samples.size());
    // The headers differ in length, so only the tails are compared: the last 512 bytes of the
    // plain file are its sound.
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), plain.end() - static_cast<long>(samples.size())));
  }
  // The real limit: a day of sound (7.6 GB) is RF64, a quarter of it a plain
  // WAV. Unfinished, the outputs remove their files again.
  for (long long frames : {44100LL * 86400 / 4, 44100LL * 86400}) {
    FileOutput out;
    std::string error;
    ASSERT_TRUE(out.Open(dir / "b.wav", FileKind::kWav, error, frames)) << error;
    // A quarter of a day is 1,905,120,000 bytes and fits. A whole day is 7,620,480,000 bytes and
    // does not. The 36 are the header bytes that a WAV's 32-bit RIFF size counts along with the
    // sound. Nothing is written here, so no large file arises.
    EXPECT_EQ(out.IsRF64(), 2 * frames > 0xFFFFFFFFLL - 36) << frames;
  }
}
