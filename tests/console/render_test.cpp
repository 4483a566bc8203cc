// SPDX-License-Identifier: MIT
// kwplay --render: the file kinds, their exact bytes, the refusals of bad
// arguments, and the device path (SDL's disk driver) against the render.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "child_process.h"
#include "kwplay/audio_output.h"
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"
#include "module_builder.h"
#include "program_files.h"

using namespace kwtest;

namespace {

// Sampled and synthetic voices on all four channels, over three steps.
std::vector<uint8_t> RenderSong() {
  Synth lead;
  lead.waveWords = 16;
  lead.adsrControl = 2, lead.adsrTable = 1, lead.adsrLength = 64, lead.adsrSpeed = 2;
  lead.egControl = 2, lead.egTable = 1, lead.egLength = 32, lead.egSpeed = 3;
  lead.volume = 60;
  std::vector<int8_t> saw(128);
  for (int i = 0; i < 128; ++i) saw[i] = static_cast<int8_t>(2 * i - 128);
  ModuleBuilder b;
  b.Name("render song").AddStep(1, 2, 3, 4).AddStep(2, 1, 4, 3).AddStep(3, 4, 1, 2);
  b.SetSampled(1, {"saw", saw, 0, 64, 50}).SetSampled(2, {"blip", std::vector<int8_t>(300, 70)}).SetSynth(3, lead);
  b.AddTable(SquareTable(100, -100)).AddTable(RampTable(-128, 4));
  for (int row = 0; row < 16; ++row) {
    b.SetCell(1, row, {static_cast<uint8_t>(12 + row % 5), static_cast<uint8_t>(row % 3 == 0 ? 2 : 1), 0, 0});
    if (row % 4 == 1) b.SetCell(2, row, {static_cast<uint8_t>(24 + row), 3, 0, 0});
    if (row % 8 == 0) b.SetCell(3, row, {static_cast<uint8_t>(30 - row), 1, 9, 0x37});
    if (row % 2 == 0) b.SetCell(4, row, {static_cast<uint8_t>(18 + row / 2), 3, 8, 0x02});
  }
  return b.Build();
}

// The same stream pulled in this process, as the device would pull it.
std::vector<uint8_t> PullInProcess(const std::vector<uint8_t>& file, size_t frames) {
  SetAudioOutputFinder(&FindPulledOutput);
  HeapImage image(file);
  Module module(image.data(), image.size());
  Player player(&module, true);
  EXPECT_EQ(player.Start(), StartResult::kPlaying);
  std::vector<uint8_t> stream(2 * frames);
  for (size_t at = 0; at < stream.size(); at += 2048)
    LSoundPlayer::audioCallback(player.GetSoundPlayer(), stream.data() + at, std::min<size_t>(2048, stream.size() - at));
  player.Stop();
  SetAudioOutputFinder(nullptr);
  return stream;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

std::vector<uint8_t> StripLeadingZeros(std::vector<uint8_t> bytes) {
  bytes.erase(bytes.begin(), std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; }));
  return bytes;
}

class RenderTest : public ScratchFolder {};

}  // namespace

