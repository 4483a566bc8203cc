// SPDX-License-Identifier: MIT
// The song details every program shows, and the padding of a module cut short
// in its sound data: read from the file as it is, never changing it, and
// never reading outside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwplay/module.h"
#include "kwplay/module_version.h"
#include "kwplay/song_details.h"
#include "module_builder.h"

using namespace kwtest;

namespace {

// Steps naming patterns up to 3; sampled 1 (looped) and 9;
// synthetic 2 with ADSR, EG and FX type 3 (FX does not survive in V.2) and
// synthetic 4 whose FX type 7 changes nothing; two tables except in ZMQV.
std::vector<uint8_t> DetailsSong(Version version) {
  ModuleBuilder b(version);
  b.Name("Details of a song").AddStep(1, 3, 2, 1).AddStep(2, 2, 1, 3);
  b.SetSampled(1, {"first sample", std::vector<int8_t>(40, 9), 4, 8, 0x0140});
  b.SetSampled(9, {"ninth", std::vector<int8_t>(100, 1)});
  if (version != Version::kZmqv) {
    b.AddTable(SquareTable()).AddTable(RampTable(-64, 4));
    Synth moving;
    moving.waveTable = 1;
    moving.adsrControl = 1;
    moving.egControl = 2;
    moving.fxType = 3;
    moving.volume = 40;
    b.SetSynth(2, moving);
    Synth still;
    still.fxType = 7;
    b.SetSynth(4, still);
  }
  return b.Build();
}

// The length as the loader and the song length give it for the whole file.
SongLength WholeLength(const std::vector<uint8_t>& file) {
  HeapImage image(file);
  Module module(image.data(), image.size());
  EXPECT_EQ(module.Init(), LoadResult::kLoaded);
  return MeasureSongLength(module);
}

}  // namespace

TEST(SongDetails, EachVersion) {
  struct Case {
    Version version;
    const char* tag;
    unsigned tables;
    const char* groups2;  // instrument 2's groups
  } const cases[] = {
      {Version::kV3, "V.3", 2, "ADSR EG FX"},
      {Version::kV2, "V.2", 2, "ADSR EG"},
      {Version::kZmqv, "ZMQV", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::vector<uint8_t> file = DetailsSong(c.version);
    HeapImage image(file);
    EXPECT_STREQ(VersionTag(ReadModuleVersion(image.data(), image.size())), c.tag);
    SongDetails d;
    ASSERT_EQ(ReadSongDetails(image.data(), image.size(), d), DetailsResult::kRead);
    EXPECT_EQ(image.Contents(), file);  // loading worked on a copy
    EXPECT_EQ(d.version, c.tag);
    EXPECT_EQ(d.name, "Details of a song");
    EXPECT_EQ(d.steps, 2u);
    EXPECT_EQ(d.patterns, 3u);
    EXPECT_EQ(d.synthTables, c.tables);
    const SongLength whole = WholeLength(file);
    EXPECT_EQ(d.length.ticks, whole.ticks);
    EXPECT_EQ(d.frames, d.length.ticks * 882);
    EXPECT_EQ(d.cut.state, ImageState::kComplete);
    EXPECT_EQ(d.cut.missing, 0u);

    const InstrumentDetails& first = d.instruments[0];
    ASSERT_TRUE(first.sampled);
    EXPECT_EQ(first.sample.name, "first sample");
    EXPECT_EQ(first.sample.length, 40u);
    EXPECT_EQ(first.sample.loopStart, 4u);
    EXPECT_EQ(first.sample.loopLength, 16u);
    EXPECT_EQ(first.sample.volume, 64u);  // the low byte of 0x0140
    EXPECT_EQ(d.instruments[8].sample.length, 100u);
    EXPECT_TRUE(d.instruments[14].sampled);
    if (!c.groups2) {
      EXPECT_TRUE(d.instruments[1].sampled);
      continue;
    }
    const SynthDetails& moving = d.instruments[1].synth;
    ASSERT_FALSE(d.instruments[1].sampled);
    EXPECT_EQ(moving.table, 1u);
    EXPECT_EQ(moving.waveLength, 32u);
    EXPECT_EQ(moving.volume, 40);
    EXPECT_EQ(GroupNames(moving), c.groups2);
    ASSERT_FALSE(d.instruments[3].sampled);
    EXPECT_EQ(GroupNames(d.instruments[3].synth), "none");  // FX type 7 leaves the wave
    EXPECT_EQ(SynthGroups(d.instruments[3].synth), 0u);
  }
}

// Cut in its sound data: the details are the whole module's, the missing bytes
// counted; cut before its patterns end: refused, with what is missing.
TEST(SongDetails, CutModules) {
  const std::vector<uint8_t> file = DetailsSong(Version::kV3);
  const size_t stepsEnd = 512 + 2 * 16, playable = stepsEnd + 3 * 48;
  struct Case {
    const char* what;
    size_t length;
    DetailsResult result;
    ImageState state;
    size_t missing;
    bool exact;
  } const cases[] = {
      {"one sample byte short", file.size() - 1, DetailsResult::kRead, ImageState::kPadded, 1, true},
      {"all sound data gone", playable, DetailsResult::kRead, ImageState::kPadded, file.size() - playable, true},
      {"a pattern byte short", playable - 1, DetailsResult::kTruncated, ImageState::kTruncated,
       file.size() - playable + 1, true},
      {"in the step list", stepsEnd - 10, DetailsResult::kTruncated, ImageState::kTruncated, 0, false},
      {"in the head", 300, DetailsResult::kTruncated, ImageState::kTruncated, 0, false},
  };
  const SongLength whole = WholeLength(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(c.length));
    HeapImage image(cut);
    SongDetails d;
    ASSERT_EQ(ReadSongDetails(image.data(), image.size(), d), c.result);
    EXPECT_EQ(image.Contents(), cut);
    EXPECT_EQ(d.version, "V.3");
    EXPECT_EQ(d.cut.state, c.state);
    EXPECT_EQ(d.cut.exact, c.exact);
    if (c.exact) EXPECT_EQ(d.cut.missing, c.missing);
    else EXPECT_GT(d.cut.missing, 0u);  // at least what the head alone tells
    if (c.result == DetailsResult::kRead) {
      EXPECT_EQ(d.length.ticks, whole.ticks);
      EXPECT_EQ(d.instruments[8].sample.length, 100u);
    }
  }
  EXPECT_EQ(MissingText({ImageState::kPadded, 1, true}), "1 byte missing");
  EXPECT_EQ(CutWarningText("cut.kwm", {ImageState::kPadded, 40, true}),
            "cut.kwm is truncated, 40 bytes missing: played as silence");
  EXPECT_EQ(CutRefusalText("cut.kwm", {ImageState::kTruncated, 7, false}), "cut.kwm: truncated, at least 7 bytes missing");
  EXPECT_EQ(TruncatedText({ImageState::kTruncated, 7, true}), "Module file truncated: 7 bytes missing");
}

