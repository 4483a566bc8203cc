// SPDX-License-Identifier: MIT
// The modules folder listing.
#include "dir_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "kwplay/module_archive.h"
#include "kwplay/module_list.h"
#include "kwplay/module_probe.h"

void DirList::Initialize(const char* folder) {
  path = folder;
  DIR* dir = opendir(folder);
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    std::string full = path + "/" + entry->d_name;
    struct stat info {};
    // stat follows links: a link to a file is listed, a dangling one is not.
    if (stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode) && entry->d_name[0] != '.')
      items.emplace_back(entry->d_name);
  }
  closedir(dir);
}

void DirList::InitializeModules(const char* folder) {
  DirList all;
  all.Initialize(folder);
  path = folder;
  std::vector<std::string> found;
  for (std::string& name : all.items) {
    const std::string full = path + "/" + name;
    if (LooksLikeModule(full.c_str())) {
      found.push_back(std::move(name));
      continue;
    }
    // A compressed module plays as one; an archive gives its modules, named
    // "ARCHIVE/MEMBER" as the reader takes them.
    switch (ProbePackedFile(full.c_str())) {
      case PackedKind::kCompressed: found.push_back(std::move(name)); break;
      case PackedKind::kArchive: {
        std::vector<std::string> members;
        std::vector<ListProblem> problems;  // nowhere to show them: what plays is listed
        ListArchiveModules(full, members, problems);
        for (const std::string& member : members) found.push_back(member.substr(path.size() + 1));
        break;
      }
      case PackedKind::kNone: break;
    }
  }
  std::sort(found.begin(), found.end());
  items.insert(items.end(), found.begin(), found.end());
}

int DirList::GetDirItemCount() const { return static_cast<int>(items.size()); }

const char* DirList::GetDirItem(int index) const {
  int count = GetDirItemCount();
  while (index < 0) index += count;
  while (index >= count) index -= count;
  return items[index].c_str();
}

void DirList::Add(std::string name) { items.push_back(std::move(name)); }
