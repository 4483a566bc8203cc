// SPDX-License-Identifier: MIT
// Telling a module file by its first bytes, without reading it whole.
// Threading: any thread; it touches no shared state.
#pragma once

constexpr int kModuleHeadBytes = 512;  // the song name, version tag and 15 instrument records

// True when path is a regular file of at least the head's size whose version
// tag at byte 26 reads "V.3", "V.2" or "ZMQV". Opens without blocking, so a
// named pipe is refused rather than waited on, and reads only the first 30 bytes.
bool LooksLikeModule(const char* path);
