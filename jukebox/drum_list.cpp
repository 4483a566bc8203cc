// SPDX-License-Identifier: MIT
// The list on the drum: selection, rotation and the modules folder path.
#include "drum_list.h"

#include <sys/stat.h>
#include <unistd.h>

// Turns drotpos into movement of the selection and works out which folder fills dirlister.
// StepRotation moves rotpos and shifts disppos by one, wrapping at the list's ends, when rotpos
// leaves 0 to kSlotAngle; VisibleEntries lays the names out around disppos. ModulesFolder takes a
// given folder first, then one near the program, then the installed one.
std::string arg;
std::string folderarg;
DirList dirlister;
int disppos = 0;
float rotpos = kSlotAngle;
float drotpos = 0.0f;
int keypressed = 0;
int returnpressed = 0;
int playingentry = -1;

std::string ModulesFolderPath(const std::string& program) {
  auto slash = program.rfind('/');
  if (slash == std::string::npos) return "modules";
  return program.substr(0, slash) + "/../../modules";
}

std::string ChooseModulesFolder(const std::string& program, const std::string& installed) {
  std::string path = ModulesFolderPath(program);
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? path : installed;
}

std::string InstalledModulesFolder() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "modules";
  // readlink writes no terminator, so the returned length bounds the string.
  std::string path(self, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1) + KWPLAY_DATA_FROM_BINDIR "/modules";
}

std::string ModulesFolder(const std::string& program, const std::string& given) {
  return given.empty() ? ChooseModulesFolder(program, InstalledModulesFolder()) : given;
}

void StepRotation() {
  int count = dirlister.GetDirItemCount();
  rotpos -= drotpos;
  if (rotpos < 0.0f) {
    rotpos = kRestAngle;
    if (++disppos >= count) disppos = 0;
  }
  if (rotpos > kSlotAngle) {
    rotpos = 0.0f;
    if (--disppos < 0) disppos = count - 1;
  }
  // Turning back, 12 steps to 12.5, which must miss this window; 13 then wraps to 0 and the climb
  // stops at 12.
  if (rotpos >= kRestAngle && rotpos < 12.5f) {
    rotpos = kRestAngle;
    drotpos = 0.0f;
  }
}

void VisibleEntries(int entries[kNameSlots]) {
  int count = dirlister.GetDirItemCount();
  // With 4 entries and disppos 0, -6 wraps to 2, which puts entry 0 in slot 6.
  int idx = disppos - kSelectedSlot;
  while (idx < 0) idx += count;
  for (int i = 0; i < kNameSlots; ++i) {
    entries[i] = idx;
    if (++idx >= count) idx = 0;
  }
}
