// The span of a render and the loop that writes it.
#include "render_span.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kwplay/song_length.h"
#include "kwplay/song_stream.h"
#include "kwplay/sound_player.h"

namespace {
long long Frames(double seconds) { return std::llround(seconds * kFramesPerSecond); }
}  // namespace

bool FindRenderSpan(const ConsoleOptions& options, Module& module, RenderSpan& span, std::string& error) {
  const long long pass = MeasureSongLength(module).ticks * kBlockFrames;
  span.first = Frames(std::max(options.start, 0.0));
  long long end = pass;
  if (options.seconds >= 0.0) {
    end = span.first + Frames(options.seconds);
  } else if (options.end >= 0.0) {
    end = Frames(options.end);
  } else if (options.loops == 0) {
    error = "--loops 0 plays forever and cannot be rendered";
    return false;
  } else if (options.loops > 0) {
    end = pass * options.loops;
  }
  // A plain render of a song that is over at once (or --seconds 0) stays an
  // empty file, as it always was; only a start at or past the end is refused.
  if (end < span.first || (end == span.first && span.first > 0)) {
    error = "nothing to render: the start is at or past the end";
    return false;
  }
  span.frames = end - span.first;
  return true;
}

FileKind OutputKind(const ConsoleOptions& options, const std::string& name) {
  switch (options.format) {
    case OutputFormat::kWav: return FileKind::kWav;
    case OutputFormat::kFlac: return FileKind::kFlac;
    case OutputFormat::kRaw: return FileKind::kRaw;
    case OutputFormat::kByName: break;
  }
  if (name == "-" || options.mode == ConsoleMode::kRenderDir) return FileKind::kWav;
  return FileKindOf(name);
}

bool RenderSpanTo(SongRenderer& renderer, const RenderSpan& span,
                  const std::function<bool(const signed char*, size_t)>& write, std::atomic<long long>* done) {
  // 64 KiB a chunk (the WAV writer keeps a converted copy as large): fewer
  // would cost more writes than the memory they save.
  constexpr long long kChunkFrames = 16384;
  std::vector<signed char> chunk(2 * kChunkFrames);
  if (span.first > 0) renderer.Seek(span.first);
  for (long long left = span.frames; left > 0;) {
    long long run = std::min(left, kChunkFrames);
    renderer.Render(chunk.data(), run);
    if (!write(chunk.data(), static_cast<size_t>(2 * run))) return false;
    left -= run;
    if (done) done->fetch_add(run, std::memory_order_relaxed);
  }
  return true;
}
