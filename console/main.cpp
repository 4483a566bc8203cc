// SPDX-License-Identifier: MIT
// kwplay, the console player: plays one module file until Enter is pressed,
// or a list of them. Also renders modules to files (--render, --render-dir)
// and describes them (--info).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "console_options.h"
#include "kwplay/default_player.h"
#include "kwplay/device_output.h"
#include "kwplay/module.h"
#include "kwplay/module_file.h"
#include "kwplay/output_stage.h"
#include "kwplay/player.h"
#include "kwplay/printable_text.h"
#include "kwplay/song_stream.h"
#include "module_image.h"
#include "render_span.h"

unsigned char* memptr = nullptr;  // malloc'd by ReadModuleFile, which also closes the file
Module* themodule = nullptr;

namespace {

// Releases, each only when present: player, module, image.
void quit() {
  delete theplayer;
  delete themodule;
  std::free(memptr);
}

// Reads the file without waiting on a pipe; false (its line printed) when it cannot.
bool LoadFile(const char* path, size_t& size) {
  ReadFailure failure;
  int error = 0;
  std::string reason;
  memptr = ReadModuleFile(path, size, failure, error, reason);
  if (memptr) return true;
  switch (failure) {
    case ReadFailure::kPacked:
      std::printf("Error reading file: %s: %s\n", PrintableText(path).c_str(), PrintableText(reason).c_str());
      break;
    case ReadFailure::kOpen:
      std::printf("Could not open file:%s\n%s\n", PrintableText(path).c_str(), std::strerror(error));
      break;
    case ReadFailure::kAllocate: std::printf("Unable to allocate memory for module\n"); break;
    default: std::printf("Error reading file\n"); break;  // not a regular file, or a short read
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  UseDeviceOutput();
  ConsoleOptions options;
  if (int status = ParseConsoleOptions(argc, argv, options); status != kKeepGoing)
    return CloseStandardOutput(status);
  if (options.mode == ConsoleMode::kRender) return RenderMain(options);
  if (options.mode == ConsoleMode::kRenderDir || options.mode == ConsoleMode::kStems) return RenderDirMain(options);
  if (options.mode == ConsoleMode::kInfo) return CloseStandardOutput(InfoMain(options));
  if (options.mode == ConsoleMode::kSaveList) return CloseStandardOutput(SaveListMain(options));

  std::printf("\nKwPlay for Mac OS-X, a free player for four-voice synth modules");
  std::printf("\n--------------------------------------------\n\n");
  if (options.modules.empty()) {
    std::printf("Usage: %s modulename\n\n", argv[0]);
    return -1;
  }
  // The device plays through the stage; at its defaults (no listening option,
  // no key pressed) the device gets the exact stream as it always did.
  OutputStage stage;
  std::string stageError;
  SetStageOptions(options, stage);
  SetDeviceStage(&stage);
  if (WantsPlayList(options)) return PlayListMain(options, stage);
  const char* path = options.module.c_str();
  size_t size = 0;
  if (!LoadFile(path, size)) {
    quit();
    return -1;
  }
  ImageCheck check = CompleteModuleImage(memptr, size);
  if (check.state == ImageState::kTruncated) {
    std::printf("%s\n", TruncatedText(check).c_str());
    quit();
    return -1;
  }
  if (check.state == ImageState::kPadded) {
    std::fflush(stdout);  // the warning goes between the lines already printed and the listing
    std::fprintf(stderr, "kwplay: warning: %s\n", CutWarningText(PrintableText(path), check).c_str());
  }
  if (!SetNormalizeGain(options, memptr, size, stage, stageError)) {
    std::printf("%s\n", stageError.c_str());
    quit();
    return -1;
  }
  themodule = new (std::nothrow) Module(memptr, size);
  if (!themodule) {
    std::printf("%s\n", kNoModuleMemoryText);
    quit();
    return -1;
  }
  theplayer = NewDevicePlayer(themodule);
  if (!theplayer) {
    std::printf("%s\n", kNoPlayerMemoryText);
    quit();
    return -1;
  }
  // A file that is not a module is refused here, before anything is listed.
  StartResult started = theplayer->Start();
  if (started == StartResult::kNotModule) {
    std::printf("%s\n", kNotModuleText);
    quit();
    return -1;
  }
  // The failed step and its reason are printed (UseDeviceOutput).
  if (started == StartResult::kNoOutput) PrintNoSoundDevice();
  if (started == StartResult::kPlaying && options.start > 0.0) SeekPlayback(std::llround(options.start * kFramesPerSecond));
  std::printf("Module name: %s \n\n", PrintableText(themodule->GetSongName()).c_str());
  PrintInstruments(*themodule);
  std::printf("\nPress [ENTER] to quit");
  std::fflush(stdout);
  SongControl control;
  control.startTicks = std::llround(options.start * 50.0);
  control.patternView = options.pattern;
  control.muteMask = options.muteMask;
  control.stage = &stage;
  if (WaitForQuit(*themodule, *theplayer, started == StartResult::kPlaying, control) == SongEnd::kOutputLost) {
    // The reason lives in the output, which stopping frees.
    const char* lost = theplayer->OutputLost();
    std::string reason = lost ? lost : "";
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
