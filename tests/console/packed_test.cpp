// SPDX-License-Identifier: MIT
// Archives, compressed modules and M3U playlists from the command line: the
// renders of members are the plain modules' bytes under safe names, --info
// names members ARCHIVE/MEMBER, a file named like a module that is none fails
// the run, and a playlist saved by --save-list reads back as the same list.
// Where one module goes (--render, a plain run) an archive of one module is
// that module, one of several is named as ARCHIVE/MEMBER, and nothing of an
// archive lands on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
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
  // Every file and folder below the scratch folder, relative to it.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) names.insert(fs::relative(entry.path(), dir));
    return names;
  }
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
  // A tar made of "." names its members "./NAME": they are listed, and found, without it.
  Shell("tar -cJf songs.tar.xz -C in b.kwm sub/a.kwm && zstd -q in/b.kwm -o b.kwm.zst && tar -cf dot.tar -C in ./b.kwm");
  ChildResult r = RunChild({kKwplay, "--info", "--json", P("songs.tar.xz"), P("b.kwm.zst"), P("dot.tar")}, {}, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json all = nlohmann::json::parse(r.out);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0]["file"], P("songs.tar.xz/b.kwm"));
  EXPECT_EQ(all[1]["file"], P("songs.tar.xz/sub/a.kwm"));
  EXPECT_EQ(all[1]["name"], "first");
  EXPECT_EQ(all[2]["name"], "second");
  EXPECT_EQ(all[3]["file"], P("dot.tar/b.kwm"));
  EXPECT_EQ(Render(P("b.kwm.zst")), Render(b));
  EXPECT_EQ(Render(P("songs.tar.xz/sub/a.kwm")), Render(a));
  EXPECT_EQ(Render(P("dot.tar/b.kwm")), Render(b));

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

TEST_F(PackedCommandLineTest, RenderTakesAnArchivesOneModuleOrAMemberNamed) {
  Shell("mkdir shelf.zip && cp in/b.kwm shelf.zip/ && zip -q -j one.zip in/b.kwm && cp one.zip keep.wav && "
        "zip -q -j songs.zip in/sub/a.kwm in/b.kwm && zip -q -j mixed.zip in/b.kwm in/broken.kwm && "
        "gzip -c in/b.kwm > b.gz");
  const std::vector<uint8_t> first = Render(a), second = Render(b);
  fs::remove(dir / "plain.wav");
  struct Case {
    const char* name;
    std::string module, out;
    int status;
    std::string err;
    const std::vector<uint8_t>* rendered;  // what OUT holds afterwards; null: no file written
  };
  const std::string several = ": 2 modules in this archive; --render takes one: name it as " + P("songs.zip") +
                              "/MEMBER (--info lists them) or use --render-dir\n";
  const Case cases[] = {
      {"a zip of one module renders it", "one.zip", "out.wav", 0, "", &second},
      {"a zip of several asks for one", "songs.zip", "out.wav", 255, "kwplay: " + P("songs.zip") + several, nullptr},
      {"a member named renders alone", "songs.zip/a.kwm", "out.wav", 0, "", &first},
      {"a member missing", "songs.zip/c.kwm", "out.wav", 255,
       "kwplay: cannot read " + P("songs.zip/c.kwm") + ": no such member in the archive\n", nullptr},
      {"a gzipped module", "b.gz", "out.wav", 0, "", &second},
      {"a module is no archive", "in/b.kwm/b.kwm", "out.wav", 255,
       "kwplay: cannot read " + P("in/b.kwm/b.kwm") + ": not an archive\n", nullptr},
      {"a real folder named like an archive wins", "shelf.zip/b.kwm", "out.wav", 0, "", &second},
      {"one module beside a fake renders and fails the run", "mixed.zip", "out.wav", 255,
       "kwplay: " + P("mixed.zip/broken.kwm") + ": Not a recognized module format\n", &second},
      {"the archive is never written over", "keep.wav", "keep.wav", 255,
       "kwplay: cannot write " + P("keep.wav") + ": it holds the module being rendered\n", nullptr},
  };
  const std::vector<uint8_t> kept = ReadFile(P("keep.wav"));
  const std::set<std::string> before = Names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildResult r = RunChild({kKwplay, "--render", P(c.out), "--seconds", "1", P(c.module)}, {}, "", 60);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    std::set<std::string> expected = before;
    if (c.rendered) {
      expected.insert(c.out);
      EXPECT_EQ(ReadFile(P(c.out)), *c.rendered);
    }
    EXPECT_EQ(Names(), expected) << "nothing of an archive written";
    if (c.out != "keep.wav") fs::remove(P(c.out));
  }
  EXPECT_EQ(ReadFile(P("keep.wav")), kept);
}

