// SPDX-License-Identifier: MIT
// Reading a module file whole, and the start and stop order of a front end
// that keeps the file image between plays (the jukebox, the desktop player).
// Threading: the front end's thread; the audio thread reaches the Player
// through its sound player, never through theplayer.
#pragma once

#include <cstddef>
#include <string>

#include "kwplay/results.h"

class Module;

// Reads the file at path whole, with one read, into a new malloc'd buffer the
// caller frees; null when it is not a regular file or cannot be opened, sized,
// allocated or read in full. A compressed file gives the module inside, and
// "ARCHIVE/MEMBER" (as module_list names them) the archive's member
// (kwplay/module_archive.h); a module file is read as it is.
unsigned char* ReadModuleFile(const char* path, size_t& size);

// The step at which ReadModuleFile gave up.
// kPacked: a compressed file or archive member could not be read (a reason
// says why).
enum class ReadFailure { kNone, kOpen, kNotRegular, kAllocate, kRead, kPacked };

// ReadModuleFile that also says why it refused: the failed step and the
// errno it left (0 where none applies, as for a short read).
unsigned char* ReadModuleFile(const char* path, size_t& size, ReadFailure& failure, int& error);
// And with the reason of a kPacked failure, for one line to the user.
unsigned char* ReadModuleFile(const char* path, size_t& size, ReadFailure& failure, int& error,
                              std::string& reason);

// The lines a program prints when it cannot allocate the objects of a play.
inline constexpr char kNoModuleMemoryText[] = "Failed to allocate memory for Module object";
inline constexpr char kNoPlayerMemoryText[] = "Error allocating memory for Player object";

// Builds module over the image and theplayer (NewDevicePlayer, so playbuffer
// and bufptr follow it) over the module, and starts playback: Player::Start's
// result, or kNoSoundPlayer (with its line printed) when an object cannot be
// allocated. Does nothing (kPlaying) while a module is started.
StartResult StartModule(unsigned char* image, size_t size, Module*& module);

// Whether Init would take the image, judged on a copy (Init converts in
// place), so a front end can check a new file before it stops the playing one.
bool IsModuleImage(const unsigned char* image, size_t size);

// Deletes theplayer, whose sound player closes the audio output before
// anything the audio thread reads is freed, then the module; always 0.
int StopModule(Module*& module);
