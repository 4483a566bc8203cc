// SPDX-License-Identifier: MIT
// The jukebox's modules folder: the one beside the program where there is
// one (the build tree), else the installed one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "drum_list.h"
#include "temp_folder.h"

TEST(ModulesFolder, BuildTreeFirstThenTheInstalledOne) {
  kwtest::TempFolder scratch("kwplay-modules");
  const std::filesystem::path& root = scratch.path();
  std::filesystem::create_directories(root / "build" / "jukebox");
  std::filesystem::create_directories(root / "modules");
  std::filesystem::create_directories(root / "usr" / "local" / "bin");
  const std::string installed = "/usr/share/kwplay/modules";
  std::string inBuildTree = (root / "build" / "jukebox" / "kwplay-gl").string();
  std::string installedProgram = (root / "usr" / "local" / "bin" / "kwplay-gl").string();
  EXPECT_EQ(ChooseModulesFolder(inBuildTree, installed), ModulesFolderPath(inBuildTree));
  EXPECT_EQ(ChooseModulesFolder(installedProgram, installed), installed);
  // Started from the PATH: the working directory's folder, when it has one.
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(root / "usr");
  EXPECT_EQ(ChooseModulesFolder("kwplay-gl", installed), installed);
  std::filesystem::current_path(root);
  EXPECT_EQ(ChooseModulesFolder("kwplay-gl", installed), "modules");
  std::filesystem::current_path(before);
}
