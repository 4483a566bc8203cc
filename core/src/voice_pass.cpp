// SPDX-License-Identifier: MIT
// The second thread of a long seek: voice scripts played as they come.
#include "voice_pass.h"

#include <system_error>

#include "voice_script.h"

VoicePass::VoicePass(VoiceSet& voices, int frames, bool threaded) : voices(voices), frames(frames) {
#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
  if (threaded && std::thread::hardware_concurrency() >= 2) {
    try {
      worker = std::thread(&VoicePass::Work, this);
    } catch (const std::system_error&) {
      // No thread to be had: the scripts are played on the caller's.
    }
  }
#else
  (void)threaded;
#endif
}

VoicePass::~VoicePass() {
  if (!worker.joinable()) return;
  quit.store(true, std::memory_order_release);
  worker.join();
}

void VoicePass::Hand(VoiceScript& script, int blocks) {
  const long n = handed.load(std::memory_order_relaxed);
  if (!worker.joinable()) {
    script.Play(voices, blocks, frames);
    handed.store(n + 1, std::memory_order_relaxed);
    played.store(n + 1, std::memory_order_relaxed);
    return;
  }
  queue[n % kQueue] = {&script, blocks};
  handed.store(n + 1, std::memory_order_release);
}

void VoicePass::WaitPlayed(long count) {
  while (played.load(std::memory_order_acquire) < count) std::this_thread::yield();
}

void VoicePass::Work() {
  for (long n = 0;; ++n) {
    // Scripts handed over are all played before a quit is heeded.
    while (handed.load(std::memory_order_acquire) <= n) {
      if (quit.load(std::memory_order_acquire)) return;
      std::this_thread::yield();
    }
    const Entry next = queue[n % kQueue];
    next.script->Play(voices, next.blocks, frames);
    played.store(n + 1, std::memory_order_release);
  }
}
