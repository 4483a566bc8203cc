// SPDX-License-Identifier: MIT
// What a kwplay_song holds: its own copy of the module image, the detached
// renderer over it, the details found once at open, and the last error.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "kwplay/kwplay.h"
#include "kwplay/loudness.h"
#include "kwplay/output_stage.h"
#include "kwplay/song_details.h"
#include "kwplay/song_stream.h"

struct FreeImage {
  void operator()(unsigned char* image) const { std::free(image); }
};
using ImagePtr = std::unique_ptr<unsigned char, FreeImage>;  // malloc'd, so a cut module can grow in place

struct kwplay_song {
  kwplay_song(ImagePtr bytes, size_t size, const SongDetails& details)
      : image(std::move(bytes)), renderer(image.get(), size), details(details),
        original(image.get(), image.get() + size) {}

  // Declared before the renderer: the module works in place on it.
  ImagePtr image;
  SongRenderer renderer;
  SongDetails details;  // read once at open, from the file as it was
  int passes = 1;
  // Written only by the calls of the thread that owns the song (the any-thread
  // calls leave it alone); mutable, as the const getters report through it too.
  mutable std::atomic<int> lastError{KWPLAY_OK};

  // The output stage after the exact stream, set from any thread.
  OutputStage stage;
  // The image as it was before Start converted it in place: the loudness is
  // measured on a renderer of its own, over a copy of it.
  const std::vector<unsigned char> original;
  std::mutex loudnessMutex;  // measured once, by the first thread that asks
  bool loudnessMeasured = false;
  Loudness loudness;

  // The frame rendering stops at; INT64_MAX when the song plays for ever.
  int64_t EndFrame() const;
  int Fail(int code) const {
    lastError.store(code, std::memory_order_relaxed);
    return code;
  }
  int Succeed() const {
    lastError.store(KWPLAY_OK, std::memory_order_relaxed);
    return KWPLAY_OK;
  }
};
