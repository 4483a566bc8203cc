// SPDX-License-Identifier: MIT
// Turning the files and folders a user names into a list of module files.
// Threading: any thread; it touches no shared state.
#pragma once

#include <string>
#include <vector>

// Something named that gives no module, and why, for one line to the user.
struct ListProblem {
  std::string path;
  std::string reason;
};

// Regular files are taken as named (loading one tells what is wrong with it);
// a folder gives the module files in it, sorted by name (byte order), and
// with `recursive` those of its subfolders, each folder's after its own files.
// Folders are entered once each, so links cannot make a loop. What gives no
// module (missing, unreadable, not a regular file, a folder without modules) is
// reported in `problems` and left out, and so is a file in a folder that
// cannot be read; within folders, files that are not modules are passed over
// quietly unless named like one (*.kwm). Packed modules (kwplay/module_archive.h):
// a compressed module counts as a module file; a named archive gives its
// module members as "ARCHIVE/MEMBER" in name order, and an archive in a folder
// does so with `recursive`; archives inside archives are not followed. A named
// playlist (kwplay/m3u_list.h) gives its entries in order, each taken as a
// named file or folder; its URLs and missing entries are reported at their
// place, and playlists it names are not followed.
std::vector<std::string> CollectModuleFiles(const std::vector<std::string>& names, bool recursive,
                                            std::vector<ListProblem>& problems);