TEST_F(RenderTest, FourSecondsOfEachKindHoldTheDeviceBytesExactly) {
  std::string song = WriteFile("song.kwm", RenderSong());
  constexpr size_t kFrames = 4 * 44100;
  const std::vector<uint8_t> device = PullInProcess(RenderSong(), kFrames);
  ASSERT_GT(kFrames * 2 - std::count(device.begin(), device.end(), 0), kFrames) << "the song should sound";

  for (const char* name : {"out.wav", "out.flac", "out.raw"}) {
    SCOPED_TRACE(name);
    std::filesystem::path out = dir / name;
    ChildResult r = RunChild({kKwplay, "--render", out.string(), "--seconds", "4", song}, {}, "", 60);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    std::vector<uint8_t> bytes = ReadFile(out);

    if (std::strcmp(name, "out.raw") == 0) {
      ASSERT_EQ(bytes, device);
    } else if (std::strcmp(name, "out.wav") == 0) {
      // 44-byte RIFF header: PCM, 2 channels, 44100 Hz, 8 bits; then the data.
      ASSERT_EQ(bytes.size(), 44 + 2 * kFrames);
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
      EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
      EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
      EXPECT_EQ(Le32(bytes, 16), 16u);
      EXPECT_EQ(Le16(bytes, 20), 1);       // PCM
      EXPECT_EQ(Le16(bytes, 22), 2);       // channels
      EXPECT_EQ(Le32(bytes, 24), 44100u);  // frames per second
      EXPECT_EQ(Le32(bytes, 28), 88200u);  // bytes per second
      EXPECT_EQ(Le16(bytes, 32), 2);       // bytes per frame
      EXPECT_EQ(Le16(bytes, 34), 8);       // bits per sample
      EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
      EXPECT_EQ(Le32(bytes, 40), 2 * kFrames);
      for (size_t i = 0; i < 2 * kFrames; ++i)
        ASSERT_EQ(bytes[44 + i], static_cast<uint8_t>(device[i] + 128)) << "byte " << i;
    } else {
      SF_INFO info{};
      SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
      ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
      EXPECT_EQ(info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
      EXPECT_EQ(info.channels, 2);
      EXPECT_EQ(info.samplerate, 44100);
      ASSERT_EQ(info.frames, static_cast<sf_count_t>(kFrames));
      std::vector<short> shorts(2 * kFrames);
      EXPECT_EQ(sf_read_short(file, shorts.data(), static_cast<sf_count_t>(shorts.size())),
                static_cast<sf_count_t>(shorts.size()));
      sf_close(file);
      for (size_t i = 0; i < 2 * kFrames; ++i)
        ASSERT_EQ(shorts[i], static_cast<int8_t>(device[i]) * 256) << "sample " << i;
    }
  }
}

TEST_F(RenderTest, BadArgumentsSayWhyInOneLineAndLeaveNoFile) {
  std::vector<uint8_t> good = RenderSong();
  std::string song = WriteFile("song.kwm", good);
  std::string notModule = WriteFile("notes.txt", std::vector<uint8_t>(700, 'x'));
  std::string shortFile = WriteFile("short.kwm", std::vector<uint8_t>(good.begin(), good.begin() + 100));
  std::string out = (dir / "out.wav").string();
  std::string pipe = (dir / "pipe.kwm").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  struct Case { const char* name; std::vector<std::string> args; };
  const Case cases[] = {
      {"--render without its file", {kKwplay, "--render"}},
      {"--render without a module", {kKwplay, "--render", out}},
      {"--seconds without its value", {kKwplay, "--render", out, song, "--seconds"}},
      {"--seconds not a number", {kKwplay, "--render", out, "--seconds", "four", song}},
      {"--seconds negative", {kKwplay, "--render", out, "--seconds", "-1", song}},
      {"unknown extension", {kKwplay, "--render", (dir / "out.mp3").string(), "--seconds", "1", song}},
      {"unwritable path", {kKwplay, "--render", (dir / "no-such-folder" / "out.wav").string(), song}},
      {"output is a folder", {kKwplay, "--render", (dir / "sub.wav").string(), song}},
      {"unreadable module", {kKwplay, "--render", out, (dir / "missing.kwm").string()}},
      {"module is a folder", {kKwplay, "--render", out, dir.string()}},
      {"not a module", {kKwplay, "--render", out, notModule}},
      {"module too short", {kKwplay, "--render", out, shortFile}},
      {"module is a named pipe", {kKwplay, "--render", out, pipe}},
      {"--skip-existing without --render-dir", {kKwplay, "--render", out, "--skip-existing", song}},
  };
  std::filesystem::create_directory(dir / "sub.wav");
  auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult r = RunChild(c.args, {}, std::nullopt, 30);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 255);
    std::string said = r.out + r.err;
    EXPECT_GT(said.size(), 1u);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.back(), '\n') << said;
    EXPECT_EQ(listing(), before);
  }
}

// A disk that fills up (a file size limit stands in for it) while the header
// or the sound is written: one line with the system's reason, no file left
// behind, and a file of that name from before as it was.
TEST_F(RenderTest, FullDiskLeavesNoFile) {
  std::string song = WriteFile("song.kwm", RenderSong());
  for (const char* name : {"out.wav", "out.flac", "out.raw"}) {
    for (long limit : {0L, 20L, 4096L}) {
      for (bool before : {false, true}) {
        SCOPED_TRACE(testing::Message() << name << " with room for " << limit << " bytes"
                                        << (before ? ", an old file there" : ""));
        std::filesystem::path out = dir / name;
        std::filesystem::remove(out);
        if (before) WriteFile(name, {'o', 'l', 'd'});
        ChildResult r = RunChild({kKwplay, "--render", out.string(), "--seconds", "2", song}, {}, "", 30, limit);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kwplay: cannot write " + out.string() + ": File too large\n");
        if (before)
          EXPECT_EQ(ReadFile(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
        else
          EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), before ? 2 : 1) << "a file left behind";
        std::filesystem::remove(out);
      }
    }
  }
}

