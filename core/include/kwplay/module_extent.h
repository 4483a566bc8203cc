// SPDX-License-Identifier: MIT
// How long a module file image should be, read from its head and step list
// alone, so a front end can tell a file cut short from one that is no module;
// and the head check a typefinder or stream reader runs on the first bytes.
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

// What a file's first bytes say about it being a module, before the whole file
// is there (a typefinder, a stream reader): the version tag, a step count, the
// 15 instrument records and the step list, then the sizes they call for
// against the file's length when that is known.
enum class HeadVerdict {
  kNotModule,  // no module, or one cut before its patterns end (it cannot play)
  kNeedMore,   // `needed` bytes from the start decide
  kModule,     // head and step list read whole; the sizes fit the file's length, if known
};

struct ModuleHeadCheck {
  HeadVerdict verdict = HeadVerdict::kNotModule;
  size_t needed = 0;
  // Instrument volumes 0 to 64 and pattern numbers from 1, in what was read.
  // The engine plays a module outside these ranges, but real ones stay inside:
  // text or another format that happens to carry a tag at byte 26 does not.
  bool inRange = true;
  ModuleExtent extent;  // as far as the bytes read allow
};

// Reads only the `available` bytes at image. `fileLength` is the whole file's
// size, or 0 when it is unknown (a stream): then only the head and step list
// are checked. kModule with a known length below extent.expected is a file cut
// in its synth tables or samples, which plays with silence for what is missing.
ModuleHeadCheck CheckModuleHead(const unsigned char* image, size_t available, size_t fileLength);
