// SPDX-License-Identifier: MIT
// The modules folder list and where the jukebox looks for the folder.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

#include "child_process.h"
#include "dir_list.h"
#include "drum_list.h"
#include "jukebox_fixture.h"
#include "kwplay/module_probe.h"
#include "tone_module.h"

namespace {

// Checks folder listings against real files made in the fixture's folder, then index wrap-around
// and folder path rules with plain values. Names copies a DirList into a vector so that a test can
// compare contents and order in one step. Its loop stops at GetDirItemCount because GetDirItem
// wraps an index past the end instead of failing.
std::vector<std::string> Names(const DirList& list) {
  std::vector<std::string> names;
  for (int i = 0; i < list.GetDirItemCount(); ++i) names.push_back(list.GetDirItem(i));
  return names;
}

using DirListTest = JukeboxTest;

TEST_F(DirListTest, KeepsRegularFilesWithoutDotInListingOrder) {
  WriteFile("a.mod", {1});
  WriteFile(".hidden", {1});
  // An empty file still counts, since Initialize does not judge content.
  WriteFile("notes.txt", {});
  std::filesystem::create_directory(folder / "sub");
  // Link targets resolve from the link's own folder, so link.mod reaches a regular file and is
  // listed, while dangling.mod reaches nothing and is left out.
  ASSERT_EQ(symlink("a.mod", (folder / "link.mod").c_str()), 0);
  ASSERT_EQ(symlink("gone.mod", (folder / "dangling.mod").c_str()), 0);

  // The listing's own order, not sorted.
  std::vector<std::string> expected;
  // readdir promises no particular order, so the expected order comes from a second scan of the
  // same unchanged folder.
  DIR* dir = opendir(folder.c_str());
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "a.mod" || name == "notes.txt" || name == "link.mod") expected.push_back(name);
  }
  closedir(dir);

  DirList list;
  list.Initialize(folder.c_str());
  EXPECT_EQ(Names(list), expected);
}

TEST_F(DirListTest, UnreadableFoldersGiveNothingAndInitializeAppends) {
  WriteFile("file.mod", {1});
  DirList list;
  list.Initialize((folder / "missing").c_str());
  list.Initialize((folder / "file.mod").c_str());  // a file, not a folder
  EXPECT_EQ(list.GetDirItemCount(), 0);

  list.Add("first");
  // Initialize keeps what the list already holds, so "first" stays ahead of the scanned file.
  list.Initialize(folder.c_str());
  EXPECT_EQ(Names(list), (std::vector<std::string>{"first", "file.mod"}));
}

// Cuts or zero-pads a tone module to size, then writes the tag at offset 26 without its
// terminating zero. The size must be at least 26 plus the tag's length, or memcpy writes past the
// buffer.
std::vector<uint8_t> Tagged(const char* tag, size_t size) {
  std::vector<uint8_t> bytes = ToneModule();
  bytes.resize(size, 0);
  std::memcpy(bytes.data() + 26, tag, std::strlen(tag));
  return bytes;
}

// Only files whose head says module are listed, whatever their names, in name
// order whatever order they were made in; pipes are neither listed nor waited on.
TEST_F(DirListTest, ModulesByContentInNameOrder) {
  WriteFile("zeta.kwm", ToneModule());
  WriteFile("Beta", Tagged("V.2", 600));
  WriteFile("alpha.txt", Tagged("ZMQV", 512));
  // One byte under the 512 that alpha.txt passes with, so the pair pins the smallest accepted
  // size.
  WriteFile("gamma.mod", Tagged("V.3", 511));   // shorter than the head
  WriteFile("delta.mod", Tagged("V.4", 600));   // unknown version
  WriteFile("epsilon.mod", std::vector<uint8_t>(600, 'x'));
  WriteFile(".hidden.kwm", ToneModule());
  std::filesystem::create_directory(folder / "sub.kwm");
  ASSERT_EQ(mkfifo((folder / "pipe.kwm").c_str(), 0600), 0);
  ASSERT_EQ(symlink("zeta.kwm", (folder / "link.kwm").c_str()), 0);
  int status = -1;
  // The && chain gives status 0 only if each step worked. The archive also holds epsilon.mod,
  // whose bytes are all 'x', to show that entries are judged by content too.
  kwtest::ShellOutput("cd '" + folder.string() + "' && gzip -c zeta.kwm > packed && zip -q songs.zip zeta.kwm epsilon.mod",
                      &status);
  ASSERT_EQ(status, 0);

  DirList list;
  list.InitializeModules(folder.c_str());
  // Order is by byte value, so "Beta" precedes "alpha.txt" ('B' is 66, 'a' is 97). The .hidden.kwm
  // file has module content but is still skipped.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Beta", "alpha.txt", "link.kwm", "packed", "songs.zip/zeta.kwm",
                                                   "zeta.kwm"}))
      << "a compressed module and an archive's modules too";
  // Opening a pipe for reading normally blocks until a writer appears, so a wrong probe would hang
  // here.
  EXPECT_FALSE(LooksLikeModule((folder / "pipe.kwm").c_str()));  // returns at once
  EXPECT_FALSE(LooksLikeModule((folder / "sub.kwm").c_str()));

  DirList missing;
  missing.InitializeModules((folder / "missing").c_str());
  EXPECT_EQ(missing.GetDirItemCount(), 0);
}

TEST(DirListIndex, WrapsByWholeTurns) {
  DirList list;
  for (const char* name : {"n0", "n1", "n2", "n3", "n4"}) list.Add(name);
  // With five names, 12 gives 12 - 10 = 2 and -11 gives -11 + 15 = 4. C++ % keeps the sign, so -11
  // % 5 is -1 and needs correcting, while -5 must give 0, not 5.
  const struct {
    int index;
    const char* name;
  } cases[] = {{0, "n0"}, {4, "n4"}, {5, "n0"}, {-1, "n4"}, {12, "n2"}, {-11, "n4"}, {-5, "n0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_STREQ(list.GetDirItem(c.index), c.name);
  }
}

TEST(ModulesFolder, AGivenFolderWins) {
  EXPECT_EQ(ModulesFolder("/a/b/c/prog", "/my/songs"), "/my/songs");
  // An empty string counts as no folder given.
  EXPECT_EQ(ModulesFolder("/a/b/c/prog", ""), ChooseModulesFolder("/a/b/c/prog", InstalledModulesFolder()));
}

TEST(ModulesFolderPath, TwoFoldersAboveTheProgramOrTheWorkingDirectory) {
  // The program's name is cut after the last slash and the rest is joined as text, with ".." left
  // unresolved. Without a slash, the result is relative to the working directory.
  EXPECT_EQ(ModulesFolderPath("/a/b/c/prog"), "/a/b/c/../../modules");
  EXPECT_EQ(ModulesFolderPath("./kwplay-gl"), "./../../modules");
  EXPECT_EQ(ModulesFolderPath("kwplay-gl"), "modules");
  EXPECT_EQ(ModulesFolderPath("/kwplay-gl"), "/../../modules");
}

}  // namespace
