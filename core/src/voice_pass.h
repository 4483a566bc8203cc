// SPDX-License-Identifier: MIT
// Plays recorded voice scripts on a second thread, in the order handed over,
// while the caller records the next ones: a long seek's engine and voices
// run side by side.
// Threading: one caller thread hands scripts over; the voices belong to the
// pass from the first Hand until Finish returns.
#pragma once

#include <atomic>
#include <thread>

class VoiceSet;
class VoiceScript;

class VoicePass {
 public:
  // At most this many scripts are handed over and not yet played.
  static constexpr int kQueue = 4;
  // `threaded` false, or no second processor or thread to be had: each
  // script is played on the caller's thread as it is handed over.
  VoicePass(VoiceSet& voices, int frames, bool threaded);
  ~VoicePass();
  VoicePass(const VoicePass&) = delete;
  VoicePass& operator=(const VoicePass&) = delete;

  // Queues the script (`blocks` blocks) behind those handed over before; the
  // caller waits first (WaitPlayed) while kQueue are still unplayed.
  void Hand(VoiceScript& script, int blocks);
  // Waits until the first `count` scripts handed over are played; they, and
  // the voices' state after them, are the caller's again.
  void WaitPlayed(long count);
  // Waits until every script handed over is played.
  void Finish() { WaitPlayed(handed.load(std::memory_order_relaxed)); }

 private:
  void Work();

  VoiceSet& voices;
  int frames;
  struct Entry {
    VoiceScript* script;
    int blocks;
  };
  Entry queue[kQueue] = {};  // script n at [n % kQueue], written before `handed` passes n
  // Both sides wait by yielding the processor rather than sleeping: a pass
  // lasts some milliseconds with a script every few hundred microseconds, and
  // waking a sleeping thread each time cost the pass about a tenth more.
  alignas(64) std::atomic<long> handed{0};
  alignas(64) std::atomic<long> played{0};
  std::atomic<bool> quit{false};
  std::thread worker;
};
