// SPDX-License-Identifier: MIT
// Test programs open the output the programs open (the SDL device, on SDL's
// dummy driver here) and print its failures as they do, until a test installs
// its own finder.
#include "kwplay/device_output.h"

namespace {
const bool kDeviceOutput = (UseDeviceOutput(), true);
}  // namespace