TEST(SongDetails, NotModules) {
  std::vector<uint8_t> file = DetailsSong(Version::kV3);
  std::vector<uint8_t> unknown = file, noSteps = file;
  unknown[28] = '9';
  noSteps[31] = 0;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } const cases[] = {
      {"empty", {}}, {"text", std::vector<uint8_t>(700, 'a')}, {"unknown tag", unknown}, {"no steps", noSteps}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeapImage image(c.bytes.empty() ? std::vector<uint8_t>{0} : c.bytes);
    SongDetails d;
    EXPECT_EQ(ReadSongDetails(image.data(), c.bytes.size(), d), DetailsResult::kNotModule);
  }
}

// The padding step grows a malloc'd image with silence (zero in the file's
// signed form) and then loads; a truncated image stays as it was.
TEST(SongDetails, CompleteModuleImagePadsWithSilence) {
  const std::vector<uint8_t> file = DetailsSong(Version::kV3);
  for (size_t missing : {size_t{0}, size_t{30}, file.size() - 600}) {
    SCOPED_TRACE(missing);
    size_t size = file.size() - missing;
    auto* image = static_cast<unsigned char*>(std::malloc(size));
    std::memcpy(image, file.data(), size);
    ImageCheck check = CompleteModuleImage(image, size);
    EXPECT_EQ(check.missing, missing);
    if (missing <= 30) {
      EXPECT_EQ(check.state, missing ? ImageState::kPadded : ImageState::kComplete);
      ASSERT_EQ(size, file.size());
      EXPECT_EQ(std::memcmp(image, file.data(), file.size() - missing), 0);
      EXPECT_EQ(std::vector<uint8_t>(image + file.size() - missing, image + size), std::vector<uint8_t>(missing, 0));
      Module module(image, size);
      EXPECT_EQ(module.Init(), LoadResult::kLoaded);
    } else {
      EXPECT_EQ(check.state, ImageState::kTruncated);
      EXPECT_EQ(size, file.size() - missing);
    }
    std::free(image);
  }
}
