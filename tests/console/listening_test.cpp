// SPDX-License-Identifier: MIT
// The listening options from the command line: stems against --solo renders,
// 16-bit and float renders against the formula on the exact stream, the
// title and ReplayGain tags read back, and the refusals.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "child_process.h"
#include "module_builder.h"
#include "program_files.h"

using namespace kwtest;

namespace {

// Each voice its own instrument and rhythm, so every stem differs.
std::vector<uint8_t> FourVoiceSong() {
  // The saw climbs by 2 from -128 (i = 0) to 126 (i = 127), so each value fits an int8_t. The
  // square holds 90 for its first 32 samples and -90 for the other 32.
  std::vector<int8_t> saw(128), square(64);
  for (int i = 0; i < 128; ++i) saw[i] = static_cast<int8_t>(2 * i - 128);
  for (int i = 0; i < 64; ++i) square[i] = static_cast<int8_t>(i < 32 ? 90 : -90);
  ModuleBuilder b;
  b.Name("Stem Song").AddStep(1, 2, 3, 4);
  b.SetSampled(1, {"saw", saw, 0, 64, 60}).SetSampled(2, {"square", square, 0, 32, 40});
  // Voice 1 has a cell on each of the 16 rows, voice 2 on even rows, voice 3 on rows 0, 3, 6 up to
  // 15, voice 4 on rows 1, 5, 9 and 13. Voice 4's first values there are 18, 20, 22 and 24, since
  // row / 2 drops the half. The stem test relies on these patterns giving four different files.
  for (int row = 0; row < 16; ++row) {
    b.SetCell(1, row, {static_cast<uint8_t>(12 + row % 5), 1, 0, 0});
    if (row % 2 == 0) b.SetCell(2, row, {static_cast<uint8_t>(20 + row), 2, 0, 0});
    if (row % 3 == 0) b.SetCell(3, row, {static_cast<uint8_t>(30 - row), 1, 0, 0});
    if (row % 4 == 1) b.SetCell(4, row, {static_cast<uint8_t>(18 + row / 2), 2, 0, 0});
  }
  return b.Build();
}

// The samples of a sound file as floats, with its title.
struct Sound {
  // Interleaved: a stereo file holds left, right, left, right, so frame n starts at index 2 * n.
  std::vector<float> samples;
  // Stays empty when the file carries no title.
  std::string title;
  // The sample encoding only, without the container bits.
  int format = 0;
  int rate = 0;  // Hz
};

// A file that cannot be opened is recorded as a failure but does not stop the test: the caller
// gets an empty Sound with format and rate 0.
Sound ReadSound(const std::string& path) {
  Sound sound;
  // libsndfile wants the format field zero before it opens a file for reading, hence the braces.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
    return sound;
  }
  // Masking off the container lets a 16-bit WAV and a 16-bit FLAC both compare equal to
  // SF_FORMAT_PCM_16.
  sound.format = info.format & SF_FORMAT_SUBMASK;
  sound.rate = info.samplerate;
  sound.samples.resize(static_cast<size_t>(info.frames * info.channels));
  // libsndfile scales integer samples to the range -1 to 1 here, so 8-bit, 16-bit and float
  // renders can be compared directly.
  sf_read_float(file, sound.samples.data(), static_cast<sf_count_t>(sound.samples.size()));
  // The returned pointer is null without a title and belongs to the open file, so the text is
  // copied before sf_close.
  if (const char* title = sf_get_string(file, SF_STR_TITLE)) sound.title = title;
  sf_close(file);
  return sound;
}

// Finds NAME= and lets strtod read up to the first character that is no part of a number:
// "REPLAYGAIN_TRACK_GAIN=-3.21 dB" gives -3.21. A missing tag gives NaN, which callers can tell
// apart from a true 0. The name is matched with its case.
double Tag(const std::string& tags, const std::string& name) {
  size_t at = tags.find(name + "=");
  return at == std::string::npos ? NAN : std::strtod(tags.c_str() + at + name.size() + 1, nullptr);
}

