// SPDX-License-Identifier: MIT
// Faults from outside while the console player works: a module file that
// shrinks, vanishes or fails while it is read, a module larger than the memory
// there is, and renders to a full disk or a folder that takes no files. Each
// is one clear line and status -1 (or, where nothing was lost, a normal run),
// never a crash or a hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "module_builder.h"
#include "program_files.h"

using namespace kwtest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The sanitizer options the test runs with, plus more.
std::string AsanOptions(const std::string& more) {
  const char* own = std::getenv("ASAN_OPTIONS");
  return "ASAN_OPTIONS=" + (own && *own ? std::string(own) + ":" : std::string()) + more;
}

std::vector<uint8_t> Song() {
  ModuleBuilder b;
  b.Name("fault song").AddStep(1, 1, 1, 1);
  b.SetSampled(1, {"blip", std::vector<int8_t>(2000, 50)});
  b.SetCell(1, 0, {20, 1, 0, 0});
  return b.Build();
}

class FaultTest : public ScratchFolder {};

}  // namespace

// The file changes between the size query and the read. Cut or failing: the
// read is refused in the program's own words. Removed: the open file still
// holds every byte, so the song plays.
TEST_F(FaultTest, ModuleFileThatShrinksVanishesOrFailsWhileRead) {
  struct Case { const char* fault; bool info; int status; std::string said; };
  const std::string readError = "kwplay: cannot read %: ";
  const Case cases[] = {
      {"shrink:600", false, 255, "Error reading file\n"},
      {"shrink:0", false, 255, "Error reading file\n"},
      {"error", false, 255, "Error reading file\n"},
      {"vanish", false, 0, "Module name: fault song \n"},
      {"shrink:600", true, 255, readError + "the file changed while it was read\n"},
      {"shrink:0", true, 255, readError + "the file changed while it was read\n"},
      {"error", true, 255, readError + "Input/output error\n"},
      {"vanish", true, 0, "File:          %\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + (c.info ? " with --info" : ""));
    std::string song = WriteFile("song.kwm", Song());
    std::vector<std::string> args = {kKwplay, song};
    if (c.info) args.insert(args.begin() + 1, "--info");
    const std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy", std::string("LD_PRELOAD=") + KW_READ_FAULTS,
                                          std::string("KW_TEST_READ_FAULT=") + c.fault,
                                          AsanOptions("verify_asan_link_order=0")};
    ChildResult r = RunChild(args, env, "", 30);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    std::string said = c.said;
    if (size_t at = said.find('%'); at != std::string::npos) said.replace(at, 1, song);
    std::string got = c.info ? (c.status == 0 ? r.out : r.err) : AfterBanner(r.out);
    if (c.status == 0)
      EXPECT_EQ(got.compare(0, said.size(), said), 0) << got;
    else
      EXPECT_EQ(got, said);
  }
}

// A module file larger than the memory the program may have (an address-space
// limit, or the sanitizer's largest allocation): the image cannot be made, and
// the program says so instead of dying. The file is sparse, so it takes no disk.
TEST_F(FaultTest, ModuleLargerThanMemoryIsAClearError) {
  const std::string huge = (dir / "huge.kwm").string();
  WriteFile("huge.kwm", Song());
  std::filesystem::resize_file(huge, 3ULL << 30);
  struct Case { const char* name; std::vector<std::string> args; std::string out, err; };
  const Case cases[] = {
      {"playing", {kKwplay, huge}, "Unable to allocate memory for module\n", ""},
      {"--info", {kKwplay, "--info", huge}, "", "kwplay: cannot read " + huge + ": Cannot allocate memory\n"},
      {"--render", {kKwplay, "--render", (dir / "out.wav").string(), huge}, "",
       "kwplay: cannot read " + huge + ": Cannot allocate memory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy"};
    std::vector<std::string> args = c.args;
    if (kAddressSanitizer) {
      env.push_back(AsanOptions("allocator_may_return_null=1:max_allocation_size_mb=1024"));
    } else {
      // One GiB of address space, through the shell that starts the program.
      args.insert(args.begin(), {"/bin/sh", "-c", "ulimit -v 1048576 && exec \"$0\" \"$@\""});
    }
    ChildResult r = RunChild(args, env, "", 30);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(c.args.size() == 2 ? AfterBanner(r.out) : r.out, c.out);
    // The sanitizer reports the refused allocation on a line of its own.
    const std::regex sanitizerNote("==[0-9]+==WARNING: AddressSanitizer failed to allocate [^\n]*\n");
    EXPECT_EQ(std::regex_replace(r.err, sanitizerNote, ""), c.err);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
  }
}

// Renders into places that take no file: the full device behind a link, and
// folders where nothing can be created even by the superuser (a folder of the
// process file system, a path through a plain file). One line, status -1.
TEST_F(FaultTest, RenderWhereNothingCanBeWrittenIsOneLine) {
  std::string song = WriteFile("song.kwm", Song());
  std::filesystem::create_symlink("/dev/full", dir / "full.wav");
  std::filesystem::create_symlink("/dev/full", dir / "full.flac");
  std::string plain = WriteFile("plain", {1, 2, 3});
  for (const std::string& out : {(dir / "full.wav").string(), (dir / "full.flac").string(),
                                 std::string("/proc/kwplay-render.wav"), plain + "/out.wav"}) {
    SCOPED_TRACE(out);
    ChildResult r = RunChild({kKwplay, "--render", out, "--seconds", "2", song}, {}, "", 30);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("kwplay: cannot write " + out + ": ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // A device is written to, never replaced or removed (the superuser could).
  struct stat device {};
  ASSERT_EQ(stat("/dev/full", &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "full.wav"));
}

// A folder without write permission. The superuser may write anyway, and then
// there is nothing to test.
TEST_F(FaultTest, RenderIntoAFolderWithoutPermissionIsOneLine) {
  std::string song = WriteFile("song.kwm", Song());
  std::filesystem::path locked = dir / "locked";
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (access(locked.c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write into a folder without permission";
  std::string out = (locked / "out.wav").string();
  ChildResult r = RunChild({kKwplay, "--render", out, "--seconds", "1", song}, {}, "", 30);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err.rfind("kwplay: cannot write " + out + ": ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}