TEST_F(PackedCommandLineTest, MembersPlayStemAndDescribeAsThePlainModules) {
  Shell("zip -q -j songs.zip in/sub/a.kwm in/b.kwm");
  // --info of a member is the plain module's but for the name it is shown under.
  ChildResult plain = RunChild({kKwplay, "--info", b}, {}, "", 60);
  ChildResult member = RunChild({kKwplay, "--info", P("songs.zip/b.kwm")}, {}, "", 60);
  ASSERT_EQ(member.status, 0) << member.err;
  std::string expected = plain.out;
  expected.replace(expected.find(b), b.size(), P("songs.zip/b.kwm"));
  EXPECT_EQ(member.out, expected);
  member = RunChild({kKwplay, "--info", P("songs.zip/c.kwm")}, {}, "", 60);
  EXPECT_EQ(member.status, 255);
  EXPECT_EQ(member.err, "kwplay: cannot read " + P("songs.zip/c.kwm") + ": no such member in the archive\n");

  // --stems of an archive: four files a member, each as the plain module's.
  ChildResult r = RunChild({kKwplay, "--stems", P("plain"), "--seconds", "1", b}, {}, "", 60);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& named : {P("songs.zip"), P("songs.zip/b.kwm")}) {
    SCOPED_TRACE(named);
    fs::remove_all(dir / "stems");
    r = RunChild({kKwplay, "--stems", P("stems"), "--seconds", "1", named}, {}, "", 60);
    EXPECT_EQ(r.status, 0) << r.err;
    for (int voice = 1; voice <= 4; ++voice) {
      const std::string file = "b.voice" + std::to_string(voice) + ".wav";
      EXPECT_EQ(ReadFile(P("stems/" + file)), ReadFile(P("plain/" + file))) << file;
      EXPECT_EQ(fs::exists(dir / "stems" / ("a.voice" + std::to_string(voice) + ".wav")), named == P("songs.zip"));
    }
  }

  // A plain run: an archive plays as the list of its modules, a member alone.
  struct Case {
    const char* name;
    std::string module;
    std::vector<std::string> played;
    int status;
    std::string said;  // a line of standard output
  };
  const Case cases[] = {
      {"an archive is a list", "songs.zip", {"first", "second"}, 0, ""},
      {"a member plays alone", "songs.zip/b.kwm", {"second"}, 0, ""},
      {"a member missing", "songs.zip/c.kwm", {}, 255,
       "Error reading file: " + P("songs.zip/c.kwm") + ": no such member in the archive\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // From 1.8 s on, a short stretch of each two-second song is heard.
    r = RunChild({kKwplay, "--start", "1.8", P(c.module)}, {"SDL_AUDIODRIVER=dummy"}, "", 60);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::vector<std::string> played;
    const std::string mark = "Module name: ";
    for (size_t at = r.out.find(mark); at != std::string::npos; at = r.out.find(mark, at + 1))
      played.push_back(r.out.substr(at + mark.size(), r.out.find(" \n", at) - at - mark.size()));
    EXPECT_EQ(played, c.played) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
  }
  std::set<std::string> names = {"in", "in/b.kwm", "in/broken.kwm", "in/notes.txt", "in/sub", "in/sub/a.kwm",
                                 "songs.zip", "plain", "stems"};
  for (int voice = 1; voice <= 4; ++voice) {
    names.insert("plain/b.voice" + std::to_string(voice) + ".wav");
    names.insert("stems/b.voice" + std::to_string(voice) + ".wav");
  }
  EXPECT_EQ(Names(), names) << "nothing of the archive written but the stems";
}

TEST_F(PackedCommandLineTest, RenderDirNeverWritesOverTheArchiveItReads) {
  // An archive named like the render of its member "a.kwm", in the output folder.
  Shell("zip -q -j a.wav in/sub/a.kwm in/b.kwm");
  const std::vector<uint8_t> archive = ReadFile(P("a.wav"));
  ChildResult r = RunChild({kKwplay, "--render-dir", P("."), "--seconds", "1", P("a.wav")}, {}, "", 60);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "kwplay: cannot write " + P("./a.wav") + ": it holds one of the modules being rendered\n");
  EXPECT_EQ(r.out, "1 written, 0 skipped, 1 failed\n");
  EXPECT_EQ(ReadFile(P("a.wav")), archive);
  EXPECT_EQ(ReadFile(P("b.wav")), Render(b));
}
