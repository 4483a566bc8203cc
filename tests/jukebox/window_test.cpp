// SPDX-License-Identifier: MIT
// Starts the real kwplay-gl in an X display against a folder of modules, drives
// it with xdotool and checks the window's pixels, then quits it with Escape.
//   jukebox_window_test PROGRAM SCRATCH_FOLDER
// Exits 77 (skipped) when there is no display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tone_module.h"

namespace fs = std::filesystem;

namespace {

std::string program;    // the built kwplay-gl
fs::path scratch;       // rebuilt for every scenario
const char* kInvokedAs = "bin/jukebox/kwplay-gl";  // modules at bin/jukebox/../../modules

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

struct Rgb {
  int r, g, b;
};

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> data;
  Rgb At(int x, int y) const {
    const unsigned char* p = &data[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
  // Pixels in the box x0..x1, y0..y1 (inclusive) that match.
  int Count(int x0, int y0, int x1, int y1, const std::function<bool(Rgb)>& match) const {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += match(At(x, y));
    return n;
  }
};

// Reads a binary PPM as ImageMagick writes it (no comments).
Image ReadPpm(const fs::path& path) {
  Image image;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> image.width >> image.height >> maxValue;
  in.get();
  if (magic != "P6" || maxValue != 255) return {};
  image.data.resize(static_cast<size_t>(image.width) * image.height * 3);
  in.read(reinterpret_cast<char*>(image.data.data()), static_cast<std::streamsize>(image.data.size()));
  if (!in) return {};
  return image;
}

bool Violet(Rgb c) { return c.r > c.g + 30 && c.b > c.g + 30; }
bool BandTinted(Rgb c) { return Violet(c) && c.b > c.r + 15; }
bool NearWhite(Rgb c) { return c.r > 220 && c.g > 220 && c.b > 220; }
bool Amber(Rgb c) { return c.r > 200 && c.g > 120 && c.g < 210 && c.b < 90; }
bool LightGreen(Rgb c) { return c.g > 200 && c.r > 90 && c.r < 170 && c.b > 130 && c.b < 220; }

// Screen rows at 800 x 600 for the scene's layout.
constexpr int kBandTop = 168, kBandBottom = 200;  // the band spans about 164 to 204
constexpr int kTrailZero = 481;                   // the front trail's zero line
constexpr int kLostTop = 570, kLostBottom = 599;  // the line of a lost audio output

bool TitleShown(const Image& image) { return image.Count(285, 458, 515, 477, NearWhite) > 100; }
// The newest trail off its zero line: a module sounds.
bool TrailsSound(const Image& image) {
  return image.Count(0, 400, 250, kTrailZero - 15, LightGreen) +
             image.Count(0, kTrailZero + 15, 250, 560, LightGreen) > 50;
}

// The running program; killed if a check gives up before it quits.
class Jukebox {
 public:
  // Started in folder, with modules as its argument when given, on the audio
  // driver named (else the one the environment names, or SDL's dummy).
  explicit Jukebox(const fs::path& folder, const char* modules = nullptr, bool opensWindow = true,
                   const char* audioDriver = nullptr) {
    pid = fork();
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      FILE* out = freopen("output.txt", "w", stdout);
      FILE* err = freopen("errors.txt", "w", stderr);
      if (!out || !err) _exit(126);
      setenv("SDL_AUDIODRIVER", audioDriver ? audioDriver : "dummy", audioDriver != nullptr);
      execl(program.c_str(), kInvokedAs, modules, static_cast<char*>(nullptr));
      _exit(127);
    }
    if (!opensWindow) return;
    // The title is the program's name, however it was invoked.
    window = Capture("timeout 20 xdotool search --sync --onlyvisible --pid " + std::to_string(pid) +
                     " --name '^kwplay-gl$' | head -1");
    while (!window.empty() && (window.back() == '\n')) window.pop_back();
    if (!window.empty()) std::system(("xdotool windowfocus --sync " + window + " 2>/dev/null").c_str());
  }
  ~Jukebox() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  bool HasWindow() const { return !window.empty(); }

  // Held over several frames: the program looks at its key table once a frame.
  // Sent to the window itself, so another window's focus cannot take the keys.
  void Press(const char* key) const {
    std::system(("xdotool keydown --window " + window + " " + key).c_str());
    Sleep(120);
    std::system(("xdotool keyup --window " + window + " " + key).c_str());
  }

  Image Shot(const std::string& name) const {
    fs::path path = fs::current_path() / (name + ".ppm");
    std::system(("import -window " + window + " -depth 8 ppm:" + path.string()).c_str());
    return ReadPpm(path);
  }

  // Screenshots until one satisfies done, for up to ms (slow machines draw late).
  Image ShotWhen(const std::string& name, const std::function<bool(const Image&)>& done, int ms) const {
    Image image;
    for (int waited = 0; waited <= ms; waited += 250) {
      image = Shot(name);
      if (image.width == 800 && image.height == 600 && done(image)) break;
      Sleep(250);
    }
    return image;
  }

  // Exit status once it has ended within the time, else -1.
  int WaitForExit(int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      Sleep(50);
    }
    return -1;
  }

