// SPDX-License-Identifier: MIT
// What loading and starting a module answer, and the words every program
// prints for them, each defined here once. The values are the codes the
// player has always given (0 success, 1 refused module, 2 no audio output,
// 3 no sound player), so code that stores or passes them on as integers
// (the library's error codes, a program's exit status) reads them unchanged.
// Threading: constants only.
#pragma once

// Module::Init.
enum class LoadResult : int {
  kLoaded = 0,
  kNotModule = 1,  // unknown version tag, shorter than its head, no steps, or regions past its end
};

// Player::Start, SongRenderer::Start and the programs' StartModule.
enum class StartResult : int {
  kPlaying = 0,
  kNotModule = 1,      // Module::Init refused the image
  kNoOutput = 2,       // the audio output could not be found, opened or started
  kNoSoundPlayer = 3,  // no memory for an object, or started again after Stop
};

// A refusal of the loader carried on as the start's answer.
constexpr StartResult StartResultOf(LoadResult load) {
  return load == LoadResult::kLoaded ? StartResult::kPlaying : StartResult::kNotModule;
}

// The integer code of a result, for a C interface or a status kept as int.
constexpr int ResultCode(StartResult result) { return static_cast<int>(result); }
constexpr int ResultCode(LoadResult result) { return static_cast<int>(result); }

inline constexpr char kNotModuleText[] = "Not a recognized module format";
inline constexpr char kNoMemoryText[] = "out of memory";

// The words for a start that gives no sound player or refuses the module.
constexpr const char* StartRefusalText(StartResult result) {
  return result == StartResult::kNotModule ? kNotModuleText : kNoMemoryText;
}
