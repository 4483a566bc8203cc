// SPDX-License-Identifier: MIT
// The crossfeed filter behind the output stage: libbs2b's filter computed
// here (crossfeed.cpp), in every build. Threading: the stage's pulling thread.
#pragma once

#include "kwplay/output_stage.h"

void* OpenCrossfeed();  // null when memory runs out
void CloseCrossfeed(void* filter);
void SetCrossfeedLevel(void* filter, Crossfeed level);
void ClearCrossfeed(void* filter);  // back to silence
void RunCrossfeed(void* filter, float* samples, long long frames);