 private:
  pid_t pid = -1;
  std::string window;
};

void WriteModules(const fs::path& modules, int count) {
  fs::create_directories(modules);
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> bytes = ToneModule(i);
    std::ofstream(modules / ("SONG" + std::to_string(i + 1) + ".MOD"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// A fresh folder with the program where it finds ../../modules.
fs::path MakeScratch(const std::string& scenario) {
  fs::path folder = scratch / scenario;
  fs::remove_all(folder);
  fs::create_directories(folder / "bin/jukebox");
  fs::create_symlink(fs::absolute(program), folder / kInvokedAs);
  fs::current_path(folder);
  return folder;
}

TEST(JukeboxWindow, DrumNamesTitleAndTrailsThenPlaysAndQuits) {
  fs::path folder = MakeScratch("modules");
  WriteModules(folder / "modules", 6);
  Jukebox jukebox(folder);
  ASSERT_TRUE(jukebox.HasWindow());
  // One frame in 17 refills no trail, so no trail is at the front then: wait
  // for a frame with the newest trail in view.
  auto idleFrame = [](const Image& image) {
    return TitleShown(image) && image.Count(0, kTrailZero - 3, 250, kTrailZero + 3, LightGreen) > 200;
  };
  Image idle = jukebox.ShotWhen("idle", idleFrame, 10000);
  ASSERT_EQ(idle.width, 800);
  ASSERT_EQ(idle.height, 600);
  // The lit drum above and below the band, where no name reaches.
  for (int y : {110, 150, 230, 300}) EXPECT_TRUE(Violet(idle.At(40, y))) << "drum at row " << y;
  EXPECT_FALSE(BandTinted(idle.At(40, 150)));
  // The band across the window at the front of the drum, beside the names too.
  const int bandPixels = 240 * (kBandBottom - kBandTop + 1);
  EXPECT_EQ(idle.Count(0, kBandTop, 239, kBandBottom, BandTinted), bandPixels) << "band, left";
  EXPECT_EQ(idle.Count(560, kBandTop, 799, kBandBottom, BandTinted), bandPixels) << "band, right";
  // Names of nine glyphs of 0.6 centred on the front: about x 250 to 550.
  auto notDrum = [](Rgb c) { return !Violet(c); };
  EXPECT_GT(idle.Count(260, kBandTop, 540, kBandBottom, notDrum), 500) << "selected name";
  EXPECT_GT(idle.Count(260, 130, 540, 160, notDrum), 500) << "name above";
  EXPECT_GT(idle.Count(260, 212, 540, 240, notDrum), 500) << "name below";
  EXPECT_EQ(idle.Count(600, 100, 799, 330, notDrum), 0) << "nothing beside the names";
  // The white title over the trails, and the front trail flat on its zero line.
  EXPECT_GT(idle.Count(285, 458, 515, 477, NearWhite), 100) << "title";
  EXPECT_EQ(idle.Count(560, 458, 790, 477, NearWhite), 0) << "beside the title";
  EXPECT_GT(idle.Count(0, kTrailZero - 3, 250, kTrailZero + 3, LightGreen), 200) << "flat trail";
  EXPECT_EQ(idle.Count(0, 390, 250, kTrailZero - 8, LightGreen), 0);

  jukebox.Press("Down");
  Sleep(700);
  jukebox.Press("Right");
  Sleep(300);
  Image moved = jukebox.Shot("moved");
  int changed = 0;
  for (int y = kBandTop; y <= kBandBottom; ++y)
    for (int x = 260; x <= 540; ++x) {
      Rgb a = idle.At(x, y), b = moved.At(x, y);
      changed += a.r != b.r || a.g != b.g || a.b != b.b;
    }
  EXPECT_GT(changed, 100) << "the selected name changed";

  // Return plays the selection: the newest trail leaves the zero line and moves.
  jukebox.Press("Return");
  Image playing = jukebox.ShotWhen("playing", TrailsSound, 10000);
  EXPECT_TRUE(TrailsSound(playing)) << "a green trail off the zero line";
  Sleep(300);
  Image later = jukebox.Shot("later");
  int moving = 0;
  for (int y = 400; y <= 560; ++y)
    for (int x = 0; x < 250; ++x) moving += LightGreen(playing.At(x, y)) != LightGreen(later.At(x, y));
  EXPECT_GT(moving, 50) << "the trail moves";
  EXPECT_EQ(idle.Count(0, 100, 799, 330, Amber), 0) << "no entry marked before Return";

  // The playing entry stays marked in amber when the selection moves on.
  jukebox.Press("Down");
  // The drum turns over several frames; a loaded machine draws them late.
  auto markedAbove = [](const Image& image) { return image.Count(260, 120, 540, kBandTop - 4, Amber) > 50; };
  Image marked = jukebox.ShotWhen("marked", markedAbove, 10000);
  Sleep(300);
  marked = jukebox.Shot("marked");
  EXPECT_TRUE(markedAbove(marked)) << "the playing name above the band";
  EXPECT_EQ(marked.Count(260, kBandBottom + 4, 540, 330, Amber), 0) << "nothing marked below";

  jukebox.Press("Escape");
  EXPECT_EQ(jukebox.WaitForExit(10000), 0);
}

// SDL's disk driver writing into the full device: the device fails as soon as
// the first pulls reach it, as an unplugged one does. The module stops, one
// line goes to stderr and a red line stands at the foot of the window. With
// a plain file to write to, Return plays again and the line goes.
TEST(JukeboxWindow, LostDeviceIsShownAndReturnPlaysAgain) {
  fs::path folder = MakeScratch("lost-device");
  WriteModules(folder / "modules", 2);
  fs::create_symlink("/dev/full", folder / "device.raw");
  setenv("SDL_DISKAUDIOFILE", "device.raw", 1);  // in the program's working folder
  Jukebox jukebox(folder, nullptr, true, "disk");
  unsetenv("SDL_DISKAUDIOFILE");
  ASSERT_TRUE(jukebox.HasWindow());
  Image idle = jukebox.ShotWhen("idle", TitleShown, 10000);
  auto redLine = [](const Image& image) {
    return image.Count(100, kLostTop, 699, kLostBottom, [](Rgb c) { return c.r > 180 && c.g < 90 && c.b < 90; }) > 100;
  };
  EXPECT_FALSE(redLine(idle));

  jukebox.Press("Return");
  Image lost = jukebox.ShotWhen("lost", redLine, 10000);
  EXPECT_TRUE(redLine(lost)) << "the red line";

  fs::remove(folder / "device.raw");
  jukebox.Press("Return");
  auto playingAgain = [&](const Image& image) { return !redLine(image) && TrailsSound(image); };
  Image again = jukebox.ShotWhen("again", playingAgain, 10000);
  EXPECT_TRUE(playingAgain(again)) << "the line gone, the trails sounding";

  jukebox.Press("Escape");
  EXPECT_EQ(jukebox.WaitForExit(10000), 0);
  std::ifstream errors(folder / "errors.txt");
  std::string all((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
  const std::string line = "kwplay-gl: audio output lost: the device went away\n";
  size_t at = all.find(line);
  ASSERT_NE(at, std::string::npos) << all;
  EXPECT_EQ(all.find(line, at + 1), std::string::npos) << "said once";
}

// A folder without module files, or none at all, gives a drum without names
// or band: a white line at its front says so, and only the quit keys act.
TEST(JukeboxWindow, NoModulesSaySoOnTheDrumAndStillQuit) {
  for (bool folderExists : {false, true}) {
    SCOPED_TRACE(folderExists ? "a folder of no modules" : "no modules folder");
    fs::path folder = MakeScratch(folderExists ? "no-modules-in-folder" : "no-modules");
    if (folderExists) {
      fs::create_directories(folder / "modules");
      std::ofstream(folder / "modules" / "notes.txt") << "not a module, whatever its size may be\n";
    }
    Jukebox jukebox(folder);
    ASSERT_TRUE(jukebox.HasWindow());
    jukebox.ShotWhen("start", TitleShown, 10000);
    jukebox.Press("Down");
    jukebox.Press("Return");
    Image empty = jukebox.Shot("empty");
    ASSERT_EQ(empty.width, 800);
    auto notDrum = [](Rgb c) { return !Violet(c) || BandTinted(c); };
    EXPECT_EQ(empty.Count(0, 100, 799, kBandTop - 8, notDrum), 0) << "no names above";
    EXPECT_EQ(empty.Count(0, kBandBottom + 8, 799, 330, notDrum), 0) << "no names below";
    EXPECT_EQ(empty.Count(0, kBandTop, 799, kBandBottom, BandTinted), 0) << "no band";
    // NO MODULE FILES IN THIS FOLDER, centred at the front: x about 60 to 740.
    EXPECT_GT(empty.Count(60, kBandTop, 200, kBandBottom, NearWhite), 100) << "the line's start";
    EXPECT_GT(empty.Count(600, kBandTop, 740, kBandBottom, NearWhite), 100) << "the line's end";
    EXPECT_EQ(empty.Count(0, kBandTop, 50, kBandBottom, notDrum), 0) << "beside the line";
    EXPECT_GT(empty.Count(285, 458, 515, 477, NearWhite), 100) << "title";
    jukebox.Press("F12");
    EXPECT_EQ(jukebox.WaitForExit(10000), 0);
  }
}

// A folder named on the command line is listed instead of the modules folder
// beside the program; one that cannot be read is an error before any window.
TEST(JukeboxWindow, FolderArgument) {
  fs::path folder = MakeScratch("argument");
  WriteModules(folder / "songs", 3);
  Jukebox jukebox(folder, "songs");
  ASSERT_TRUE(jukebox.HasWindow());
  Image shown = jukebox.ShotWhen("names", [](const Image& image) {
    return TitleShown(image) && image.Count(260, kBandTop, 540, kBandBottom, [](Rgb c) { return !Violet(c); }) > 500;
  }, 10000);
  EXPECT_GT(shown.Count(260, kBandTop, 540, kBandBottom, [](Rgb c) { return !Violet(c); }), 500) << "a name";
  jukebox.Press("Escape");
  EXPECT_EQ(jukebox.WaitForExit(10000), 0);

  Jukebox missing(folder, "no-such-folder", false);
  EXPECT_FALSE(missing.HasWindow());
  EXPECT_EQ(missing.WaitForExit(10000), 1);
  std::ifstream errors(folder / "errors.txt");
  std::string line;
  std::getline(errors, line);
  EXPECT_EQ(line, "kwplay-gl: cannot read the folder no-such-folder: No such file or directory");

  // A name from the file system shows its control characters instead of running them.
  Jukebox hostile(folder, "no-such-\033]2;PWNED\007-folder", false);
  EXPECT_EQ(hostile.WaitForExit(10000), 1);
  std::ifstream hostileErrors(folder / "errors.txt");
  std::getline(hostileErrors, line);
  EXPECT_EQ(line, "kwplay-gl: cannot read the folder no-such-\\x1b]2;PWNED\\x07-folder: No such file or directory");
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PROGRAM SCRATCH_FOLDER\n", argv[0]);
    return 2;
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::puts("no X display: skipped (run under xvfb-run)");
    return 77;
  }
  program = fs::absolute(argv[1]).string();
  scratch = fs::absolute(argv[2]);
  return RUN_ALL_TESTS();
}
