// kwplay --render: plays a module into a file instead of the audio device.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "console_options.h"
#include "kwplay/audio_output.h"
#include "kwplay/file_output.h"
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/song_length.h"
#include "kwplay/sound_player.h"
#include "module_image.h"

namespace {
int Fail(const std::string& message) {
  std::fprintf(stderr, "kwplay: %s\n", message.c_str());
  return -1;
}
}  // namespace

int RenderMain(const ConsoleOptions& options) {
  FileKind kind = FileKindOf(options.output);
  if (kind == FileKind::kUnknown)
    return Fail("cannot render to " + options.output + ": unknown file type (use .wav, .flac or .raw)");
  unsigned char* bytes = nullptr;
  size_t size = 0;
  std::string error;
  if (!LoadModuleImage(options.module, bytes, size, error)) return Fail(error);
  std::unique_ptr<unsigned char, decltype(&std::free)> image(bytes, &std::free);

  SetAudioOutputFinder(&FindPulledOutput);
  Module module(bytes, size);
  std::unique_ptr<Player> player(new Player(&module, true));
  theplayer = player.get();
  if (player->Start() != 0) {
    theplayer = nullptr;
    return Fail(options.module + ": Not a recognized module format");
  }
  long long frames = options.seconds >= 0.0 ? std::llround(options.seconds * 44100.0)
                                            : MeasureSongLength(module).ticks * kBlockFrames;

  FileOutput out;
  if (!out.Open(options.output, kind, error, frames)) {
    theplayer = nullptr;
    return Fail("cannot write " + options.output + ": " + error);
  }
  bool ok = RenderFrames(out, frames, 1024, error) && out.Finish(error);
  player.reset();
  theplayer = nullptr;
  if (!ok) return Fail("cannot write " + options.output + ": " + error);
  return 0;
}
