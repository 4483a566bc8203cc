// SPDX-License-Identifier: MIT
// The engine: everything that turns a module file image into the exact stream,
// with no device, no file output and no printing (it reports; the programs print).
// Threading: see each header; in short, the front end's thread builds, starts
// and stops, and the thread that pulls (a device's, or the owner's) runs ticks and mixes.
//
// Map, bottom up (files call downward only):
//   module_extent.h  how long an image should be, from its head and step list,
//                    and what a stream's first bytes say (the head check)
//   instrument.h     one decoded instrument record
//   module.h         the loaded module: Init checks and converts the image once
//   channel.h        one voice: nearest-sample stepping into the mix
//   voice_set.h      the four voices as one: the block mix, the skips
//                    without output (closed-form where a voice allows,
//                    else four lanes side by side), their saved state
//   audio_output.h   the output unit interface the sound player opens, the
//                    installed finder, failure reports, the pulled unit
//   sound_player.h   LSoundPlayer: the voices, the block mix, the render
//                    callback (its sound player comes through refCon; the
//                    owner's tick through SetOwner)
//   player.h         Player: the tick sequencer, rows, effects, synth, seeking;
//                    owns its sound player
//   song_length.h    one pass through a song, without audio
//   song_stream.h    frames of the stream: positions, exact seeks, SongRenderer
//   pattern_rows.h   a step's pattern rows as heard, as data and as the
//                    pattern view's text
// What touches the system (the SDL device, WAV/FLAC/raw files, reading module
// files and folders, the programs' default instance) sits in the system target
// (kwplay/system.h), which the programs link; libkwplay, the GStreamer plugin
// and the web build link this engine alone.
#pragma once

#include "kwplay/audio_output.h"
#include "kwplay/module.h"
#include "kwplay/module_extent.h"
#include "kwplay/pattern_rows.h"
#include "kwplay/player.h"
#include "kwplay/song_length.h"
#include "kwplay/song_stream.h"
#include "kwplay/sound_player.h"
#include "kwplay/voice_set.h"
