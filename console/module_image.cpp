// SPDX-License-Identifier: MIT
// Reading and completing the console player's module file image.
#include "module_image.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kwplay/module_file.h"

// Reads the file into an image, then lets CompleteModuleImage judge it: a truncated image is
// refused, a padded one goes on with a warning. On true the caller owns the image and releases it
// with std::free; on false the image is null and the message holds the reason.
bool LoadModuleImage(const std::string& path, unsigned char*& image, size_t& size, std::string& message) {
  ReadFailure failure;
  int error = 0;
  std::string reason;
  image = ReadModuleFile(path.c_str(), size, failure, error, reason);
  if (!image) {
    // The error number is consulted last, and only when nonzero, because strerror(0) names no
    // failure.
    const std::string why = failure == ReadFailure::kNotRegular ? "not a regular file"
                            : failure == ReadFailure::kPacked   ? reason
                            : error != 0                        ? std::strerror(error)
                                                                : "the file changed while it was read";
    message = "cannot read " + path + ": " + why;
    return false;
  }
  ImageCheck check = CompleteModuleImage(image, size);
  if (check.state == ImageState::kTruncated) {
    message = CutRefusalText(path, check);
    std::free(image);
    image = nullptr;
    return false;
  }
  if (check.state == ImageState::kPadded)
    std::fprintf(stderr, "kwplay: warning: %s\n", CutWarningText(path, check).c_str());
  return true;
}
