// SPDX-License-Identifier: MIT
// Loading and rendering the demo songs in modules/ for the golden tests.
#pragma once

#include <string>
#include <vector>

// The bytes of modules/NAME; fails the current test when the file is missing.
std::vector<unsigned char> ReadDemoModule(const std::string& name);

// The first `frames` frames (left, right signed bytes) that the render
// callback hands out for the module, pulled through the unit nobody drives,
// as `kwplay --render` does.
std::vector<signed char> RenderDemo(std::vector<unsigned char> image, long frames);
