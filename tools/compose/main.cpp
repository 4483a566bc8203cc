// SPDX-License-Identifier: MIT
// kwcompose: turns a song's text description into a module file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "song_text.h"

namespace {

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
      "Usage: kwcompose IN.txt OUT.kwm [--version V3|V2|ZMQV]\n"
      "Writes the song described in IN.txt as a module file. The version given\n"
      "here overrides the song's own version line (V3 when it has none).\n"
      "The text format is described in tools/compose/README.md.\n");
}

// The return value is 1 so that main can print a message and end with the failure exit code in a
// single return statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "kwcompose: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  kwcompose::ComposeOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintHelp(stdout);
      return 0;
    }
    if (arg == "--version") {
      if (i + 1 >= argc) return Fail("--version needs V3, V2 or ZMQV");
      // The pre-increment steps onto the value, so the loop does not meet it again as a file name
      // and the message below quotes the right text.
      if (!kwcompose::ParseVersion(argv[++i], options.version))
        return Fail(std::string("unknown version '") + argv[i] + "' (V3, V2 or ZMQV)");
      options.forceVersion = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Fail("unknown option '" + arg + "' (try --help)");
    } else {
      // A lone "-" has size 1, so it lands here and counts as a file name.
      files.push_back(arg);
    }
  }
  if (files.size() != 2) {
    PrintHelp(stderr);
    return 1;
  }

  std::ifstream in(files[0], std::ios::binary);
  if (!in) return Fail("cannot read " + files[0] + ": " + std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  std::vector<uint8_t> image;
  kwcompose::ComposeError error;
  std::vector<std::string> warnings;
  bool ok = kwcompose::ComposeSong(text, options, image, error, &warnings);
  // Printed before ok is tested, so warnings gathered ahead of a fault still appear.
  for (const std::string& warning : warnings) std::fprintf(stderr, "kwcompose: %s: warning: %s\n", files[0].c_str(), warning.c_str());
  if (!ok) {
    std::string where = files[0] + (error.line > 0 ? ":" + std::to_string(error.line) : std::string());
    return Fail(where + ": " + error.message);
  }

  // Opened only after composing has succeeded, since truncation would otherwise wipe an existing
  // module because of a mistake in the text.
  std::ofstream out(files[1], std::ios::binary | std::ios::trunc);
  if (!out) return Fail("cannot write " + files[1] + ": " + std::strerror(errno));
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  // Closing flushes the buffer, so a write error may show only now; the stream is tested after it,
  // and a partial file is removed.
  out.close();
  if (!out) {
    std::remove(files[1].c_str());
    return Fail("cannot write " + files[1]);
  }
  return 0;
}
