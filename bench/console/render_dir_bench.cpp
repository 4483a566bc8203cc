// SPDX-License-Identifier: MIT
// Renders a folder of modules the way `kwplay --render-dir` does, once per
// job count, and reports files per second and the speed-up over the first.
//
//   render_dir_bench                   200 files (the demo songs and the two
//                                      benchmark songs in turn), -j 1 then -j 2
//   render_dir_bench --files N         another number of files
//   render_dir_bench --jobs 1,2,4      other job counts
//   render_dir_bench --format flac     wav (default), flac or raw
//   render_dir_bench --inputs DIR      writes the 200 module files into DIR
//                                      and stops (for timing whole `kwplay
//                                      --render-dir` runs on the same files)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console_options.h"
#include "bench_songs.h"
#include "render_dir.h"
#include "song_folder.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::uintmax_t FolderBytes(const fs::path& folder) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(folder)) total += entry.file_size();
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 200;
  std::vector<int> jobs{1, 2};
  OutputFormat format = OutputFormat::kWav;
  std::string inputs;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--files" && i + 1 < argc) {
      files = std::atoi(argv[++i]);
    } else if (arg == "--jobs" && i + 1 < argc) {
      jobs.clear();
      for (char* at = argv[++i]; *at;) {
        jobs.push_back(static_cast<int>(std::strtol(at, &at, 10)));
        if (*at == ',') ++at;
      }
    } else if (arg == "--format" && i + 1 < argc) {
      std::string name = argv[++i];
      format = name == "flac" ? OutputFormat::kFlac : name == "raw" ? OutputFormat::kRaw : OutputFormat::kWav;
    } else if (arg == "--inputs" && i + 1 < argc) {
      inputs = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--files N] [--jobs 1,2] [--format wav|flac|raw] [--inputs DIR]\n", argv[0]);
      return 2;
    }
  }

  if (!inputs.empty()) {
    WriteSongFolder(inputs, files);
    return 0;
  }
  const kwtest::TempFolder scratch("kwplay-render-dir-bench");
  const fs::path& root = scratch.path();
  const int songs = WriteSongFolder(root / "in", files);

  std::printf("%d files (%d different songs, one pass each)\n", files, songs);
  double first = 0;
  for (int n : jobs) {
    ConsoleOptions options;
    options.mode = ConsoleMode::kRenderDir;
    options.output = (root / "out").string();
    options.format = format;
    options.jobs = n;
    options.modules = {(root / "in").string()};
    fs::remove_all(root / "out");
    double cpuStart = CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    int status = RenderDirMain(options);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = CpuSeconds() - cpuStart;
    if (first == 0) first = seconds;
    std::printf("-j %d: %.2f s, %.1f files/s, %.0f MB written, speed-up %.2fx, CPU %.2f s (%.2f cores busy)%s\n", n,
                seconds, files / seconds, FolderBytes(root / "out") / 1e6, first / seconds, cpu, cpu / seconds,
                status == 0 ? "" : " (failures)");
    std::fflush(stdout);
  }
  return 0;
}
