// SPDX-License-Identifier: MIT
// The console's render and info modes called directly with filled options:
// the span of a render, muting, standard output (file, pipe, terminal),
// batch rendering into a folder, and --info as text and as JSON.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "console_options.h"
#include "console_song.h"
#include "kwplay/loudness.h"
#include "kwplay/module.h"
#include "kwplay/song_length.h"
#include "kwplay/sound_player.h"
#include "program_files.h"
#include "pulled_stream.h"
#include "render_dir.h"

using namespace kwtest;

namespace {

// Frames per second. A frame is two bytes of raw sound, one for each channel, which is where the
// factor 2 in the sizes and offsets below comes from.
constexpr long long kRate = 44100;

// Four voices over twelve steps with a speed change and a jump over a step,
// so a pass is not a plain multiple of the steps. `silentVoice` (0..3), when given,
// gets a pattern that keeps only the part's speed change and jump.
std::vector<uint8_t> Song(const std::string& name = "modes song", int silentVoice = -1) {
  // The speed change sits in pattern 3 (voice 2, counted from 0) and the jump in pattern 6 (voice
  // 3, step 3 only). Both steer the whole song, so a silenced voice must keep them, or the other
  // voices would play at other times than in the full song.
  ModuleBuilder b = ConsoleSongVoices(name);
  for (int step = 0; step < 12; ++step) {
    std::array<uint16_t, 4> patterns{1, 2, 3, static_cast<uint16_t>(step == 3 ? 6 : 4)};
    // Voice 2 gets pattern 8, the bare speed change, in every step. Voice 3 gets pattern 7, the
    // bare jump, in step 3 and the empty pattern 5 elsewhere. Voices 0 and 1 steer nothing and get
    // pattern 5 throughout.
    if (silentVoice >= 0) patterns[silentVoice] = silentVoice == 2 ? 8 : step == 3 && silentVoice == 3 ? 7 : 5;
    b.AddStep(patterns[0], patterns[1], patterns[2], patterns[3]);
  }
  // Notes 18 to 25 fall on the even rows 0 to 14, which leaves row 15 free for the jump.
  for (int row = 0; row < 16; row += 2) b.SetCell(6, row, {static_cast<uint8_t>(18 + row / 2), 1, 0, 0});
  b.SetCell(6, 15, {0, 0, 7, 5});  // after step 3, step 5
  b.SetCell(5, 0, {});
  b.SetCell(7, 15, {0, 0, 7, 5});
  b.SetCell(8, 8, {0, 0, 2, 4});
  b.SetCell(3, 8, {static_cast<uint8_t>(22), 2, 2, 4});  // speed 4 from here on
  return b.Build();
}

// Gives the length of one pass in frames: the measured ticks times the frames of one block. The
// module has to be loaded by Init before it can be measured. The check is an EXPECT because
// gtest's ASSERT macros return without a value and do not compile in a function that returns one.
long long PassFrames(const std::vector<uint8_t>& file) {
  HeapImage image(file);
  Module module(image.data(), image.size());
  EXPECT_EQ(module.Init(), LoadResult::kLoaded);
  return MeasureSongLength(module).ticks * kBlockFrames;
}

// Points a descriptor (1 or 2) at a file while a call runs and returns what was written.
std::string Capture(int fd, const std::function<void()>& call) {
  // mkstemp writes the chosen name over the X's, so this has to be a writable array.
  char name[] = "/tmp/kwplay-capture-XXXXXX";
  int file = mkstemp(name);
  // With its name removed at once, the file lives only as long as its descriptors, and nothing
  // stays in /tmp even if the call ends the test early.
  unlink(name);
  // Text already waiting in the stdio buffers belongs to the old target; unflushed, it would end
  // up in the capture. The flush after the call does the opposite job and gets the call's own text
  // out before the descriptor is put back.
  std::fflush(nullptr);
  int saved = dup(fd);
  dup2(file, fd);
  call();
  std::fflush(nullptr);
  dup2(saved, fd);
  close(saved);
  std::string text;
  char buffer[65536];
  // The duplicated descriptor shares its offset with this one, so after the call the offset stands
  // at the end of what was written and has to go back to the start.
  lseek(file, 0, SEEK_SET);
  for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(file);
  return text;
}

// The same through a pipe, which cannot be rewound, read as it is written.
std::string CaptureThroughPipe(const std::function<void()>& call) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  std::string text;
  // A pipe holds only a limited amount. Without a reader running beside the call, a render larger
  // than that would block in its write for good.
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  });
  std::fflush(stdout);
  int saved = dup(1);
  dup2(ends[1], 1);
  // Descriptor 1 is now the only writing end. Were this one left open, the reader would never see
  // the end of the pipe and the join below would hang.
  close(ends[1]);
  call();
  dup2(saved, 1);  // closes the pipe's last writing end: the reader sees its end
  close(saved);
  reader.join();
  close(ends[0]);
  return text;
}

