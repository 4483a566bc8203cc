// SPDX-License-Identifier: MIT
// The module list on the drum: which entry is selected and how far the drum
// has turned. Threading: GLUT thread only.
#pragma once

#include <string>

#include "dir_list.h"

constexpr int kNameSlots = 15;       // names drawn on the ring
constexpr int kSelectedSlot = 6;     // the slot at the front
constexpr float kSlotAngle = 12.857142f;  // 360 / 28 degrees between names
constexpr float kRestAngle = 12.0f;

extern std::string arg;      // argv[0], then the modules folder path
extern std::string folderarg;  // the folder given on the command line; empty: none
extern DirList dirlister;    // the modules folder's files
extern int disppos;          // index of the selected entry
extern float rotpos;         // drum rotation in degrees
extern float drotpos;        // taken off rotpos each frame: 0.5, -0.5 or 0
extern int keypressed;       // 1 after an 8-entry jump until both jump keys are up
extern int returnpressed;    // 1 from a press of Return until it is released
extern int playingentry;     // index of the entry that plays, or -1

// "modules" two folders above the program's folder, or in the working
// directory when the program was started without a path. Not normalised.
std::string ModulesFolderPath(const std::string& program);
// ModulesFolderPath(program) when that folder exists (as in the build tree),
// else `installed`.
std::string ChooseModulesFolder(const std::string& program, const std::string& installed);
// The installed demo modules, found from the program's real path.
std::string InstalledModulesFolder();
// The folder given on the command line, else ChooseModulesFolder's.
std::string ModulesFolder(const std::string& program, const std::string& given);

// One frame of drum movement; moves the selection when the drum passes a name.
void StepRotation();

// Entries shown in the ring's slots, the selected one in kSelectedSlot.
// The list must not be empty.
void VisibleEntries(int entries[kNameSlots]);
