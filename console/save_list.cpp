// SPDX-License-Identifier: MIT
// kwplay --save-list FILE: the list the names give (folders, archives and
// playlists opened) written as an M3U8 playlist that other players read, each
// entry with its length and song name. Paths below the playlist's folder are
// written relative to it, so the folder can move with its playlist.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "console_options.h"
#include "kwplay/m3u_list.h"
#include "kwplay/module_list.h"
#include "kwplay/printable_text.h"
#include "kwplay/results.h"
#include "module_image.h"
#include "module_info.h"

int SaveListMain(const ConsoleOptions& options) {
  std::vector<ListProblem> problems;
  const std::vector<std::string> files = CollectModuleFiles(options.modules, options.recursive, problems);
  bool failed = !problems.empty();
  for (const ListProblem& problem : problems)
    std::fprintf(stderr, "kwplay: %s: %s\n", PrintableText(problem.path).c_str(), PrintableText(problem.reason).c_str());
  std::vector<M3uEntry> entries;
  for (const std::string& file : files) {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    std::string error;
    if (!LoadModuleImage(file, bytes, size, error)) {
      std::fprintf(stderr, "kwplay: %s\n", PrintableText(error).c_str());
      failed = true;
      continue;
    }
    std::unique_ptr<unsigned char, decltype(&std::free)> image(bytes, &std::free);
    auto info = std::make_unique<ModuleInfo>();
    if (!ReadModuleInfo(file, bytes, size, *info)) {
      std::fprintf(stderr, "kwplay: %s: %s\n", PrintableText(file).c_str(), kNotModuleText);
      failed = true;
      continue;
    }
    M3uEntry entry;
    entry.path = M3uEntryPath(file, options.output);
    entry.seconds = M3uSeconds(info->length.ticks);
    entry.title = info->name;
    entries.push_back(std::move(entry));
  }
  const std::string text = M3uText(entries);
  FILE* out = std::fopen(options.output.c_str(), "wb");
  bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out && std::fclose(out) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "kwplay: cannot write %s\n", PrintableText(options.output).c_str());
    return -1;
  }
  std::printf("%zu modules listed in %s\n", entries.size(), PrintableText(options.output).c_str());
  return failed ? -1 : 0;
}