// Names the module in both fields, module and modules, and leaves every other option at its
// default for the test to change.
ConsoleOptions RenderOptions(const std::string& out, const std::string& module) {
  ConsoleOptions options;
  options.mode = ConsoleMode::kRender;
  options.output = out;
  options.module = module;
  options.modules = {module};
  return options;
}

// Lists one level only, subfolders included by name, and sorts the names because a directory
// iterator gives no particular order.
std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class RenderModesTest : public ScratchFolder {};

}  // namespace

TEST_F(RenderModesTest, TheSpanOfARenderIsTheMatchingPartOfTheUninterruptedStream) {
  const std::vector<uint8_t> file = Song();
  const std::string song = WriteFile("song.kwm", file);
  const long long pass = PassFrames(file);
  // The cases given in seconds reach up to 7 s and are meant to lie within the first pass, so a
  // shorter song would change what they test.
  ASSERT_GT(pass, 8 * kRate) << "the song should be long enough for the cases";
  // Two passes are enough for every case: --loops 2 ends exactly there, and the start past the
  // first pass ends at pass + 1000 + 44100, which is less because a pass is longer than 8 seconds.
  const std::vector<uint8_t> stream = PullStream(file, 2 * pass);

  struct Case {
    const char* name;
    double start, seconds, end;
    int loops;
    long long first, last;  // frames of the stream expected
  };
  // A value of -1 stands for an option not given. Times go to the nearest frame: 1.00001 s is
  // 44100.44 frames and becomes 44100, 3.99999 s is 176399.56 and becomes 176400. With --start 3
  // --loops 2 the end stays at two passes, so the start shortens the render and does not shift it.
  // A length in seconds may lead past the first pass, as the last case shows.
  const Case cases[] = {
      {"plain: one pass", 0, -1, -1, -1, 0, pass},
      {"--seconds 7", 0, 7, -1, -1, 0, 7 * kRate},
      {"--start 5 --seconds 2", 5, 2, -1, -1, 5 * kRate, 7 * kRate},
      {"--start 5 --end 7", 5, -1, 7, -1, 5 * kRate, 7 * kRate},
      {"--start 2.25 to the pass's end", 2.25, -1, -1, -1, 99225, pass},
      {"--start inside a tick, --end inside another", 1.00001, -1, 3.99999, -1, 44100, 176400},
      {"--loops 2", 0, -1, -1, 2, 0, 2 * pass},
      {"--start 3 --loops 2", 3, -1, -1, 2, 3 * kRate, 2 * pass},
      {"--start past the first pass", static_cast<double>(pass + 1000) / kRate, 1, -1, -1, pass + 1000,
       pass + 1000 + kRate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleOptions options = RenderOptions((dir / "out.raw").string(), song);
    options.start = c.start, options.seconds = c.seconds, options.end = c.end, options.loops = c.loops;
    ASSERT_EQ(RenderMain(options), 0);
    const std::vector<uint8_t> bytes = ReadFile(dir / "out.raw");
    // The size is asserted before std::equal, which trusts the stream to hold as many bytes from
    // the offset on as the file has.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(2 * (c.last - c.first)));
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), stream.begin() + 2 * c.first));
  }
}

