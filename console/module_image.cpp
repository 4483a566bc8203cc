// Reading and completing the console player's module file image.
#include "module_image.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kwplay/module_extent.h"
#include "kwplay/module_file.h"

ImageCheck CompleteModuleImage(unsigned char*& image, size_t& size) {
  ImageCheck check;
  ModuleExtent extent = MeasureModuleExtent(image, size);
  if (!extent.isModule || (extent.exact && size >= extent.expected)) return check;
  check.missing = extent.expected - size;
  check.exact = extent.exact;
  if (!extent.exact || size < extent.playable) {
    check.state = ImageState::kTruncated;
    return check;
  }
  auto* grown = static_cast<unsigned char*>(std::realloc(image, extent.expected));
  if (!grown) {
    check.state = ImageState::kTruncated;
    return check;
  }
  std::memset(grown + size, 0, extent.expected - size);
  image = grown;
  size = extent.expected;
  check.state = ImageState::kPadded;
  return check;
}

std::string MissingText(const ImageCheck& check) {
  return (check.exact ? "" : "at least ") + std::to_string(check.missing) + (check.missing == 1 ? " byte" : " bytes") +
         " missing";
}

bool LoadModuleImage(const std::string& path, unsigned char*& image, size_t& size, std::string& message) {
  ReadFailure failure;
  int error = 0;
  image = ReadModuleFile(path.c_str(), size, failure, error);
  if (!image) {
    const char* why = failure == ReadFailure::kNotRegular ? "not a regular file"
                      : error != 0                        ? std::strerror(error)
                                                          : "the file changed while it was read";
    message = "cannot read " + path + ": " + why;
    return false;
  }
  ImageCheck check = CompleteModuleImage(image, size);
  if (check.state == ImageState::kTruncated) {
    message = path + ": truncated, " + MissingText(check);
    std::free(image);
    image = nullptr;
    return false;
  }
  if (check.state == ImageState::kPadded)
    std::fprintf(stderr, "kwplay: warning: %s is truncated, %s: played as silence\n", path.c_str(),
                 MissingText(check).c_str());
  return true;
}
