// What a kwplay_song holds: its own copy of the module image, the detached
// renderer over it, the details found once at open, and the last error.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kwplay/kwplay.h"
#include "kwplay/song_length.h"
#include "kwplay/song_stream.h"

struct kwplay_song {
  kwplay_song(std::unique_ptr<unsigned char[]> bytes, size_t size)
      : image(std::move(bytes)), renderer(image.get(), size) {}

  // Declared before the renderer: the module works in place on it.
  std::unique_ptr<unsigned char[]> image;
  SongRenderer renderer;
  char format[5] = {};
  char name[27] = {};
  SongLength length{};
  int passes = 1;
  size_t missing = 0;  // sound-data bytes the module lacked, added as silence
  std::atomic<int> lastError{KWPLAY_OK};

  // The frame rendering stops at; INT64_MAX when the song plays for ever.
  int64_t EndFrame() const;
  int Fail(int code) {
    lastError.store(code, std::memory_order_relaxed);
    return code;
  }
  int Succeed() {
    lastError.store(KWPLAY_OK, std::memory_order_relaxed);
    return KWPLAY_OK;
  }
};
