// SPDX-License-Identifier: MIT
// Archives, compressed modules and M3U playlists from the command line: the
// renders of members are the plain modules' bytes under safe names, --info
// names members ARCHIVE/MEMBER, a file named like a module that is none fails
// the run, and a playlist saved by --save-list reads back as the same list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "console_song.h"
#include "program_files.h"

using namespace kwtest;
namespace fs = std::filesystem;

namespace {

class PackedCommandLineTest : public ScratchFolder {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "in" / "sub");
    a = WriteFile("in/sub/a.kwm", ConsoleSongVoices("first").AddStep(1, 2, 3, 4).Build());
    b = WriteFile("in/b.kwm", ConsoleSongVoices("second").AddStep(2, 1, 4, 3).Build());
    WriteFile("in/broken.kwm", std::vector<uint8_t>(900, 'x'));
    WriteFile("in/notes.txt", std::vector<uint8_t>(900, 'y'));
  }
  void Shell(const std::string& command) {
    int status = -1;
    ShellOutput("cd '" + dir.string() + "' && " + command, &status);
    ASSERT_EQ(status, 0) << command;
  }
  std::vector<uint8_t> Render(const std::string& module) {
    const std::string out = (dir / "plain.wav").string();
    ChildResult r = RunChild({kKwplay, "--render", out, "--seconds", "1", module}, {}, "", 60);
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFile(out);
  }
  std::string P(const std::string& relative) const { return (dir / relative).string(); }
  std::string a, b;
};

}  // namespace

TEST_F(PackedCommandLineTest, RenderDirOfAnArchiveWritesSafeNamesAndFailsOnAFakeModule) {
  // zip keeps "../" in names only when told to read names from its input.
  Shell("cd in && zip -q ../songs.zip sub/a.kwm b.kwm broken.kwm notes.txt && cd .. && "
        "printf '@ b.kwm\\n@=../../up\\001.kwm\\n' | zipnote -w songs.zip");
  const std::string out = P("out");
  ChildResult r = RunChild({kKwplay, "--render-dir", out, "--seconds", "1", P("songs.zip")}, {}, "", 60);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "kwplay: " + P("songs.zip/broken.kwm") + ": Not a recognized module format\n");
  EXPECT_EQ(r.out, "2 written, 0 skipped, 1 failed\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(entry.path(), dir));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in", "in/b.kwm", "in/broken.kwm", "in/notes.txt", "in/sub", "in/sub/a.kwm",
                                             "out", "out/a.wav", "out/up_.wav", "songs.zip"}))
      << "no folder parts, no '..', no control characters, nothing else written";
  EXPECT_EQ(ReadFile(P("out/a.wav")), Render(a));
  EXPECT_EQ(ReadFile(P("out/up_.wav")), Render(b));
}

TEST_F(PackedCommandLineTest, InfoNamesMembersAndCompressedModulesRenderAsThePlainOnes) {
  Shell("tar -cJf songs.tar.xz -C in b.kwm sub/a.kwm && zstd -q in/b.kwm -o b.kwm.zst");
  ChildResult r = RunChild({kKwplay, "--info", "--json", P("songs.tar.xz"), P("b.kwm.zst")}, {}, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json all = nlohmann::json::parse(r.out);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["file"], P("songs.tar.xz/b.kwm"));
  EXPECT_EQ(all[1]["file"], P("songs.tar.xz/sub/a.kwm"));
  EXPECT_EQ(all[1]["name"], "first");
  EXPECT_EQ(all[2]["name"], "second");
  EXPECT_EQ(Render(P("b.kwm.zst")), Render(b));
  EXPECT_EQ(Render(P("songs.tar.xz/sub/a.kwm")), Render(a));

  // A folder's file named like a module that is none gets its line and fails the run.
  r = RunChild({kKwplay, "--info", "-r", P("in")}, {}, "", 60);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "kwplay: " + P("in/broken.kwm") + ": Not a recognized module format\n");
  EXPECT_NE(r.out.find("Song name:     first"), std::string::npos);
}

TEST_F(PackedCommandLineTest, PlaylistsReadInOrderAndSaveAsM3u8) {
  Shell("zip -q -j songs.zip in/sub/a.kwm in/b.kwm");
  const std::string list = "#EXTM3U\r\n# a comment\r\n#EXTINF:12,Ignored title\r\nb.kwm\r\n"
                           "http://example.com/song.kwm\r\nmissing.kwm\r\n../songs.zip\r\n";
  WriteFile("in/list.m3u", std::vector<uint8_t>(list.begin(), list.end()));
  ChildResult r = RunChild({kKwplay, "--save-list", P("saved.m3u8"), P("in/list.m3u")}, {}, "", 60);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "kwplay: http://example.com/song.kwm: a URL: only files are played\n"
                   "kwplay: " + P("in/missing.kwm") + ": No such file or directory\n");
  EXPECT_EQ(r.out, "3 modules listed in " + P("saved.m3u8") + "\n");
  const std::vector<uint8_t> saved = ReadFile(P("saved.m3u8"));
  EXPECT_EQ(std::string(saved.begin(), saved.end()),
            "#EXTM3U\n#EXTINF:2,second\nin/b.kwm\n#EXTINF:2,first\nin/../songs.zip/a.kwm\n"
            "#EXTINF:2,second\nin/../songs.zip/b.kwm\n");

  // Read back, the saved list gives the same list.
  r = RunChild({kKwplay, "--save-list", P("again.m3u8"), P("saved.m3u8")}, {}, "", 60);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("again.m3u8")), saved);
  r = RunChild({kKwplay, "--info", "--json", P("saved.m3u8")}, {}, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json all = nlohmann::json::parse(r.out);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1]["file"], P("in/../songs.zip/a.kwm"));

  // A playlist named without a folder lies in the current one, and so do the paths it writes.
  Shell(std::string("cd in && '") + kKwplay + "' --save-list here.m3u8 b.kwm sub/a.kwm >/dev/null");
  const std::vector<uint8_t> here = ReadFile(P("in/here.m3u8"));
  EXPECT_EQ(std::string(here.begin(), here.end()), "#EXTM3U\n#EXTINF:2,second\nb.kwm\n#EXTINF:2,first\nsub/a.kwm\n");
}
