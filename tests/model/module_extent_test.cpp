// SPDX-License-Identifier: MIT
// How long a module image should be, from its head and step list: exact once
// the step list is whole, a lower bound before, every read inside the bytes
// given, and in step with what Init accepts.
#include <gtest/gtest.h>

#include <vector>

#include "kwplay/module.h"
#include "kwplay/module_extent.h"
#include "module_builder.h"

using namespace kwtest;

namespace {

// Two steps naming patterns up to 3, two synth tables (none in ZMQV), and
// three sampled instruments.
std::vector<uint8_t> ExtentSong(Version version) {
  ModuleBuilder b(version);
  b.Name("extent").AddStep(1, 3, 2, 1).AddStep(2, 2, 1, 3);
  if (version != Version::kZmqv) b.AddTable(SquareTable()).AddTable(RampTable(-64, 4));
  b.SetSampled(1, {"a", std::vector<int8_t>(40, 9)}).SetSampled(3, {"b", std::vector<int8_t>(6, -9)});
  b.SetSampled(9, {"c", std::vector<int8_t>(100, 1), 10, 20});
  b.SetSynth(2, Synth{});
  return b.Build();
}

}  // namespace

TEST(ModuleExtent, EveryCutOfEveryVersion) {
  for (Version version : {Version::kV3, Version::kV2, Version::kZmqv}) {
    SCOPED_TRACE(static_cast<int>(version));
    const std::vector<uint8_t> file = ExtentSong(version);
    const size_t stepsEnd = 512 + 2 * 16, playable = stepsEnd + 3 * 48;
    const size_t sound = (version == Version::kZmqv ? 0 : 2 * 64) + 40 + 6 + 100;
    ASSERT_EQ(file.size(), playable + sound);
    // Every prefix, from nothing to the whole file, in a buffer of exactly its
    // size so that a read past it is caught.
    for (size_t length = 0; length <= file.size(); ++length) {
      SCOPED_TRACE(length);
      HeapImage image(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(length)));
      ModuleExtent e = MeasureModuleExtent(length ? image.data() : nullptr, length);
      bool tagInside = length >= (version == Version::kZmqv ? 30u : 29u);
      ASSERT_EQ(e.isModule, tagInside);
      if (!e.isModule) continue;
      EXPECT_EQ(e.exact, length >= stepsEnd);
      if (e.exact) {
        EXPECT_EQ(e.playable, playable);
        EXPECT_EQ(e.expected, file.size());
      } else {
        EXPECT_LE(e.playable, playable);
        EXPECT_LE(e.expected, file.size());
        EXPECT_GT(e.expected, length);
      }
      Module module(image.data(), image.size());
      EXPECT_EQ(module.Init(), length == file.size() ? LoadResult::kLoaded : LoadResult::kNotModule);
    }
  }
}

TEST(ModuleExtent, WhatIsNoModule) {
  std::vector<uint8_t> file = ExtentSong(Version::kV3);
  struct Case { const char* name; size_t at; uint8_t value; };
  const Case cases[] = {
      {"unknown version tag", 28, '9'},
      {"no steps", 31, 0},  // the count's high byte is 0 already
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = file;
    bad[c.at] = c.value;
    HeapImage image(bad);
    EXPECT_FALSE(MeasureModuleExtent(image.data(), image.size()).isModule);
  }
  // Bytes after the sample data are no part of the module.
  ModuleBuilder b;
  b.AddStep(1, 1, 1, 1).Trailer({1, 2, 3});
  std::vector<uint8_t> trailed = b.Build();
  HeapImage image(trailed);
  ModuleExtent e = MeasureModuleExtent(image.data(), image.size());
  EXPECT_TRUE(e.isModule && e.exact);
  EXPECT_EQ(e.expected, trailed.size() - 3);
  EXPECT_EQ(MeasureModuleExtent(nullptr, 0).isModule, false);
}

// The head check as a stream's bytes arrive: what it needs next, then a
// verdict that takes the file's length into account when it is known.
TEST(ModuleHead, VerdictsAsTheBytesArrive) {
  for (Version version : {Version::kV3, Version::kV2, Version::kZmqv}) {
    SCOPED_TRACE(static_cast<int>(version));
    const std::vector<uint8_t> file = ExtentSong(version);
    const size_t stepsEnd = 512 + 2 * 16, playable = stepsEnd + 3 * 48;
    for (size_t length = 0; length <= file.size(); ++length) {
      SCOPED_TRACE(length);
      HeapImage image(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(length)));
      ModuleHeadCheck check = CheckModuleHead(length ? image.data() : nullptr, length, 0);
      EXPECT_TRUE(check.inRange);
      if (length >= stepsEnd) {
        EXPECT_EQ(check.verdict, HeadVerdict::kModule);
        EXPECT_EQ(check.extent.expected, file.size());
      } else {
        EXPECT_EQ(check.verdict, HeadVerdict::kNeedMore);
        EXPECT_EQ(check.needed, length < 32 ? 32u : length < 512 ? 512u : stepsEnd);
      }
    }
    HeapImage whole(file);
    struct Case { size_t fileLength; HeadVerdict verdict; };
    const Case cases[] = {
        {file.size(), HeadVerdict::kModule},
        {playable, HeadVerdict::kModule},  // cut in its sound data: it plays
        {playable - 1, HeadVerdict::kNotModule},
        {300, HeadVerdict::kNotModule},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.fileLength);
      EXPECT_EQ(CheckModuleHead(whole.data(), std::min(whole.size(), c.fileLength), c.fileLength).verdict, c.verdict);
    }
  }
}

TEST(ModuleHead, RangesAndText) {
  struct Case { const char* name; std::vector<uint8_t> file; HeadVerdict verdict; bool inRange; };
  ModuleBuilder loud;
  loud.AddStep(1, 1, 1, 1).SetSampled(2, {"loud", std::vector<int8_t>(10, 1), 0, 0, 65});
  ModuleBuilder noPattern;
  noPattern.AddStep(1, 0, 1, 1);
  ModuleBuilder oldSynth(Version::kV2);  // its volume sits at record byte 25
  oldSynth.AddStep(1, 1, 1, 1).AddTable(SquareTable()).SetSynth(1, Synth{});
  std::string text(4000, 'x');
  text.replace(0, 41, "These notes were made for V.3 of the app.");
  const Case cases[] = {
      {"a volume of 65", loud.Build(), HeadVerdict::kModule, false},
      {"pattern number 0", noPattern.Build(), HeadVerdict::kModule, false},
      {"V.2 synthetic record", oldSynth.Build(), HeadVerdict::kModule, true},
      {"text with the tag at byte 26", {text.begin(), text.end()}, HeadVerdict::kNotModule, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeapImage image(c.file);
    ModuleHeadCheck check = CheckModuleHead(image.data(), image.size(), image.size());
    EXPECT_EQ(check.verdict, c.verdict);
    if (c.verdict == HeadVerdict::kModule) {
      EXPECT_EQ(check.inRange, c.inRange);
    }
  }
}