// A real full disk: a small memory file system, which only the superuser may mount.
TEST_F(RenderTest, FullDiskIsNamedAndTheOldFileStays) {
  std::string song = WriteFile("song.kwm", RenderSong());
  const std::filesystem::path disk = dir / "disk";
  std::filesystem::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
  for (const char* name : {"keep.wav", "keep.flac", "keep.raw"}) {
    SCOPED_TRACE(name);
    const std::string out = (disk / name).string();
    std::ofstream(out) << "old";
    ChildResult r = RunChild({kKwplay, "--render", out, "--seconds", "120", song}, {}, "", 60);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "kwplay: cannot write " + out + ": No space left on device\n");
    EXPECT_EQ(ReadFile(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(disk), {}), 3) << "a file left behind";
  umount2(disk.c_str(), MNT_DETACH);
}

// The output is never the module itself, under its own name, through a link
// or as a second name of the same file: refused before anything is written.
TEST_F(RenderTest, ARenderNeverWritesOverItsModule) {
  const std::vector<uint8_t> module = RenderSong();
  const std::string song = WriteFile("m.raw", module);
  std::filesystem::create_symlink("m.raw", dir / "link.raw");
  std::filesystem::create_hard_link(song, dir / "hard.wav");
  for (const std::string& out : {song, (dir / "link.raw").string(), (dir / "hard.wav").string()}) {
    SCOPED_TRACE(out);
    ChildResult r = RunChild({kKwplay, "--render", out, song}, {}, "", 30);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "kwplay: cannot write " + out + ": it is the module being rendered\n");
    EXPECT_EQ(ReadFile(song), module);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 3);
}

// Written over, a link stays a link to the file that now holds the render,
// and that file keeps its permissions; a link to a pipe gets the sound itself.
TEST_F(RenderTest, ALinkKeepsPointingAtTheNewFile) {
  std::string song = WriteFile("song.kwm", RenderSong());
  std::filesystem::create_directory(dir / "real");
  const std::string target = WriteFile("real/target.wav", {'o', 'l', 'd'});
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
  std::filesystem::create_symlink("real/target.wav", dir / "out.wav");
  ChildResult r = RunChild({kKwplay, "--render", (dir / "out.wav").string(), "--seconds", "1", song}, {}, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(std::filesystem::is_symlink(dir / "out.wav"));
  EXPECT_EQ(std::filesystem::read_symlink(dir / "out.wav"), "real/target.wav");
  EXPECT_EQ(ReadFile(target).size(), 44u + 2 * 44100);
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "real"), {}), 1);
  // A link to a pipe is no file to replace: the pipe gets the sound.
  r = RunChild({kKwplay, "--render", "/dev/stdout", "--format", "raw", "--seconds", "1", song}, {}, "", 30);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.size(), 2u * 44100);
}

// The format comes from --format or the name, in any case; a name without an
// extension is WAV unless --format says otherwise; the two must agree.
TEST_F(RenderTest, OutputFormatComesFromTheNameOrFormatInAnyCase) {
  std::string song = WriteFile("song.kwm", RenderSong());
  struct Case {
    std::vector<std::string> args;  // before the module
    const char* file;               // what is written; null: refused
    const char* kind;               // "RIFF", "fLaC" or "raw"
  };
  const Case cases[] = {
      {{"--render", "x.wav", "--format", "flac"}, nullptr, nullptr},
      {{"--render", "x.FLAC", "--format", "raw"}, nullptr, nullptr},
      {{"--render", "noext"}, "noext", "RIFF"},
      {{"--render", "noext2", "--format", "Flac"}, "noext2", "fLaC"},
      {{"--render", "x.WAV", "--format", "WAV"}, "x.WAV", "RIFF"},
      {{"--render", "x.Flac"}, "x.Flac", "fLaC"},
      {{"--render", "x.RAW", "--format", "raw"}, "x.RAW", "raw"},
      {{"--render-dir", "folder", "--format", "FLAC"}, "folder/song.flac", "fLaC"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> args{kKwplay, "--seconds", "1"};
    for (const std::string& a : c.args)
      args.push_back(a == c.args[1] ? (dir / a).string() : a);
    args.push_back(song);
    ChildResult r = RunChild(args, {}, "", 30);
    if (!c.file) {
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.err, "kwplay: --format " + c.args[3] + " does not match the name " + (dir / c.args[1]).string() +
                           "\n");
      EXPECT_FALSE(std::filesystem::exists(dir / c.args[1]));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> bytes = ReadFile(dir / c.file);
    if (std::string(c.kind) == "raw")
      EXPECT_EQ(bytes.size(), 2u * 44100);
    else
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min<size_t>(4, bytes.size())), c.kind);
  }
}

