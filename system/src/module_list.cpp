// SPDX-License-Identifier: MIT
// Building a list of module files from named files and folders.
#include "kwplay/module_list.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "kwplay/module_probe.h"

namespace {

struct Walk {
  bool recursive;
  std::vector<std::string>& files;
  std::vector<ListProblem>& problems;
  std::set<std::pair<dev_t, ino_t>> entered;

  // Adds the modules of one folder; false when it could not be read.
  void Folder(const std::string& path, const struct stat& info) {
    if (!entered.insert({info.st_dev, info.st_ino}).second) return;
    DIR* dir = opendir(path.c_str());
    if (!dir) {
      problems.push_back({path, std::strerror(errno)});
      return;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;  // hidden files, this folder and its parent
      names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    std::vector<std::pair<std::string, struct stat>> subfolders;
    for (const std::string& name : names) {
      std::string full = prefix + name;
      struct stat entry {};
      if (stat(full.c_str(), &entry) != 0) continue;  // vanished or a dangling link
      if (S_ISDIR(entry.st_mode)) {
        if (recursive) subfolders.emplace_back(full, entry);
      } else if (S_ISREG(entry.st_mode) && access(full.c_str(), R_OK) != 0) {
        problems.push_back({full, std::strerror(errno)});  // it may be a module: say why it is left out
      } else if (LooksLikeModule(full.c_str())) {
        files.push_back(full);
      }
    }
    for (auto& [full, entry] : subfolders) Folder(full, entry);
  }
};

}  // namespace

std::vector<std::string> CollectModuleFiles(const std::vector<std::string>& names, bool recursive,
                                            std::vector<ListProblem>& problems) {
  std::vector<std::string> files;
  Walk walk{recursive, files, problems, {}};
  for (const std::string& name : names) {
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) {
      problems.push_back({name, std::strerror(errno)});
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      size_t before = files.size();
      walk.Folder(name, info);
      if (files.size() == before && (problems.empty() || problems.back().path != name))
        problems.push_back({name, "no module files in this folder"});
    } else if (!S_ISREG(info.st_mode)) {
      problems.push_back({name, "not a regular file"});
    } else {
      // Named files are kept as they are: loading one says what is wrong with it.
      files.push_back(name);
    }
  }
  return files;
}
