// Parsing the console player's command line.
#include "console_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void PrintHelp(const char* program) {
  std::printf(
      "Usage: %s [options] modulename\n"
      "Plays a four-voice module file until Enter is pressed.\n"
      "\n"
      "Options:\n"
      "  --render OUT       render the module to OUT instead of playing it:\n"
      "                     .wav (8-bit PCM; RF64 when it would pass 4 GiB), .flac (16-bit)\n"
      "                     or .raw (the device bytes)\n"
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
      return 0;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("kwplay %s\n", KWPLAY_VERSION);
      return 0;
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

int CloseStandardOutput(int status) {
  // A full disk or a closed pipe shows only here, when the buffered text goes out.
  errno = 0;
  bool failed = std::ferror(stdout) != 0;
  if (std::fflush(stdout) != 0) failed = true;
  int error = errno;
  if (std::fclose(stdout) != 0) {
    failed = true;
    if (error == 0) error = errno;
  }
  if (!failed) return status;
  std::fprintf(stderr, "kwplay: cannot write to standard output: %s\n",
               error != 0 ? std::strerror(error) : "write error");
  return -1;
}
