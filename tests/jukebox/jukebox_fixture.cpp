// SPDX-License-Identifier: MIT
// The jukebox tests' scratch folder and reset.
#include "jukebox_fixture.h"

#include <fstream>
#include <random>

#include "drum_list.h"
#include "keys.h"
#include "module_control.h"

void ResetJukebox() {
  KwStopPlayModule();
  CleanUp();
  for (int& key : keys) key = 0;
  arg.clear();
  dirlister = DirList();
  disppos = 0;
  rotpos = kSlotAngle;
  drotpos = 0.0f;
  keypressed = 0;
  returnpressed = 0;
  playingentry = -1;
}

void JukeboxTest::SetUp() {
  ResetJukebox();
  std::random_device seed;
  folder = std::filesystem::temp_directory_path() / ("kwplay-jukebox-" + std::to_string(seed()));
  std::filesystem::create_directories(folder);
}

void JukeboxTest::TearDown() {
  ResetJukebox();
  std::filesystem::remove_all(folder);
}

std::string JukeboxTest::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::filesystem::path path = folder / name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

void JukeboxTest::ListFolder() {
  arg = folder.string();
  dirlister.InitializeModules(arg.c_str());
}
