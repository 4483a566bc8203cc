// Parsing the console player's command line.
#include "console_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void PrintHelp(const char* program) {
  std::printf(
      "Usage: %s [options] modulename\n"
      "Plays a four-voice module file until Enter is pressed.\n"
      "\n"
      "Options:\n"
      "  --render OUT       render the module to OUT instead of playing it:\n"
      "                     .wav (8-bit PCM), .flac (16-bit) or .raw (the device bytes)\n"
      "  --seconds S        with --render: render S seconds (default: one pass through the song)\n"
      "  --info             print the module's details without playing it\n"
      "  --version          print the version and exit\n"
      "  --help             print this help and exit\n"
      "\n"
      "Keys while playing on a terminal: Enter or q quits, space pauses,\n"
      "n / p (or cursor right / left) move to the next / previous step.\n",
      program);
}

int Fail(const char* message, const char* detail = "") {
  std::fprintf(stderr, "kwplay: %s%s\n", message, detail);
  return -1;
}

}  // namespace

int ParseConsoleOptions(int argc, char** argv, ConsoleOptions& options) {
  bool wantsRender = false, wantsInfo = false;
  int lastUsedAsValue = -1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      PrintHelp(argv[0]);
      std::exit(0);
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("kwplay %s\n", KWPLAY_VERSION);
      std::exit(0);
    }
    if (std::strcmp(arg, "--render") == 0) {
      if (i + 1 >= argc) return Fail("--render needs an output file");
      wantsRender = true;
      options.output = argv[++i];
      lastUsedAsValue = i;
    } else if (std::strcmp(arg, "--seconds") == 0) {
      if (i + 1 >= argc) return Fail("--seconds needs a number of seconds");
      char* end = nullptr;
      errno = 0;
      double seconds = std::strtod(argv[++i], &end);
      if (errno != 0 || end == argv[i] || *end != '\0' || !(seconds >= 0.0) || seconds > 86400.0)
        return Fail("--seconds needs a number of seconds from 0 to 86400, not ", argv[i]);
      options.seconds = seconds;
      lastUsedAsValue = i;
    } else if (std::strcmp(arg, "--info") == 0) {
      wantsInfo = true;
    }
  }
  if (wantsRender || wantsInfo) {
    if (argc < 2 || lastUsedAsValue == argc - 1 || std::strncmp(argv[argc - 1], "--", 2) == 0)
      return Fail("no module file given");
    options.mode = wantsRender ? ConsoleMode::kRender : ConsoleMode::kInfo;
  }
  if (argc >= 2) options.module = argv[argc - 1];
  return kKeepGoing;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd == -1) {
    error = std::strerror(errno);
    return false;
  }
  struct stat info {};
  bool ok = fstat(fd, &info) == 0;
  if (ok && !S_ISREG(info.st_mode)) {
    error = "not a regular file";
    ok = false;
  }
  if (ok) {
    // A file larger than the memory there is: a clear error, not an abort.
    try {
      bytes.resize(static_cast<size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
      error = std::strerror(ENOMEM);
      ok = false;
    }
  }
  if (ok) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
      if (got <= 0) {
        error = got == 0 ? "the file changed while it was read" : std::strerror(errno);
        ok = false;
        break;
      }
      done += static_cast<size_t>(got);
    }
  }
  close(fd);
  return ok;
}
