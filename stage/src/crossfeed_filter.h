// SPDX-License-Identifier: MIT
// The crossfeed filter behind the output stage: libbs2b natively
// (crossfeed_bs2b.cpp); the browser build, which has no libbs2b, passes the
// sound through (stage_browser.cpp). Threading: the stage's pulling thread.
#pragma once

#include "kwplay/output_stage.h"

void* OpenCrossfeed();  // null when memory runs out
void CloseCrossfeed(void* filter);
void SetCrossfeedLevel(void* filter, Crossfeed level);
void ClearCrossfeed(void* filter);  // back to silence
void RunCrossfeed(void* filter, float* samples, long long frames);