TEST_F(RenderModesTest, ARenderThatCannotBeginSaysWhyAndLeavesNoFile) {
  const std::vector<uint8_t> file = Song();
  const std::string song = WriteFile("song.kwm", file);
  // One second past the end of the single pass that a plain render covers.
  const double pastEnd = static_cast<double>(PassFrames(file)) / kRate + 1;
  struct Case {
    const char* name;
    double start, end;
    int loops;
    const char* says;
  };
  const Case cases[] = {
      {"start past a plain render's end", pastEnd, -1, -1, "nothing to render"},
      {"--end before --start", 5, 4, -1, "nothing to render"},
      {"--loops 0", 0, -1, 0, "--loops 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleOptions options = RenderOptions((dir / "out.wav").string(), song);
    options.start = c.start, options.end = c.end, options.loops = c.loops;
    // The status starts as success, so the -1 expected below can only come from the call.
    int status = 0;
    std::string err = Capture(2, [&] { status = RenderMain(options); });
    EXPECT_EQ(status, -1);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // Exactly one line: the reason is given once, with nothing after it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
  }
}

TEST_F(RenderModesTest, AMutedVoiceAddsNothingAndLeavesTheOthersAsTheyWere) {
  for (int voice = 0; voice < 4; ++voice) {
    SCOPED_TRACE("voice " + std::to_string(voice + 1));
    const std::string full = WriteFile("full.kwm", Song());
    // The same song written without this voice's notes but with its speed change and jump, so both
    // renders keep the same timing and can be compared byte by byte.
    const std::string without = WriteFile("without.kwm", Song("modes song", voice));
    ConsoleOptions muted = RenderOptions((dir / "muted.raw").string(), full);
    // The mask counts voices from bit 0, so voice 3 as the trace names it is 1 << 2 = 4.
    muted.muteMask = 1u << voice;
    muted.seconds = 6;
    ConsoleOptions silent = RenderOptions((dir / "silent.raw").string(), without);
    silent.seconds = 6;
    ConsoleOptions plain = RenderOptions((dir / "plain.raw").string(), full);
    plain.seconds = 6;
    ASSERT_EQ(RenderMain(muted), 0);
    ASSERT_EQ(RenderMain(silent), 0);
    ASSERT_EQ(RenderMain(plain), 0);
    // The same divisor: the muted stream is the song with that voice's part taken out.
    EXPECT_EQ(ReadFile(dir / "muted.raw"), ReadFile(dir / "silent.raw"));
    // Shows that the voice is heard at all within the six seconds; otherwise the equality above
    // would prove nothing about muting.
    EXPECT_NE(ReadFile(dir / "muted.raw"), ReadFile(dir / "plain.raw"));
  }
}

TEST_F(RenderModesTest, StandardOutputGetsTheBytesOfTheFile) {
  const std::string song = WriteFile("song.kwm", Song());
  // kByName with the output "-" has no extension to go by and is expected to give WAV, the same
  // bytes as an explicit kWav.
  for (auto [format, extension] : {std::pair{OutputFormat::kByName, ".wav"}, std::pair{OutputFormat::kWav, ".wav"},
                                   std::pair{OutputFormat::kFlac, ".flac"}, std::pair{OutputFormat::kRaw, ".raw"}}) {
    SCOPED_TRACE(extension);
    ConsoleOptions toFile = RenderOptions((dir / (std::string("out") + extension)).string(), song);
    toFile.start = 1.5;
    toFile.seconds = 3;
    ASSERT_EQ(RenderMain(toFile), 0);
    const std::vector<uint8_t> expected = ReadFile(toFile.output);
    ASSERT_GT(expected.size(), 1000u);

    // Copying the options keeps the start and the length, so only the target and the way the
    // format is chosen differ from the file's render.
    ConsoleOptions toOutput = toFile;
    toOutput.output = "-";
    toOutput.format = format;
    int status = -2;
    // WAV and FLAC both state the length of the sound in their header. A file can be corrected
    // afterwards but a pipe cannot, so equal bytes here mean the header was right when it was
    // first written.
    std::string piped = CaptureThroughPipe([&] { status = RenderMain(toOutput); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::vector<uint8_t>(piped.begin(), piped.end()) == expected) << "through a pipe";
    std::string redirected = Capture(1, [&] { status = RenderMain(toOutput); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::vector<uint8_t>(redirected.begin(), redirected.end()) == expected) << "into a file";
  }
}

TEST_F(RenderModesTest, StandardOutputOnATerminalIsRefused) {
  const std::string song = WriteFile("song.kwm", Song());
  int master = -1, slave = -1;
  // The slave end behaves as a terminal and takes the place of descriptor 1; whatever is written
  // to it can be read from the master.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::fflush(stdout);
  int saved = dup(1);
  dup2(slave, 1);
  int status = 0;
  std::string err = Capture(2, [&] { status = RenderMain(RenderOptions("-", song)); });
  dup2(saved, 1);
  close(saved);
  close(slave);
  EXPECT_EQ(status, -1);
  EXPECT_NE(err.find("terminal"), std::string::npos) << err;
  char byte;
  // Without O_NONBLOCK a read could wait for bytes that never come. With nothing written it
  // returns 0 or -1, and both pass.
  fcntl(master, F_SETFL, O_NONBLOCK);
  EXPECT_LE(read(master, &byte, 1), 0) << "nothing written to the terminal";
  close(master);
}

TEST_F(RenderModesTest, ARenderDirHoldsOnlyFinishedFilesAndReplacesEarlierOnes) {
  // The second song lacks voice 2's notes, so its sound differs from the first's and an output
  // made from the wrong module is noticed below.
  const std::vector<uint8_t> first = Song("first"), second = Song("second", 2);
  std::filesystem::create_directories(dir / "in" / "sub");
  std::filesystem::create_directories(dir / "out");
  const std::string a = WriteFile("in/a.kwm", first);
  const std::string bad = WriteFile("in/bad.kwm", std::vector<uint8_t>(900, 'x'));
  const std::string cut = WriteFile("in/cut.kwm", std::vector<uint8_t>(first.begin(), first.begin() + 100));
  const std::string c = WriteFile("in/c.kwm", second);
  const std::string subA = WriteFile("in/sub/a.kwm", second);
  WriteFile("out/c.wav", {1, 2, 3});  // from an earlier run: replaced

  ConsoleOptions options;
  options.mode = ConsoleMode::kRenderDir;
  options.output = (dir / "out").string();
  // Three good modules and three that fail for different reasons: no module format, cut after 100
  // bytes, and not there at all. The two named a.kwm compete for a.wav; the one earlier in the
  // list gets it and the later one becomes "a (2).wav".
  options.modules = {a, bad, cut, c, subA, (dir / "missing.kwm").string()};
  options.seconds = 2;
  options.jobs = 2;
  int status = 0;
  std::string out;
  // The captures are nested so that one run yields both streams, each in its own string.
  std::string err = Capture(2, [&] { out = Capture(1, [&] { status = RenderDirMain(options); }); });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(out, "3 written, 0 skipped, 3 failed\n");
  // One line for each failure. With two jobs their order is not fixed, so each path is only
  // searched for.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
  for (const std::string& failed : {bad, cut, (dir / "missing.kwm").string()})
    EXPECT_NE(err.find(failed), std::string::npos) << err;
  // The exact list also shows that the failed modules and the work in progress left nothing
  // behind.
  EXPECT_EQ(FolderNames(dir / "out"), (std::vector<std::string>{"a (2).wav", "a.wav", "c.wav"}));
  // A file made the ordinary way carries the mode the current umask gives, so comparing with it
  // holds under any umask. An output left with the 0600 of a mkstemp file would differ under the
  // usual ones.
  const std::string own = WriteFile("own", {1});
  struct stat made {}, ownInfo {};
  ASSERT_EQ(stat((dir / "out" / "a.wav").c_str(), &made), 0);
  ASSERT_EQ(stat(own.c_str(), &ownInfo), 0);
  EXPECT_EQ(made.st_mode, ownInfo.st_mode) << "the mode of any file the user makes";

  // Each is what --render makes of its module; names follow the list's order.
  for (auto [module, name] : {std::pair{a, "a.wav"}, std::pair{subA, "a (2).wav"}, std::pair{c, "c.wav"}}) {
    ConsoleOptions single = RenderOptions((dir / "single.wav").string(), module);
    single.seconds = 2;
    ASSERT_EQ(RenderMain(single), 0);
    EXPECT_TRUE(ReadFile(dir / "single.wav") == ReadFile(dir / "out" / name)) << name;
  }

  // A run without failures, a folder given and the format asked for: status 0.
  options.modules = {(dir / "in" / "sub").string()};
  options.format = OutputFormat::kRaw;
  // The options are used again, so the two-second limit has to be taken back for --loops 1 to
  // decide the length; the size checked at the end is then one full pass.
  options.seconds = -1;
  options.loops = 1;
  options.jobs = 0;
  err = Capture(2, [&] { out = Capture(1, [&] { status = RenderDirMain(options); }); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "1 written, 0 skipped, 0 failed\n");
  EXPECT_EQ(ReadFile(dir / "out" / "a.raw").size(), static_cast<size_t>(2 * PassFrames(second)));
}

TEST_F(RenderModesTest, InfoOfSeveralFilesGoesOnPastABadOne) {
  const std::string a = WriteFile("a.kwm", Song("first"));
  const std::string bad = WriteFile("bad.kwm", std::vector<uint8_t>(900, 'x'));
  const std::string b = WriteFile("b.kwm", Song("second", 1));
  // Runs --info over the files and returns its standard output, while the status and standard
  // error come back through the references.
  auto info = [](std::vector<std::string> files, int& status, std::string& err) {
    ConsoleOptions options;
    options.mode = ConsoleMode::kInfo;
    options.modules = files;
    options.module = files.back();
    std::string out;
    err = Capture(2, [&] { out = Capture(1, [&] { status = InfoMain(options); }); });
    return out;
  };
  int status = 0;
  std::string err;
  const std::string textA = info({a}, status, err);
  EXPECT_EQ(status, 0);
  EXPECT_NE(textA.find("Song name:     first\n"), std::string::npos) << textA;
  const std::string textB = info({b}, status, err);
  const std::string both = info({a, bad, b}, status, err);
  EXPECT_EQ(status, -1);
  // One empty line parts the two texts, and the bad file between them adds nothing to standard
  // output, not even a second empty line.
  EXPECT_EQ(both, textA + "\n" + textB);
  EXPECT_EQ(err, "kwplay: " + bad + ": Not a recognized module format\n");
}

TEST_F(RenderModesTest, InfoAsJsonParsesBackEvenWithNamesThatAreNotUtf8) {
  std::vector<int8_t> wave(64, 20);
  ModuleBuilder builder;
  // None of these bytes forms valid UTF-8 here: 0xe9 and, in the instrument name below, 0xc3 would
  // each need a continuation byte but a space follows, and 0xff never occurs. Each is expected
  // back as one U+FFFD.
  builder.Name("caf\xe9 \xff").AddStep(1, 1, 1, 1).SetCell(1, 0, {20, 1, 0, 0});
  // The first sample loops from 4 with a length of 8, counted in two-byte words, which the JSON
  // gives as 16 bytes. The second has no loop, which comes out as null.
  builder.SetSampled(1, {"bad \xc3 name", wave, 4, 8, 40}).SetSampled(2, {"plain", wave, 0, 0, 64});
  Synth synth;
  // Only the ADSR and FX controls are set, and these are the two names expected in the
  // instrument's groups.
  synth.waveTable = 1, synth.adsrControl = 1, synth.fxType = 2, synth.volume = 30;
  builder.SetSynth(3, synth).AddTable(SquareTable()).AddTable(RampTable(0, 2));
  const std::string odd = WriteFile("odd\xfe.kwm", builder.Build());
  const std::string bad = WriteFile("bad.kwm", std::vector<uint8_t>(900, 'x'));
  const std::string plain = WriteFile("plain.kwm", Song("second"));

  ConsoleOptions options;
  options.mode = ConsoleMode::kInfo;
  options.json = true;
  options.modules = {odd, bad, plain};
  options.module = plain;
  int status = 0;
  std::string out;
  std::string err = Capture(2, [&] { out = Capture(1, [&] { status = InfoMain(options); }); });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(err, "kwplay: " + bad + ": Not a recognized module format\n");

  nlohmann::json all = nlohmann::json::parse(out);  // throws on invalid UTF-8
  ASSERT_TRUE(all.is_array());
  // The bad file gets its line on standard error and no entry here, so plain.kwm follows at index
  // 1.
  ASSERT_EQ(all.size(), 2u);
  const nlohmann::json& first = all[0];
  EXPECT_EQ(first["file"], (dir / "odd\xef\xbf\xbd.kwm").string());
  EXPECT_EQ(first["name"], "caf\xef\xbf\xbd \xef\xbf\xbd");
  EXPECT_EQ(first["version"], "V.3");
  EXPECT_EQ(first["steps"], 1);
  EXPECT_EQ(first["synth_tables"], 2);
  // This holds at 50 ticks a second: 96 ticks last 1.92 s, and 96 * 2 equals 1.92 * 100. Rounding
  // takes out the error of the floating-point product.
  EXPECT_EQ(first["length_ticks"].get<long long>() * 2, std::llround(first["length_seconds"].get<double>() * 100));
  // All 15 instrument places are listed, although this module fills only three.
  ASSERT_EQ(first["instruments"].size(), 15u);
  const nlohmann::json& sampled = first["instruments"][0];
  EXPECT_EQ(sampled["number"], 1);
  EXPECT_EQ(sampled["kind"], "sampled");
  EXPECT_EQ(sampled["name"], "bad \xef\xbf\xbd name");
  EXPECT_EQ(sampled["length"], 64);
  EXPECT_EQ(sampled["loop"], (nlohmann::json{{"start", 4}, {"length", 16}}));
  EXPECT_EQ(sampled["volume"], 40);
  EXPECT_TRUE(first["instruments"][1]["loop"].is_null());
  const nlohmann::json& synthetic = first["instruments"][2];
  EXPECT_EQ(synthetic["kind"], "synthetic");
  EXPECT_EQ(synthetic["wave_table"], 1);
  EXPECT_EQ(synthetic["volume"], 30);
  EXPECT_EQ(synthetic["groups"], (nlohmann::json{"ADSR", "FX"}));
  EXPECT_EQ(all[1]["name"], "second");
  // Each module's one-pass loudness, its track gain ReplayGain 2.0's of its figures.
  for (const nlohmann::json& module : all) {
    const nlohmann::json& loudness = module["loudness"];
    ASSERT_TRUE(loudness.is_object()) << loudness;
    const double lufs = loudness["integrated_lufs"], peak = loudness["sample_peak"];
    EXPECT_LT(lufs, 0.0);
    EXPECT_GT(peak, 0.0);
    EXPECT_LE(peak, 1.0);
    // The gain is worked out again from the two printed figures, so they have to keep enough
    // digits in the JSON to give the same double within a few units in the last place.
    EXPECT_DOUBLE_EQ(loudness["track_gain_db"].get<double>(), TrackGain(lufs, peak));
  }
}

TEST_F(RenderModesTest, ARenderDirShowsItsProgressOnATerminal) {
  std::filesystem::create_directories(dir / "in");
  for (const char* name : {"in/a.kwm", "in/b.kwm", "in/c.kwm"}) WriteFile(name, Song(name));
  const std::string bad = WriteFile("in/bad.kwm", std::vector<uint8_t>(900, 'x'));
  ConsoleOptions options;
  options.mode = ConsoleMode::kRenderDir;
  options.output = (dir / "out").string();
  // bad.kwm is reached twice, through its folder and by its own path, yet the progress is expected
  // to count 4 files, so it is taken once.
  options.modules = {(dir / "in").string(), bad};
  options.jobs = 1;
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int saved = dup(2);
  dup2(slave, 2);
  close(slave);
  int status = RenderDirMain(options);
  dup2(saved, 2);
  close(saved);
  EXPECT_EQ(status, -1);
  std::string shown;
  fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  // The terminal turns each newline into a carriage return and a newline, which is why the failure
  // line is looked for with \r\n at its end.
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
  close(master);
  EXPECT_NE(shown.find("/4 files"), std::string::npos) << shown;
  // The failure is a line of its own, and the bar is gone at the end.
  EXPECT_NE(shown.find("\r\033[Kkwplay: " + bad + ": Not a recognized module format\r\n"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("4/4 files"), std::string::npos) << shown;
  // The last four characters are a carriage return and the three of the sequence that clears the
  // line.
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;
}

// With -r the subfolders of a folder named come along under the output
// folder. A second run replaces the files of the first (no "a (2).wav" piles
// up), or keeps them with --skip-existing; two modules of one run that get
// one name are told apart. A module is never written over, also when it
// stands where its own output would go.
TEST_F(RenderModesTest, ARenderDirMirrorsSubfoldersAndReplacesOrKeepsAnEarlierRun) {
  std::filesystem::create_directories(dir / "in" / "sub" / "deeper");
  std::filesystem::create_directories(dir / "other");
  WriteFile("in/a.kwm", Song("a"));
  WriteFile("in/sub/a.kwm", Song("sub a", 1));
  WriteFile("in/sub/deeper/b.kwm", Song("b", 2));
  const std::string twin = WriteFile("other/a.kwm", Song("other a", 3));
  // A module whose name ends in .raw is still found in the folder. Its output is r.wav in these
  // runs, and the last part of the test uses it for the clash of names.
  const std::string raw = WriteFile("in/r.raw", Song("module named .raw"));

  ConsoleOptions options;
  options.mode = ConsoleMode::kRenderDir;
  options.output = (dir / "out").string();
  options.modules = {(dir / "in").string(), twin};
  options.recursive = true;
  options.seconds = 1;
  options.jobs = 2;
  const std::vector<std::string> names = {"a (2).wav", "a.wav", "r.wav", "sub"};
  struct Run {
    const char* name;
    bool skip;
    const char* summary;
  };
  // Four modules come from in/ and its subfolders and one is the twin, five in all. In the third
  // run only b.wav is still there, so one is skipped and four are written.
  const Run runs[] = {{"first run", false, "5 written, 0 skipped, 0 failed\n"},
                      {"again", false, "5 written, 0 skipped, 0 failed\n"},
                      {"again, --skip-existing", true, "4 written, 1 skipped, 0 failed\n"}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    if (run.skip) {
      // The marker replaces the real render, so if b.wav were written again the check after the
      // loop would find sound in place of these four bytes.
      WriteFile("out/sub/deeper/b.wav", {'k', 'e', 'p', 't'});
      std::filesystem::remove(dir / "out" / "a.wav");
      std::filesystem::remove(dir / "out" / "r.wav");
      std::filesystem::remove(dir / "out" / "sub" / "a.wav");
      std::filesystem::remove(dir / "out" / "a (2).wav");
    }
    options.skipExisting = run.skip;
    int status = 0;
    std::string out;
    std::string err = Capture(2, [&] { out = Capture(1, [&] { status = RenderDirMain(options); }); });
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, run.summary);
    EXPECT_EQ(FolderNames(dir / "out"), names);
    EXPECT_EQ(FolderNames(dir / "out" / "sub"), (std::vector<std::string>{"a.wav", "deeper"}));
    EXPECT_EQ(FolderNames(dir / "out" / "sub" / "deeper"), (std::vector<std::string>{"b.wav"}));
  }
  EXPECT_EQ(ReadFile(dir / "out" / "sub" / "deeper" / "b.wav"), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
  // sub/a.kwm lacks a voice that in/a.kwm has, so the comparison also shows that the mirrored file
  // was made from the module in the subfolder.
  ConsoleOptions single = RenderOptions((dir / "single.wav").string(), (dir / "in" / "sub" / "a.kwm").string());
  single.seconds = 1;
  ASSERT_EQ(RenderMain(single), 0);
  EXPECT_TRUE(ReadFile(dir / "single.wav") == ReadFile(dir / "out" / "sub" / "a.wav"));

  // The input folder as the output folder: r.raw would be written over r.raw.
  const std::vector<uint8_t> module = ReadFile(raw);
  options.output = (dir / "in").string();
  options.modules = {raw};
  options.format = OutputFormat::kRaw;
  // Taken back from the last run: r.raw already exists, and the refusal is to be tested without
  // the option that keeps existing files.
  options.skipExisting = false;
  int status = 0;
  std::string out;
  std::string err = Capture(2, [&] { out = Capture(1, [&] { status = RenderDirMain(options); }); });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(err, "kwplay: cannot write " + raw + ": it is one of the modules being rendered\n");
  EXPECT_EQ(out, "0 written, 0 skipped, 1 failed\n");
  EXPECT_EQ(ReadFile(raw), module);
}

