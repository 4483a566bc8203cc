// SPDX-License-Identifier: MIT
// The signals that end a program end kwplay in every mode, whatever the
// sound driver: on a terminal, on a dumb one, in pipes, in a list, and while
// it renders, where the interrupted file is not left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "module_builder.h"
#include "program_files.h"

using namespace kwtest;

namespace {

// One step at speed 255 with a looped note: it sounds for minutes.
std::vector<uint8_t> LongSong() {
  ModuleBuilder b;
  b.Name("long song").AddStep(1, 2, 2, 2);
  b.SetSampled(1, {"loud", std::vector<int8_t>(64, 50), 0, 32, 64});
  b.SetCell(1, 0, {20, 1, 2, 255});
  return b.Build();
}

bool HasTemporaryFile(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().filename().string().starts_with(".kwplay-render-")) return true;
  return false;
}

class SignalTest : public ScratchFolder {};

}  // namespace

TEST_F(SignalTest, EverySignalThatEndsAProgramEndsEveryMode) {
  const std::string song = WriteFile("song.kwm", LongSong());
  const std::string other = WriteFile("other.kwm", LongSong());
  std::filesystem::create_directory(dir / "out");
  const std::string kept = (dir / "out" / "song.wav").string();  // an earlier render, to survive the interrupt
  const std::string playing = "to quit";
  struct Mode {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    PtyOptions streams;
    bool render;  // ready once its temporary file exists; else once the prompt is out
  };
  const Mode modes[] = {
      {"plain, on a terminal", {kKwplay, song}, {}, {}, false},
      {"a list in pipes", {kKwplay, "--loops", "0", song, other}, {}, {true, true}, false},
      {"input and output in pipes", {kKwplay, song}, {}, {true, true}, false},
      {"output in a pipe", {kKwplay, song}, {}, {false, true}, false},
      {"TERM=dumb", {kKwplay, song}, {"TERM=dumb"}, {}, false},
      {"--render", {kKwplay, "--render", kept, "--seconds", "3600", song}, {}, {}, true},
      {"--render-dir", {kKwplay, "--render-dir", (dir / "out").string(), "--seconds", "3600", song}, {}, {}, true},
  };
  const std::vector<std::vector<std::string>> drivers = {
      {"SDL_AUDIODRIVER=dummy"},
      {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (dir / "device.raw").string()},
  };
  for (const Mode& mode : modes) {
    for (const std::vector<std::string>& driver : drivers) {
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(testing::Message() << mode.name << ", " << driver[0] << ", " << strsignal(sig));
        WriteFile("out/song.wav", {'o', 'l', 'd'});
        std::vector<std::string> env = driver;
        env.insert(env.end(), mode.env.begin(), mode.env.end());
        PtyChild child(mode.args, env, mode.streams);
        ASSERT_TRUE(child.WaitUntil(
            [&](const std::string& out) {
              return mode.render ? HasTemporaryFile(dir / "out") : out.find(playing) != std::string::npos;
            },
            30))
            << child.Output();
        child.Signal(sig);
        ASSERT_TRUE(child.WaitForExit(10)) << "still running after the signal";
        ASSERT_TRUE(WIFSIGNALED(child.RawStatus())) << "exit status " << WEXITSTATUS(child.RawStatus());
        EXPECT_EQ(WTERMSIG(child.RawStatus()), sig);
        const termios settings = child.Settings();
        EXPECT_TRUE((settings.c_lflag & ICANON) && (settings.c_lflag & ECHO)) << "the terminal was not given back";
        EXPECT_FALSE(HasTemporaryFile(dir / "out"));
        EXPECT_EQ(ReadFile(kept), (std::vector<uint8_t>{'o', 'l', 'd'}));
      }
    }
  }
}
