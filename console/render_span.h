// SPDX-License-Identifier: MIT
// The part of a song a render covers (--start, --end, --seconds, --loops) and
// writing it from a detached renderer in large blocks.
// Threading: any thread; each call works on its own renderer.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "console_options.h"
#include "kwplay/file_output.h"

class Module;
class OutputStage;
class SongRenderer;

struct RenderSpan {
  long long first = 0;   // the stream's frame the render begins at
  long long frames = 0;  // how many it holds
};

// Without --seconds, --end or --loops: one pass through the song, as a plain
// --render always did. --loops N ends with the song's Nth pass; --end and
// --seconds count from the song's start and from --start. The module must
// have been initialised. False with a line to print when nothing is left to render.
bool FindRenderSpan(const ConsoleOptions& options, Module& module, RenderSpan& span, std::string& error);

// The kind an output takes: --format, else the file name's extension (any
// case); a name without one, "-" (standard output) and a folder of renders
// and stems are WAV unless --format says otherwise. False with a line to print when the
// extension is unknown or --format contradicts it (x.wav --format flac).
bool ChooseOutputKind(const ConsoleOptions& options, const std::string& name, FileKind& kind, std::string& error);

// Moves the renderer to the span's first frame and hands `write` the frames
// in order; stops at the first false. `done`, when given, counts the frames
// handed out, for a progress display on another thread.
bool RenderSpanTo(SongRenderer& renderer, const RenderSpan& span,
                  const std::function<bool(const signed char*, size_t)>& write,
                  std::atomic<long long>* done = nullptr);

// The form a render's samples take: the exact bytes, unless a listening
// option asks for the output stage (16-bit) or --float does (float WAV).
SampleForm FormOf(const ConsoleOptions& options);

// Sets `stage` as the listening options ask. --normalize measures the song
// first: `image` must be the module's bytes as read (before a renderer
// converts them). False with a line to print when it cannot.
bool SetUpStage(const ConsoleOptions& options, const unsigned char* image, size_t size, OutputStage& stage,
                std::string& error);

// The width, gain and crossfeed alone (no song needed).
void SetStageOptions(const ConsoleOptions& options, OutputStage& stage);
// The playing programs' part of it: the song's normalising gain, when
// --normalize asks for it, from the bytes as read.
bool SetNormalizeGain(const ConsoleOptions& options, const unsigned char* image, size_t size, OutputStage& stage,
                      std::string& error);

// Writes the span into `out`: the exact bytes, or through `stage` (when not
// null) as the file's samples, resampled to `rate` (Hz) when that is not
// 44100 (libsoxr, after the stage; the exact stream needs no stage).
bool RenderSpanToFile(SongRenderer& renderer, const RenderSpan& span, FileOutput& out, OutputStage* stage,
                      std::string& error, std::atomic<long long>* done = nullptr, int rate = 44100);
// A span's frames at `rate` (Hz): round(frames * rate / 44100).
long long OutputFrames(long long frames, int rate);

// The song's name as a file's title: as stored, without trailing spaces.
std::string SongTitle(Module& module);
