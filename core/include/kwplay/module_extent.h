// SPDX-License-Identifier: MIT
// How long a module file image should be, read from its head and step list
// alone, so a front end can tell a file cut short from one that is no module.
// Threading: any thread; it only reads the bytes given.
#pragma once

#include <cstddef>

struct ModuleExtent {
  bool isModule = false;  // a version tag this player reads, and at least one step
  bool exact = false;     // head and step list are whole: `expected` is the true size,
                          // else the least the image can need
  size_t playable = 0;    // head, step list and patterns: an image shorter than this cannot play
  size_t expected = 0;    // the whole image: `playable` plus the synth tables and the sample data
};

// Every read stays inside the `length` bytes at `image` (which may be null
// when length is 0). Module::Init accepts exactly the images whose extent
// says isModule with length >= expected.
ModuleExtent MeasureModuleExtent(const unsigned char* image, size_t length);
