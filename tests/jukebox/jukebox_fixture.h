// SPDX-License-Identifier: MIT
// Shared set-up for the jukebox tests: a scratch folder, and the jukebox's
// globals and the audio output finder back at their start-up values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pulled_stream.h"
#include "temp_folder.h"

class JukeboxTest : public kwtest::ScratchFolder {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Lists the scratch folder as the modules folder, as InitStuff does.
  void ListFolder();

  const std::filesystem::path folder = dir;  // the scratch folder, as these tests name it

 private:
  // A test that installs its own finder must not leave the next test without a device.
  kwtest::OutputFinderScope keepFinder{GetAudioOutputFinder()};
};

// Stops any module and puts keys, selection and drum back to start-up.
void ResetJukebox();
