// SPDX-License-Identifier: MIT
// What views draw through the C API: the pattern rows are the lines kwplay's
// pattern view prints, and each voice's samples are the --solo stream at the
// frames just rendered, across seeks and with the voice muted.
#include <algorithm>
#include <set>
#include <string>

#include "child_process.h"
#include "library_fixture.h"
#include "module_builder.h"

using namespace kwtest;

namespace {

std::string PatternText(const kwplay_song* song, int step, int row) {
  char text[128];
  const int length = kwplay_get_pattern_text(song, step, row, text, sizeof text);
  EXPECT_GE(length, 0);
  EXPECT_LT(length, static_cast<int>(sizeof text));
  return length < 0 ? "" : text;
}

// The pattern views kwplay drew on its terminal: each a header line and the
// rows under it, the row heard marked with '>'.
std::vector<std::vector<std::string>> DrawnViews(const std::string& output) {
  std::vector<std::vector<std::string>> views;
  const std::string end = "\033[K\n";
  for (size_t at = 0, next; (next = output.find(end, at)) != std::string::npos; at = next + end.size()) {
    std::string line = output.substr(at, next - at);
    const size_t cleared = line.rfind("\033[J");
    if (cleared != std::string::npos) line.erase(0, cleared + 3);
    const size_t returned = line.rfind('\r');
    if (returned != std::string::npos) line.erase(0, returned + 1);
    if (line.rfind("    | pat ", 0) == 0)
      views.push_back({line});
    else if (!views.empty())
      views.back().push_back(line);
  }
  return views;
}

// Every view drawn is a step's header and rows as the library gives them,
// while the song plays on, moves steps and seeks.
TEST(PatternText, IsWhatTheConsolesPatternViewPrints) {
  for (const char* name : kDemoSongs) {
    SCOPED_TRACE(name);
    SongHandle song = OpenBytes(ReadModule(DemoPath(name)));
    ASSERT_TRUE(song);
    PtyChild child({KWPLAY_PROGRAM, "--pattern", "--start", "0:05", DemoPath(name)}, {"SDL_AUDIODRIVER=dummy"});
    auto views = [&] { return DrawnViews(child.Output()).size(); };
    auto drawnMore = [&](size_t count) {
      return child.WaitUntil([&](const std::string& out) { return DrawnViews(out).size() >= count; }, 30);
    };
    ASSERT_TRUE(drawnMore(3)) << child.Output();
    for (const char* key : {"n", "n", "f", "p", "B"}) {
      const size_t before = views();
      child.Type(key);
      ASSERT_TRUE(drawnMore(before + 3)) << "after " << key;
    }
    child.Type("q");
    ASSERT_TRUE(child.WaitForExit(30));

    std::set<int> steps;
    for (const auto& view : DrawnViews(child.Output())) {
      if (view.size() < 2) continue;  // cut short by the end of the output
      int found = -1;
      for (int step = 0; step < kwplay_get_steps(song.get()) && found < 0; ++step) {
        if (PatternText(song.get(), step, -1) != view[0]) continue;
        bool same = true;
        for (size_t i = 1; i < view.size() && same; ++i) {
          std::string line = view[i];
          if (line.empty()) continue;  // before the first row or after the last
          const int row = std::stoi(line.substr(1, 2));
          if (line[0] == '>') line[0] = ' ';
          same = line == PatternText(song.get(), step, row);
        }
        if (same) found = step;
      }
      EXPECT_GE(found, 0) << "no step draws as\n" << view[0] << "\n" << view[1];
      steps.insert(found);
    }
    EXPECT_GE(steps.size(), 3u) << "the view followed the step moves and seeks";
  }
}

// The structured row is the text's data; the text is cut like snprintf.
TEST(PatternText, RowsAsDataAndTheirLimits) {
  ModuleBuilder b;
  Step step;
  step.pattern = {1, 2, 1, 2};
  step.transpose = {3, 0, 0xFF, 0};
  step.soundTranspose = {0, 1, 0, 0};
  b.AddStep(step).AddTable(SquareTable());
  b.SetSampled(1, {"a", std::vector<int8_t>(16, 10)});
  b.SetCell(1, 4, {10, 2, 12, 0x3A}).SetCell(2, 4, {90, 0, 10, 0x10});
  const std::vector<uint8_t> file = b.Build();
  SongHandle song = OpenBytes({file.begin(), file.end()});
  ASSERT_TRUE(song);
  const std::string text = PatternText(song.get(), 0, 4);
  EXPECT_EQ(text, " 04 | C-2 02 C 3A | ?5A .. A 10 | G#1 02 C 3A | ?5A .. A 10");
  EXPECT_EQ(PatternText(song.get(), 0, -1), "    | pat 1 +3    | pat 2 /+1   | pat 1 -1    | pat 2");

  kwplay_pattern_cell cells[4];
  cells[0].size = sizeof cells[0];
  ASSERT_EQ(kwplay_get_pattern_row(song.get(), 0, 4, cells), KWPLAY_OK);
  EXPECT_EQ(cells[0].note, 13);
  EXPECT_EQ(cells[0].instrument, 2);
  EXPECT_EQ(cells[0].command, 12);
  EXPECT_EQ(cells[0].value, 0x3A);
  EXPECT_STREQ(cells[1].note_name, "?5A");
  EXPECT_EQ(cells[1].instrument, 0) << "no instrument stays none";
  EXPECT_EQ(cells[2].note, 9);
  // A caller built against a cell that ended after the note fills no more.
  struct OldCell {
    size_t size;
    int note;
  };
  struct {
    OldCell cells[4];
    int guard;
  } old = {};
  old.cells[0].size = sizeof(OldCell);
  old.guard = -7;
  ASSERT_EQ(kwplay_get_pattern_row(song.get(), 0, 4, reinterpret_cast<kwplay_pattern_cell*>(old.cells)), KWPLAY_OK);
  EXPECT_EQ(old.cells[0].note, 13);
  EXPECT_EQ(old.cells[1].note, 90);
  EXPECT_EQ(old.guard, -7) << "nothing written past the four old cells";

  char cut[8];
  EXPECT_EQ(kwplay_get_pattern_text(song.get(), 0, 4, cut, sizeof cut), static_cast<int>(text.size()));
  EXPECT_STREQ(cut, text.substr(0, 7).c_str());
  EXPECT_EQ(kwplay_get_pattern_text(song.get(), 0, 4, nullptr, 0), static_cast<int>(text.size()));
  struct Bad {
    int step, row;
  };
  for (Bad bad : {Bad{1, 0}, Bad{-1, 0}, Bad{0, 16}, Bad{0, -2}}) {
    EXPECT_EQ(kwplay_get_pattern_text(song.get(), bad.step, bad.row, cut, sizeof cut), KWPLAY_ERROR_ARGUMENT);
    EXPECT_EQ(kwplay_get_pattern_row(song.get(), bad.step, bad.row < 0 ? -1 : bad.row, cells), KWPLAY_ERROR_ARGUMENT);
  }
  EXPECT_EQ(kwplay_get_pattern_text(nullptr, 0, 0, cut, sizeof cut), KWPLAY_ERROR_ARGUMENT);
  EXPECT_EQ(kwplay_get_pattern_text(song.get(), 0, 0, nullptr, 4), KWPLAY_ERROR_ARGUMENT);
  cells[0].size = 2;
  EXPECT_EQ(kwplay_get_pattern_row(song.get(), 0, 0, cells), KWPLAY_ERROR_ARGUMENT);
}

// Four voices of different kinds on both sides: a looped sample, a one-shot
// sample, a synth wave with an LFO, and notes that change on the way.
std::vector<uint8_t> FourVoiceSong(Version version) {
  ModuleBuilder b(version);
  b.AddStep(1, 2, 3, 4).AddStep(2, 3, 4, 1).AddTable(SquareTable()).AddTable(RampTable(-64, 5));
  std::vector<int8_t> ramp(600);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int8_t>(i * 7);
  Sampled looped{"loop", ramp};
  looped.repeatStart = 100;
  looped.repeatWords = 150;
  b.SetSampled(1, looped);
  b.SetSampled(2, {"once", std::vector<int8_t>(300, 90), 0, 0, 40});
  Synth synth;
  synth.waveTable = 1;
  synth.lfoControl = 1;
  synth.lfoTable = 2;
  synth.lfoDepth = 20;
  synth.lfoLength = 32;
  synth.lfoSpeed = 2;
  b.SetSynth(3, synth);
  for (uint16_t pattern = 1; pattern <= 4; ++pattern)
    for (int row = 0; row < 16; row += 2 + pattern % 3)
      b.SetCell(pattern, row, {static_cast<uint8_t>(20 + 3 * pattern + row), static_cast<uint8_t>(1 + (pattern + row) % 3), 0, 0});
  return b.Build();
}

// The voice samples are the solo stream at the frames rendered last, pull by
// pull, after seeks, with voice 1 muted; off, and right after a seek, they
// hold no more than was rendered.
TEST(VoiceSamples, AreTheSoloStreamAtTheFramesJustRendered) {
  for (Version version : {Version::kV3, Version::kV2, Version::kZmqv}) {
    SCOPED_TRACE(static_cast<int>(version));
    const std::vector<uint8_t> file = FourVoiceSong(version);
    const std::vector<unsigned char> bytes(file.begin(), file.end());
    SongHandle song = OpenBytes(bytes);
    ASSERT_TRUE(song);
    const int64_t length = kwplay_get_length_frames(song.get());
    ASSERT_GT(length, 3 * 44100);
    std::vector<signed char> solo[4];
    for (unsigned v = 0; v < 4; ++v) solo[v] = CoreStream(bytes, length, 15u & ~(1u << v));
    ASSERT_EQ(kwplay_set_mute_mask(song.get(), 2), KWPLAY_OK);

    std::vector<int8_t> got(2 * KWPLAY_MAX_SCOPE_FRAMES), part(2 * 5000);
    EXPECT_EQ(kwplay_render_s8(song.get(), part.data(), 1000), 1000);
    EXPECT_EQ(kwplay_get_voice_samples(song.get(), 0, got.data(), 100), 0) << "off";
    ASSERT_EQ(kwplay_set_voice_scopes(song.get(), 1), KWPLAY_OK);
    EXPECT_EQ(kwplay_get_voice_samples(song.get(), 0, got.data(), 100), 0) << "nothing rendered since";

    // Frames rendered since the scopes came on or the song moved; they fill
    // from the next tick, so the rest of the tick under way does not count.
    int64_t since = -((882 - 1000 % 882) % 882);
    bool mutedSounds = false;
    struct Move {
      int64_t seekTo;  // -1: none
      int64_t pull;
    };
    for (Move move : {Move{-1, 700}, Move{-1, 5000}, Move{-1, 1}, Move{100000, 1500}, Move{100000, 3000},
                      Move{4410, 882}, Move{20 * 882, 5000}, Move{length - 3000, 4000}}) {
      if (move.seekTo >= 0) {
        ASSERT_EQ(kwplay_seek_frame(song.get(), move.seekTo), KWPLAY_OK);
        since = 0;
      }
      const int64_t rendered = kwplay_render_s8(song.get(), part.data(), move.pull);
      since += rendered;
      const int64_t at = kwplay_get_position_frames(song.get());
      for (int v = 0; v < 4; ++v) {
        const int64_t n = kwplay_get_voice_samples(song.get(), v, got.data(), KWPLAY_MAX_SCOPE_FRAMES);
        ASSERT_GE(n, std::min<int64_t>(since, KWPLAY_MAX_SCOPE_FRAMES)) << "at " << at;
        ASSERT_LE(n, std::min<int64_t>(at, KWPLAY_MAX_SCOPE_FRAMES));
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + 2 * n, solo[v].begin() + 2 * (at - n)))
            << "voice " << v << " at " << at;
        if (v == 1) mutedSounds |= std::any_of(got.begin(), got.begin() + 2 * n, [](int8_t s) { return s != 0; });
      }
    }
    EXPECT_TRUE(mutedSounds) << "the muted voice shows what it would sound";
    EXPECT_EQ(kwplay_get_voice_samples(song.get(), 4, got.data(), 10), KWPLAY_ERROR_ARGUMENT);
    EXPECT_EQ(kwplay_get_voice_samples(song.get(), 0, got.data(), KWPLAY_MAX_SCOPE_FRAMES + 1), KWPLAY_ERROR_ARGUMENT);
    EXPECT_EQ(kwplay_set_voice_scopes(song.get(), 2), KWPLAY_ERROR_ARGUMENT);
    ASSERT_EQ(kwplay_set_voice_scopes(song.get(), 0), KWPLAY_OK);
    EXPECT_EQ(kwplay_get_voice_samples(song.get(), 0, got.data(), 100), 0);
  }
}

}  // namespace
