// SPDX-License-Identifier: MIT
// Frame pacing by time of day and one sleep per frame.
#include "frame_clock.h"

#include <sys/time.h>
#include <unistd.h>

int tickcount = 0;

int FrameSleepMicros(int nowMicros, int lastMicros) {
  int elapsed = nowMicros - lastMicros;
  if (elapsed < 0) elapsed += 1000000;
  return elapsed < kFrameMicros ? kFrameMicros - elapsed : 0;
}

void WaitForNextFrame() {
  timeval now {};
  gettimeofday(&now, nullptr);
  int sleep = FrameSleepMicros(static_cast<int>(now.tv_usec), tickcount);
  if (sleep > 0) usleep(static_cast<useconds_t>(sleep));
  gettimeofday(&now, nullptr);
  tickcount = static_cast<int>(now.tv_usec);
}
