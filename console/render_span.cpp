// SPDX-License-Identifier: MIT
// The span of a render and the loop that writes it.
#include "render_span.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "kwplay/loudness.h"
#include "kwplay/module.h"
#include "kwplay/output_stage.h"
#include "kwplay/resampler.h"
#include "kwplay/song_length.h"
#include "kwplay/song_stream.h"
#include "kwplay/sound_player.h"

namespace {
// Rounds to the nearest frame instead of truncating, so 0.5 s is 22050 frames.
long long Frames(double seconds) { return std::llround(seconds * kFramesPerSecond); }
}  // namespace

// The first option given decides the end, in this order: --seconds, --end, --loops, and otherwise
// one pass. A negative value means the option was not given. With --start 10 --seconds 5, first is
// 441000, end is 661500 and the span holds 220500 frames.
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
    // Passes count from the song's beginning, not from --start: with a pass of 100 s, --start 30
    // --loops 2 leaves 170 s.
    end = pass * options.loops;
  }
  // A plain render of a song that is over at once (or --seconds 0) stays an
  // empty file, as it always was; only a start at or past the end is refused.
  if (end < span.first || (end == span.first && span.first > 0)) {
    error = "nothing to render: the start is at or past the end";
    return false;
  }
  // Never negative here, and zero only when the span begins at frame 0.
  span.frames = end - span.first;
  return true;
}

namespace {
const char* FormatName(FileKind kind) {
  switch (kind) {
    case FileKind::kWav: return "wav";
    case FileKind::kFlac: return "flac";
    case FileKind::kRaw: return "raw";
    default: return "unknown";
  }
}
}  // namespace

bool ChooseOutputKind(const ConsoleOptions& options, const std::string& name, FileKind& kind, std::string& error) {
  FileKind asked = FileKind::kUnknown;
  switch (options.format) {
    case OutputFormat::kWav: asked = FileKind::kWav; break;
    case OutputFormat::kFlac: asked = FileKind::kFlac; break;
    case OutputFormat::kRaw: asked = FileKind::kRaw; break;
    case OutputFormat::kByName: break;
  }
  // No single file name is at hand in these cases, so `name` is not searched for an extension and
  // cannot contradict --format.
  if (name == "-" || options.mode == ConsoleMode::kRenderDir || options.mode == ConsoleMode::kStems) {
    kind = asked == FileKind::kUnknown ? FileKind::kWav : asked;
    return true;
  }
  // Only the last path component counts, so the dot in "out.d/song" is not taken for an extension.
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > 0;  // ".wav" alone is a hidden file's name
  const FileKind named = hasExtension ? FileKindOf(base) : FileKind::kUnknown;
  if (asked != FileKind::kUnknown && named != FileKind::kUnknown && asked != named) {
    error = "--format " + std::string(FormatName(asked)) + " does not match the name " + name;
    return false;
  }
  // `kind` is set before the last check, so a caller must go by the return value and not by
  // `kind`. With --format flac, "x.abc" passes as FLAC, because an unknown extension is refused
  // only when no format was asked for.
  kind = asked != FileKind::kUnknown ? asked : named != FileKind::kUnknown ? named : FileKind::kWav;
  if (asked == FileKind::kUnknown && hasExtension && named == FileKind::kUnknown) {
    error = "cannot render to " + name + ": unknown file type (use .wav, .flac or .raw, or --format)";
    return false;
  }
  return true;
}

bool RenderSpanTo(SongRenderer& renderer, const RenderSpan& span,
                  const std::function<bool(const signed char*, size_t)>& write, std::atomic<long long>* done) {
  // 64 KiB a chunk (the WAV writer keeps a converted copy as large): fewer
  // would cost more writes than the memory they save.
  constexpr long long kChunkFrames = 16384;
  std::vector<signed char> chunk(2 * kChunkFrames);
  // Without a seek the renderer goes on from where it stands, so for a span from frame 0 it must
  // not have rendered anything yet.
  if (span.first > 0) renderer.Seek(span.first);
  for (long long left = span.frames; left > 0;) {
    // The last chunk is the remainder: 40000 frames go out as 16384, 16384 and 7232. A frame is
    // two samples, left and right, hence the 2 * run below.
    long long run = std::min(left, kChunkFrames);
    renderer.Render(chunk.data(), run);
    if (!write(chunk.data(), static_cast<size_t>(2 * run))) return false;
    left -= run;
    // Counted only after the write succeeded. Relaxed order is enough because the counter
    // publishes no other data.
    if (done) done->fetch_add(run, std::memory_order_relaxed);
  }
  return true;
}

