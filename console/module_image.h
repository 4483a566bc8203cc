// The console player's module file image: reading it without ever waiting on
// a pipe, and a module cut short at its sound data filled up with silence.
#pragma once

#include <cstddef>
#include <string>

enum class ImageState {
  kComplete,   // as long as its head says (or no module at all: the loader refuses it)
  kPadded,     // synth tables or samples cut short: the missing bytes added as silence
  kTruncated,  // cut short before its patterns end: cannot play
};

struct ImageCheck {
  ImageState state = ImageState::kComplete;
  size_t missing = 0;  // bytes the file lacks
  bool exact = true;   // false: at least `missing` bytes (the step list itself is cut)
};

// Measures a malloc'd image and, when only sound data is missing at its end,
// grows it (realloc) with zero bytes, silence in the file's signed form.
// A complete image stays byte for byte as it was.
ImageCheck CompleteModuleImage(unsigned char*& image, size_t& size);

// "N bytes missing" or "at least N bytes missing".
std::string MissingText(const ImageCheck& check);

// Reads and completes the module file for --info and --render; false with a
// line to print after "kwplay: " when the file cannot be read or is cut short
// before its sound data. A padded image gives its warning line on standard error.
bool LoadModuleImage(const std::string& path, unsigned char*& image, size_t& size, std::string& message);
