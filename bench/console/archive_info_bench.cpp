// SPDX-License-Identifier: MIT
// `kwplay --info` over 1,000 modules kept in one zip against the same modules
// as plain files in a folder, and the ratio of the two (the goal: at most 1.5).
//
//   archive_info_bench              1,000 modules (the demo songs and the two
//                                   benchmark songs in turn), best of 5 runs
//   archive_info_bench --files N    another number of modules
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console_options.h"
#include "kwplay/module_archive.h"
#include "song_folder.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The best wall time of `runs` runs of --info over `named`, its text to /dev/null.
double BestInfoSeconds(const std::string& named, int runs) {
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    ConsoleOptions options;
    options.mode = ConsoleMode::kInfo;
    options.modules = {named};
    CloseArchiveCache();  // each run opens the archive anew
    auto start = std::chrono::steady_clock::now();
    int status = InfoMain(options);
    std::fflush(stdout);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (status != 0) std::fprintf(stderr, "(failures)\n");
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 1000;
  if (argc == 3 && std::string(argv[1]) == "--files") {
    files = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--files N]\n", argv[0]);
    return 2;
  }
  const kwtest::TempFolder scratch("kwplay-archive-info-bench");
  const fs::path in = scratch.path() / "in", zip = scratch.path() / "songs.zip";
  WriteSongFolder(in, files);
  // The zip as people make them: deflated by the zip tool.
  const std::string command = "cd '" + in.string() + "' && zip -q -r '" + zip.string() + "' .";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cannot run zip\n");
    return 1;
  }
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  const double folder = BestInfoSeconds(in.string(), 5), packed = BestInfoSeconds(zip.string(), 5);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  std::fprintf(stderr, "%d modules: folder %.3f s, zip %.3f s, ratio %.2fx (goal: at most 1.5x)\n", files, folder,
               packed, packed / folder);
  return 0;
}