SampleForm FormOf(const ConsoleOptions& options) {
  // Float wins over the stage: --float with a gain set still gives kFloat.
  if (options.floatSamples) return SampleForm::kFloat;
  return options.StageOn() || options.Resampled() ? SampleForm::kPcm16 : SampleForm::kExact;
}

bool SetUpStage(const ConsoleOptions& options, const unsigned char* image, size_t size, OutputStage& stage,
                std::string& error) {
  SetStageOptions(options, stage);
  // The steps that cannot fail come first, so after a failure the stage holds width, gain and
  // crossfeed but no normalising gain.
  return SetNormalizeGain(options, image, size, stage, error);
}

void SetStageOptions(const ConsoleOptions& options, OutputStage& stage) {
  stage.SetWidth(options.stereo);
  stage.SetGain(options.gain);
  // A plain cast, so the option's values must keep matching those of the Crossfeed enum.
  stage.SetCrossfeed(static_cast<Crossfeed>(options.crossfeed));
}

bool SetNormalizeGain(const ConsoleOptions& options, const unsigned char* image, size_t size, OutputStage& stage,
                      std::string& error) {
  if (!options.normalize) return true;
  Loudness loudness;
  if (!MeasureLoudness(image, size, -1, loudness)) {
    error = "cannot measure the loudness: out of memory";
    return false;
  }
  stage.SetNormalizeGain(loudness.trackGainDb);
  stage.SetNormalize(true);
  return true;
}

long long OutputFrames(long long frames, int rate) {
  // Computed in double and rounded to nearest: 100 frames at 48000 Hz are 108.84, so 109.
  return std::llround(static_cast<double>(frames) * rate / kFramesPerSecond);
}

bool RenderSpanToFile(SongRenderer& renderer, const RenderSpan& span, FileOutput& out, OutputStage* stage,
                      std::string& error, std::atomic<long long>* done, int rate) {
  // On this path `rate` is ignored and the bytes go out as rendered; a caller that wants
  // resampling must pass a stage.
  if (!stage)
    return RenderSpanTo(renderer, span, [&](const signed char* data, size_t count) {
      return out.Write(data, count, error);
    }, done);
  std::unique_ptr<Resampler> resampler;
  try {
    // Built before the first frame is rendered, so running out of memory here becomes an error
    // line with nothing written yet.
    if (rate != kFramesPerSecond) resampler = std::make_unique<Resampler>(rate);
  } catch (const std::bad_alloc&) {
    error = std::strerror(ENOMEM);
    return false;
  }
  std::vector<float> samples, resampled(2 * 4096);
  // The stage's frames through the resampler (null: the end, all it holds).
  auto resample = [&](const float* in, size_t frames) {
    // One call may yield more than the 4096 frames `resampled` holds, so input is fed and output
    // drained in rounds. With input it ends once all frames are taken, though the resampler may
    // still hold some output; with null it ends when nothing more comes out.
    for (;;) {
      size_t used = 0;
      const size_t given = resampler->Process(in, frames, used, resampled.data(), resampled.size() / 2);
      if (given && !out.WriteSamples(resampled.data(), 2 * given, error)) return false;
      if (in) in += 2 * used;
      frames -= used;
      if ((in && frames == 0) || (!in && given == 0)) return true;
    }
  };
  // `count` is in samples, two to a frame, so the stage and the resampler get count / 2. The
  // closing resample(nullptr, 0) writes the tail the resampler still holds; it runs once, after
  // the last chunk, and is skipped when a write failed.
  return RenderSpanTo(renderer, span, [&](const signed char* data, size_t count) {
    samples.resize(count);
    stage->Process(data, samples.data(), static_cast<long long>(count / 2));
    if (resampler) return resample(samples.data(), count / 2);
    return out.WriteSamples(samples.data(), count, error);
  }, done) && (!resampler || resample(nullptr, 0));
}

// A name of nothing but spaces becomes an empty title.
std::string SongTitle(Module& module) {
  std::string title = module.GetSongName();
  while (!title.empty() && title.back() == ' ') title.pop_back();
  return title;
}
