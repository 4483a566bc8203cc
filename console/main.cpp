// kwplay, the console player: plays one module file until Enter is pressed.
// Also renders a module to a file (--render) and describes one (--info).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "console_options.h"
#include "kwplay/module.h"
#include "kwplay/player.h"

int filehandle = -1;
unsigned char* memptr = nullptr;
Module* themodule = nullptr;

namespace {

// Releases, each only when present: player, module, image, file.
void quit() {
  delete theplayer;
  delete themodule;
  delete[] memptr;
  if (filehandle != -1) close(filehandle);
}

void PrintInstruments() {
  for (short n = 1; n <= 15; ++n) {
    char* name = nullptr;
    unsigned short length, repeatStart, repeatLength, volume;
    if (themodule->GetSampledInstrument(n, name, length, repeatStart, repeatLength, volume))
      std::printf("%02d: %.24s\n", n, name);
    else
      std::printf("%02d: Synthetic instrument\n", n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ConsoleOptions options;
  if (int status = ParseConsoleOptions(argc, argv, options); status != kKeepGoing) return status;
  if (options.mode == ConsoleMode::kRender) return RenderMain(options);
  if (options.mode == ConsoleMode::kInfo) return InfoMain(options);

  std::printf("\nKwPlay for Mac OS-X, a free player for four-voice synth modules");
  std::printf("\n--------------------------------------------\n\n");
  if (argc < 2) {
    std::printf("Usage: %s modulename\n\n", argv[0]);
    return -1;
  }
  const char* path = argv[argc - 1];
  filehandle = open(path, O_RDONLY);
  if (filehandle == -1) {
    std::printf("Could not open file:%s\n", path);
    quit();
    return -1;
  }
  struct stat info {};
  fstat(filehandle, &info);
  auto size = static_cast<size_t>(info.st_size);
  memptr = new (std::nothrow) unsigned char[size];
  if (!memptr) {
    std::printf("Unable to allocate memory for module\n");
    quit();
    return -1;
  }
  if (read(filehandle, memptr, size) != static_cast<ssize_t>(size)) {
    std::printf("Error reading file\n");
    quit();
    return -1;
  }
  themodule = new (std::nothrow) Module(memptr, size);
  if (!themodule) {
    std::printf("Failed to allocate memory for Module object\n");
    quit();
    return -1;
  }
  theplayer = new (std::nothrow) Player(themodule, true);
  if (!theplayer) {
    std::printf("Error allocating memory for Player object\n");
    quit();
    return -1;
  }
  // A file that is not a module is refused here, before anything is listed.
  if (theplayer->Start() == 1) {
    std::printf("Not a recognized module format\n");
    quit();
    return -1;
  }
  std::printf("Module name: %s \n\n", themodule->GetSongName());
  PrintInstruments();
  std::printf("\nPress [ENTER] to quit");
  std::fflush(stdout);
  const char* lost = WaitForQuit(*themodule, *theplayer);
  if (lost) {
    // The reason lives in the output, which stopping frees.
    std::string reason = lost;
    theplayer->Stop();
    std::printf("\nAudio output lost: %s\n", reason.c_str());
    quit();
    return -1;
  }
  theplayer->Stop();
  std::printf("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n*** Goodbye\n\n\n\n\n\n\n\n\n\n");
  quit();
  return 0;
}
