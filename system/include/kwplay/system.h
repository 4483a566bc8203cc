// SPDX-License-Identifier: MIT
// The system side of kwplay: what touches the machine around the engine
// (kwplay/engine.h). The programs link it; libkwplay, the GStreamer plugin and
// the web build do not.
// Threading: see each header.
//
// Map (each file calls the engine below it, never another of these unless named):
//   device_output.h   the SDL device behind the engine's output unit interface
//                     (audio_output_sdl.cpp), the texts of its failures, and
//                     UseDeviceOutput, which each program calls first
//   default_player.h  the programs' default instance: theplayer, playbuffer,
//                     bufptr, the player that shares them, its seek
//   file_output.h     WAV/FLAC/raw files of the exact stream (libsndfile)
//   module_probe.h    telling a module file by its first bytes
//   module_list.h     files and folders to a list of modules (uses module_probe)
//   module_file.h     reading a module file whole; starting and stopping the
//                     default instance over it (uses default_player)
#pragma once

#include "kwplay/default_player.h"
#include "kwplay/device_output.h"
#include "kwplay/file_output.h"
#include "kwplay/module_file.h"
#include "kwplay/module_list.h"
#include "kwplay/module_probe.h"