class ListeningTest : public ScratchFolder {
 protected:
  // Renders three seconds of the song to out, with the options placed before the song. The ASSERT
  // inside needs a void function and leaves only this helper when it fails; the calling test runs
  // on.
  void Render(std::vector<std::string> options, const std::string& out, const std::string& song) {
    std::vector<std::string> args{kKwplay, "--render", out, "--seconds", "3"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(song);
    ChildResult r = RunChild(args, {}, "", 60);
    ASSERT_EQ(r.status, 0) << r.err;
  }
};

}  // namespace

TEST_F(ListeningTest, EachStemIsTheSoloRenderOfItsVoice) {
  const std::string song = WriteFile("four.kwm", FourVoiceSong());
  // The raw case has no listening options because that format refuses them; the last two wav cases
  // check that stems pass through the same listening stage as a solo render.
  struct Case {
    const char* format;
    std::vector<std::string> listening;
  } cases[] = {{"wav", {}}, {"flac", {}}, {"raw", {}}, {"wav", {"--stereo", "60", "--gain", "-3"}}, {"wav", {"--float"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + (c.listening.empty() ? "" : " " + c.listening[0]));
    const std::filesystem::path stems = dir / "stems";
    // The three wav cases produce the same file names, so a stem left from an earlier case could
    // otherwise be compared in place of a new one.
    std::filesystem::remove_all(stems);
    std::vector<std::string> args{kKwplay, "--stems", stems.string(), "-j", "2", "--format", c.format, "--seconds", "3"};
    args.insert(args.end(), c.listening.begin(), c.listening.end());
    args.push_back(song);
    ChildResult r = RunChild(args, {}, "", 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "4 written, 0 skipped, 0 failed\n");
    std::vector<std::vector<uint8_t>> seen;
    for (int voice = 1; voice <= 4; ++voice) {
      const std::string solo = (dir / ("solo." + std::string(c.format))).string();
      std::vector<std::string> options = {"--solo", std::to_string(voice)};
      options.insert(options.end(), c.listening.begin(), c.listening.end());
      Render(options, solo, song);
      const auto stem = ReadFile(stems / ("four.voice" + std::to_string(voice) + "." + c.format));
      // Whole files are compared, headers included, not just the decoded samples.
      EXPECT_EQ(stem, ReadFile(solo)) << "voice " << voice;
      // Equality with the solo render alone would also hold if both options ignored the voice and
      // wrote the full mix; four distinct stems rule that out.
      EXPECT_EQ(std::find(seen.begin(), seen.end(), stem), seen.end()) << "voice " << voice << " repeats another";
      seen.push_back(stem);
    }
  }
}

TEST_F(ListeningTest, RendersFollowTheFormulaOnTheExactStream) {
  const std::string song = WriteFile("four.kwm", FourVoiceSong());
  const std::string plain = (dir / "plain.wav").string();
  Render({}, plain, song);
  const Sound exact = ReadSound(plain);  // 8-bit: each sample L / 128
  // The wanted values below are computed from this file, so the test stops if it is not the 8-bit
  // stream.
  ASSERT_EQ(exact.format, SF_FORMAT_PCM_U8);
  EXPECT_EQ(exact.title, "");  // a plain render stays as it always was
  struct Case {
    // Width in percent, where 0 is mono, 100 leaves the sides alone and 200 doubles their
    // difference; gain in decibels.
    double width, db;
    bool floats;
  } cases[] = {{0, 0, false}, {30, -4, false}, {200, 6, false}, {100, 0, true}, {150, -1.5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "% " << c.db << " dB" << (c.floats ? " float" : ""));
    const std::string out = (dir / "out.wav").string();
    // std::to_string writes a double in plain decimal form, such as -1.500000, and not with an
    // exponent, a form --gain refuses.
    std::vector<std::string> options{"--stereo", std::to_string(c.width), "--gain", std::to_string(c.db)};
    if (c.floats) options.push_back("--float");
    Render(options, out, song);
    const Sound got = ReadSound(out);
    EXPECT_EQ(got.format, c.floats ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    EXPECT_EQ(got.title, "Stem Song");
    // The loop below indexes both vectors by the size of the plain one, so a shorter render has to
    // stop the test here.
    ASSERT_EQ(got.samples.size(), exact.samples.size());
    // Decibels of amplitude: 6 dB is a factor of about 1.995, -4 dB about 0.631.
    const double gain = std::pow(10.0, c.db / 20.0);
    for (size_t i = 0; i < exact.samples.size(); i += 2) {
      // Splits the frame into middle and half difference, and scales only the difference by the
      // width. With l = 0.5, r = 0.25 and width 200, m is 0.375 and d is 0.125 * 2 = 0.25, so
      // before gain the sides become 0.625 and 0.125.
      const double l = exact.samples[i], r = exact.samples[i + 1], m = (l + r) / 2, d = (l - r) / 2 * c.width / 100;
      const double want[2] = {(m + d) * gain, (m - d) * gain};
      for (int side = 0; side < 2; ++side) {
        // Float renders are expected unclamped, even beyond full scale. The 16-bit ones are
        // compared in integer steps, one step of difference allowed: a wanted 1.8 scales to about
        // 58982 and is clamped to 32767.
        if (c.floats)
          ASSERT_NEAR(got.samples[i + side], want[side], 1e-6) << "frame " << i / 2;
        else
          ASSERT_NEAR(got.samples[i + side] * 32768.0, std::clamp(std::round(want[side] * 32768.0), -32768.0, 32767.0), 1)
              << "frame " << i / 2;
      }
    }
  }
}

TEST_F(ListeningTest, FlacRendersCarryTheirTitleAndReplayGain) {
  const std::string song = WriteFile("four.kwm", FourVoiceSong());
  for (const char* option : {"--crossfeed", "--normalize"}) {
    SCOPED_TRACE(option);
    const std::string out = (dir / "out.flac").string();
    Render({option}, out, song);
    // Writes the tags to standard output as NAME=value lines, the form Tag searches.
    const std::string tags = kwtest::ShellOutput("metaflac --export-tags-to=- '" + out + "'");
    EXPECT_NE(tags.find("title=Stem Song\n"), std::string::npos) << tags;
    const double gain = Tag(tags, "REPLAYGAIN_TRACK_GAIN"), peak = Tag(tags, "REPLAYGAIN_TRACK_PEAK");
    ASSERT_FALSE(std::isnan(gain)) << tags;
    ASSERT_FALSE(std::isnan(peak)) << tags;
    const Sound sound = ReadSound(out);
    // The peak is the largest absolute sample over both channels, with full scale as 1.
    double largest = 0;
    for (float x : sound.samples) largest = std::max(largest, std::fabs(double(x)));
    EXPECT_NEAR(peak, largest, 1e-5);  // the file's own peak
    // Normalised (on one pass; the file holds a pass and a half), the file
    // sits at the reference, or its peak at full scale.
    if (std::string(option) == "--normalize") EXPECT_TRUE(std::fabs(gain) <= 0.1 || largest > 0.999) << tags;
  }
}

// Mean of the squared samples over both channels. Dividing by the count makes renders of different
// rates comparable; an empty vector gives NaN.
double MeanPower(const std::vector<float>& samples) {
  double sum = 0;
  for (float x : samples) sum += double(x) * x;
  return sum / double(samples.size());
}

// --rate resamples after the stage: the file's header says the rate, a pass
// lasts as long and sounds as loud; 44100 is no resampling at all.
TEST_F(ListeningTest, RateResamplesRendersAfterTheStage) {
  const std::string song = WriteFile("four.kwm", FourVoiceSong());
  const std::string plain = (dir / "plain.wav").string(), same = (dir / "same.wav").string();
  Render({}, plain, song);
  Render({"--rate", "44100"}, same, song);
  // Asking for the rate the stream already has must leave the file byte for byte as the plain
  // render, title tag and sample format included.
  EXPECT_EQ(ReadFile(same), ReadFile(plain));
  const Sound exact = ReadSound(plain);
  const double frames = double(exact.samples.size() / 2);
  struct Case {
    const char* file;
    std::vector<std::string> options;
    int rate, format;
  } cases[] = {{"out.wav", {"--rate", "48000"}, 48000, SF_FORMAT_PCM_16},
               {"out.flac", {"--rate", "32000"}, 32000, SF_FORMAT_PCM_16},
               {"out.wav", {"--rate", "192000", "--float"}, 192000, SF_FORMAT_FLOAT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string out = (dir / c.file).string();
    Render(c.options, out, song);
    const Sound got = ReadSound(out);
    EXPECT_EQ(got.rate, c.rate);
    EXPECT_EQ(got.format, c.format);
    EXPECT_EQ(got.title, "Stem Song");
    // The length in frames scales with the rate: 132300 frames at 44100 Hz become 144000 at 48000
    // Hz. Two frames of slack cover the ends of the resampled stream.
    EXPECT_NEAR(double(got.samples.size() / 2), std::round(frames * c.rate / 44100), 2.0);
    // The ratio of mean powers in decibels; 0.2 dB allows a difference of roughly 5 percent in
    // power.
    EXPECT_NEAR(10 * std::log10(MeanPower(got.samples) / MeanPower(exact.samples)), 0.0, 0.2);
  }
}

TEST_F(ListeningTest, OptionsThatCannotWorkAreRefused) {
  const std::string song = WriteFile("four.kwm", FourVoiceSong());
  const std::string out = (dir / "out.wav").string();
  // Ends the messages about the options themselves; the two about an out.raw that cannot be
  // written end without it.
  const std::string help = " (see kwplay --help)\n";
  // Each case pairs the arguments with the whole of standard error. Values are refused for their
  // form as well as their range: 1e1 would be 10 dB, within the limits, yet is turned down.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--stereo", "201", song}, "kwplay: --stereo needs a width from 0 to 200 (percent), not '201'" + help},
      {{"--stereo", "-1", song}, "kwplay: --stereo needs a width from 0 to 200 (percent), not '-1'" + help},
      {{"--gain", "12.5", song}, "kwplay: --gain needs a gain from -60 to 12 (dB), not '12.5'" + help},
      {{"--gain", "1e1", song}, "kwplay: --gain needs a gain from -60 to 12 (dB), not '1e1'" + help},
      {{"--crossfeed=loud", song}, "kwplay: --crossfeed takes default, cmoy or jmeier, not 'loud'" + help},
      {{"--float", song}, "kwplay: --float goes only with --render, --render-dir or --stems" + help},
      {{"--render", out, "--float", "--format", "flac", song}, "kwplay: --float writes WAV only" + help},
      {{"--render", out, "--gain", "-1", "--format", "raw", song},
       "kwplay: --format raw holds the exact 8-bit stream only: with --stereo, --gain, --normalize, --crossfeed or "
       "--float use wav or flac" + help},
      {{"--stems", out, "--solo", "2", song}, "kwplay: --stems makes one file for each voice: it takes no --mute or --solo" + help},
      {{"--rate", "48000", song}, "kwplay: --rate goes only with --render, --render-dir or --stems" + help},
      {{"--render", out, "--rate", "7999", song}, "kwplay: --rate needs a rate from 8000 to 192000 (Hz), not '7999'" + help},
      {{"--render", out, "--rate", "48000", "--format", "raw", song},
       "kwplay: --format raw holds the exact 8-bit stream only: with --rate use wav or flac" + help},
      {{"--render", (dir / "out.raw").string(), "--rate", "48000", song},
       "kwplay: cannot write " + (dir / "out.raw").string() + ": a raw file holds the exact 8-bit stream only (use .wav or .flac)\n"},
      {{"--info", "--normalize", song},
       "kwplay: --info takes no listening options (--stereo, --gain, --normalize, --crossfeed)" + help},
      {{"--render", (dir / "out.raw").string(), "--stereo", "50", song},
       "kwplay: cannot write " + (dir / "out.raw").string() + ": a raw file holds the exact 8-bit stream only (use .wav or .flac)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{kKwplay};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.err);
    ChildResult r = RunChild(args, {}, "", 30);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, c.err);
  }
  // Two cases name out.raw as their output, so its absence shows that the refusal comes without
  // leaving a file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.raw"));
}
