// SPDX-License-Identifier: MIT
// What the program tests share: the program's path, a scratch folder for
// each test (the support library's), and the banner every plain run begins with.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "temp_folder.h"

namespace kwtest {

inline const std::string kKwplay = KWPLAY_PROGRAM;

// Checks the two banner lines (the credits clause after the title is free
// text on the same line) and returns what the program printed after them.
inline std::string AfterBanner(const std::string& out) {
  const std::string title = "\nKwPlay for Mac OS-X";
  const std::string rule = "\n--------------------------------------------\n\n";
  size_t end = out.find('\n', title.size());
  if (out.compare(0, title.size(), title) != 0 || end == std::string::npos || out.compare(end, rule.size(), rule) != 0) {
    ADD_FAILURE() << "no banner in:\n" << out;
    return out;
  }
  return out.substr(end + rule.size());
}

}  // namespace kwtest
