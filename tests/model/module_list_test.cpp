// SPDX-License-Identifier: MIT
// Lists of module files from named files and folders: modules recognised by
// content in name order, subfolders only when asked, links that loop entered
// once, and a line for everything that gives no module.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kwplay/module_list.h"
#include "module_builder.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// root is copied from the base's dir while the fixture is constructed, so dir has to be set before
// SetUp runs.
class ModuleListTest : public kwtest::ScratchFolder {
 protected:
  void SetUp() override {
    fs::create_directories(root / "sub" / "deeper");
    fs::create_directories(root / "empty");
    kwtest::WriteFileBytes(root / "b.kwm", kwtest::ModuleBuilder().AddStep(1, 1, 1, 1).Build());
    kwtest::WriteFileBytes(root / "A.mod", kwtest::ModuleBuilder(kwtest::Version::kZmqv).AddStep(1, 1, 1, 1).Build());
    // At 600 bytes this is longer than the 512-byte head, so its content has to rule it out, not
    // its size.
    kwtest::WriteFileBytes(root / "notes.txt", std::vector<uint8_t>(600, 'x'));
    // A valid module, yet neither folder listing below expects it: its name starts with a dot.
    kwtest::WriteFileBytes(root / ".hidden.kwm", kwtest::ModuleBuilder().AddStep(1, 1, 1, 1).Build());
    kwtest::WriteFileBytes(root / "sub" / "c.kwm", kwtest::ModuleBuilder(kwtest::Version::kV2).AddStep(1, 1, 1, 1).Build());
    kwtest::WriteFileBytes(root / "sub" / "deeper" / "d.kwm", kwtest::ModuleBuilder().AddStep(1, 1, 1, 1).Build());
    // Without a check for folders already entered, a recursive walk would follow this link back to
    // root again and again.
    fs::create_directory_symlink(root, root / "sub" / "loop");
    // Nothing writes to this pipe, so a plain blocking open for reading would hang the test.
    mkfifo((root / "pipe.kwm").c_str(), 0600);
  }
  // relative must not begin with a slash, or operator/ would drop root.
  std::string P(const std::string& relative) const { return (root / relative).string(); }
  const fs::path root = dir;
};

TEST_F(ModuleListTest, FoldersGiveModulesByContentInNameOrder) {
  std::vector<ListProblem> problems;
  EXPECT_EQ(CollectModuleFiles({root.string()}, false, problems), (std::vector<std::string>{P("A.mod"), P("b.kwm")}));
  // Entries passed over inside a folder, such as notes.txt and the pipe, are not problems.
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(CollectModuleFiles({root.string()}, true, problems),
            (std::vector<std::string>{P("A.mod"), P("b.kwm"), P("sub/c.kwm"), P("sub/deeper/d.kwm")}))
      << "subfolders after the folder's own files, the loop back entered once";
  EXPECT_TRUE(problems.empty());
}

// Files and problems each keep the order of the arguments. notes.txt is skipped in a folder
// listing but kept when named directly.
TEST_F(ModuleListTest, WhatGivesNoModuleIsReportedAndTheRestKept) {
  std::vector<ListProblem> problems;
  auto files = CollectModuleFiles({P("missing.kwm"), P("b.kwm"), P("empty"), P("pipe.kwm"), P("notes.txt")}, false,
                                  problems);
  EXPECT_EQ(files, (std::vector<std::string>{P("b.kwm"), P("notes.txt")})) << "named files are loaded as named";
  // The fatal check guards the indexing below.
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0].path, P("missing.kwm"));
  EXPECT_EQ(problems[0].reason, "No such file or directory");
  EXPECT_EQ(problems[1].path, P("empty"));
  EXPECT_EQ(problems[1].reason, "no module files in this folder");
  EXPECT_EQ(problems[2].path, P("pipe.kwm"));
  // Named directly, the pipe is reported; inside a folder it was passed over silently.
  EXPECT_EQ(problems[2].reason, "not a regular file");
}

}  // namespace