// The real program on SDL's disk driver, which writes exactly the bytes the
// device was handed (and zeros while the device is paused, before the start
// and after the stop). What reached the device must be the offline render.
TEST_F(RenderTest, DeviceReceivesTheOfflineRender) {
  std::string song = WriteFile("song.kwm", RenderSong());
  struct Case { const char* name; std::vector<std::string> env; };
  const Case cases[] = {
      {"at the driver's real-time pace", {}},
      {"as fast as the driver goes", {"SDL_DISKAUDIODELAY=0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path deviceFile = dir / "device.raw";
    std::filesystem::remove(deviceFile);
    std::vector<std::string> env = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + deviceFile.string()};
    env.insert(env.end(), c.env.begin(), c.env.end());
    Child player({kKwplay, song}, env);
    // Let two seconds of sound reach the device, then press Enter.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    constexpr size_t kWanted = 2 * 2 * 44100;
    while (std::chrono::steady_clock::now() < deadline &&
           StripLeadingZeros(ReadFile(deviceFile, 64 * kWanted)).size() < kWanted)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    player.Write("\n");
    ChildResult r = player.Wait(30);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n*** Goodbye\n"), std::string::npos) << r.out;

    std::vector<uint8_t> device = StripLeadingZeros(ReadFile(deviceFile));
    while (!device.empty() && device.back() == 0) device.pop_back();
    ASSERT_GT(device.size(), 2u * 44100) << "less than half a second of sound reached the device";

    size_t seconds = device.size() / (2 * 44100) + 3;
    std::filesystem::path renderFile = dir / "render.raw";
    ChildResult rendered =
        RunChild({kKwplay, "--render", renderFile.string(), "--seconds", std::to_string(seconds), song}, {}, "", 60);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    std::vector<uint8_t> render = StripLeadingZeros(ReadFile(renderFile));
    ASSERT_GE(render.size(), device.size());
    auto mismatch = std::mismatch(device.begin(), device.end(), render.begin());
    EXPECT_TRUE(mismatch.first == device.end())
        << "first difference at byte " << (mismatch.first - device.begin()) << " of " << device.size();
  }
}

// A module cut in its sample data renders as the whole module whose missing
// bytes are silence (0 in the file's signed form), and says so once.
TEST_F(RenderTest, SoundDataCutShortRendersAsSilence) {
  std::vector<uint8_t> good = RenderSong();
  const size_t missing = 250;  // the end of the 300-byte sample
  std::vector<uint8_t> silenced = good;
  std::fill(silenced.end() - missing, silenced.end(), 0);
  std::string cut = WriteFile("cut.kwm", std::vector<uint8_t>(good.begin(), good.end() - missing));
  std::string whole = WriteFile("silenced.kwm", silenced);
  ChildResult a = RunChild({kKwplay, "--render", (dir / "cut.raw").string(), cut}, {}, std::nullopt, 60);
  ChildResult b = RunChild({kKwplay, "--render", (dir / "whole.raw").string(), whole}, {}, std::nullopt, 60);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.err, "kwplay: warning: " + cut + " is truncated, 250 bytes missing: played as silence\n");
  EXPECT_EQ(b.err, "");
  std::vector<uint8_t> cutRender = ReadFile(dir / "cut.raw"), wholeRender = ReadFile(dir / "whole.raw");
  ASSERT_GT(wholeRender.size(), 0u);
  EXPECT_TRUE(cutRender == wholeRender);
  // The silence is heard: the complete module sounds otherwise.
  ASSERT_EQ(RunChild({kKwplay, "--render", (dir / "good.raw").string(), WriteFile("good.kwm", good)}, {},
                     std::nullopt, 60).status, 0);
  EXPECT_FALSE(ReadFile(dir / "good.raw") == wholeRender);
}
