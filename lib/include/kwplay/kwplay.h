// SPDX-License-Identifier: MIT
/* libkwplay: plays four-voice tracker modules ("V.3", "V.2" and "ZMQV" files)
 * into memory, with no audio device.
 *
 * The stream is 44100 frames a second, two channels (left first), and is
 * exactly what the kwplay program plays and renders: signed 8-bit samples,
 * or the same samples as 16-bit (sample * 256) or float (sample / 128).
 *
 * Ownership: a kwplay_song owns a private copy of the module; the caller's
 * buffer or file is not kept. Strings returned by the library belong to it:
 * those of a song live until kwplay_close, the others for ever.
 *
 * Errors: functions that can fail return a negative KWPLAY_ERROR_* code (or
 * NULL with the code stored through an error pointer); kwplay_error_message
 * describes a code. The library never prints, never exits and never keeps
 * a pointer it was given.
 *
 * Threads: there is no global state. Different songs may be used from
 * different threads at the same time. One song is used by one thread at a
 * time, except kwplay_set_mute_mask, kwplay_get_mute_mask,
 * kwplay_get_voice_level, kwplay_get_pattern_text, kwplay_get_pattern_row
 * and the output stage's calls
 * (kwplay_set_stereo_separation, kwplay_set_gain, kwplay_set_normalize,
 * kwplay_set_crossfeed, kwplay_get_loudness, kwplay_set_loudness), which any
 * thread may call while another renders;
 * those report through their result only and never change the song's last
 * error, so kwplay_last_error always describes the owning thread's own call.
 * The library starts a thread of its own in two places only: a long seek (see
 * kwplay_seek_frame) and measuring a song's loudness (kwplay_get_loudness,
 * kwplay_set_normalize); kwplay_set_threads forbids both.
 *
 * Growth: kwplay_instrument begins with a size field the caller sets, so a
 * later version can add fields without breaking programs built against this
 * one.
 */
#ifndef KWPLAY_KWPLAY_H
#define KWPLAY_KWPLAY_H

#include <stddef.h>
#include <stdint.h>

#if defined(KWPLAY_BUILDING) && defined(__GNUC__)
#define KWPLAY_API __attribute__((visibility("default")))
#else
#define KWPLAY_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header; kwplay_version() gives the library's. */
#define KWPLAY_VERSION_MAJOR 1
#define KWPLAY_VERSION_MINOR 0
#define KWPLAY_VERSION_PATCH 0
#define KWPLAY_VERSION_STRING "1.0.0"
/* major * 10000 + minor * 100 + patch, for #if comparisons. */
#define KWPLAY_VERSION_NUMBER (KWPLAY_VERSION_MAJOR * 10000 + KWPLAY_VERSION_MINOR * 100 + KWPLAY_VERSION_PATCH)

/* Stream constants. */
#define KWPLAY_SAMPLE_RATE 44100
#define KWPLAY_CHANNELS 2
#define KWPLAY_FRAMES_PER_TICK 882 /* the song moves on 50 times a second */

/* The largest module accepted, from memory or from a file (bytes). */
#define KWPLAY_MAX_MODULE_BYTES (64 * 1024 * 1024)
/* The most frames one render call accepts (about 6.7 hours). */
#define KWPLAY_MAX_RENDER_FRAMES (INT64_C(1) << 30)

/* The farthest position a seek goes to: 24 hours. */
#define KWPLAY_MAX_SEEK_FRAMES (INT64_C(24) * 3600 * 44100)

/* Error codes. Every one is negative; KWPLAY_OK is 0. */
#define KWPLAY_OK 0
#define KWPLAY_ERROR_ARGUMENT (-1)   /* a null pointer, or a number out of its range */
#define KWPLAY_ERROR_NOT_MODULE (-2) /* the data is not a module this library can read */
#define KWPLAY_ERROR_MEMORY (-3)     /* an allocation failed */
#define KWPLAY_ERROR_FILE (-4)       /* the file cannot be opened or read, or is not a regular file */
#define KWPLAY_ERROR_TOO_LARGE (-5)  /* the module is larger than KWPLAY_MAX_MODULE_BYTES */
#define KWPLAY_ERROR_TRUNCATED (-6)  /* a module cut short before its sound data: it cannot play */
#define KWPLAY_ERROR_STAGE_ON (-7)   /* the 8-bit stream cannot carry the output stage that is on,
                                        or an output rate other than 44100 Hz */
#define KWPLAY_ERROR_UNAVAILABLE (-8) /* this build of the library lacks the feature (the browser
                                         build has no other output rate) */

/* An opened module with its playing position. */
typedef struct kwplay_song kwplay_song;

/* Library version as KWPLAY_VERSION_NUMBER would give it. Any thread. */
KWPLAY_API int kwplay_version(void);
/* Library version as "major.minor.patch"; a static string. Any thread. */
KWPLAY_API const char* kwplay_version_string(void);
/* A one-line English description of an error code, never NULL; unknown codes
 * get a generic text. A static string. Any thread. */
KWPLAY_API const char* kwplay_error_message(int code);

/* Opens a module from `size` bytes at `data`, which are copied: the caller
 * may free them as soon as this returns. Returns the new song, positioned at
 * its start, or NULL with the reason stored in *error when error is not NULL
 * (KWPLAY_ERROR_ARGUMENT for a null data, KWPLAY_ERROR_TOO_LARGE,
 * KWPLAY_ERROR_NOT_MODULE, KWPLAY_ERROR_TRUNCATED, KWPLAY_ERROR_MEMORY);
 * *error is KWPLAY_OK on success. A module cut short in its synth tables or
 * samples opens, the missing bytes played as silence, as kwplay plays it
 * (kwplay_get_missing_bytes tells). Close the song with kwplay_close. */
KWPLAY_API kwplay_song* kwplay_open_memory(const void* data, size_t size, int* error);
/* Tells from the first `size` bytes of a file whether it holds a module, without
 * opening it: the version tag, the step count and the whole step list are
 * checked as the loader checks them. Returns
 *   KWPLAY_OK (0)            the head is a module's head;
 *   a positive count n       too few bytes to tell: n is the total (more than
 *                            size) to give next time; a later answer may ask
 *                            for more again, as the step list is read;
 *   KWPLAY_ERROR_NOT_MODULE  the bytes are no module's;
 *   KWPLAY_ERROR_ARGUMENT    head is NULL while size is not 0.
 * A head that probes as a module may still be refused by kwplay_open_* when
 * the file is cut short before its sound data. Reads only the bytes given;
 * keeps nothing. Any thread. */
KWPLAY_API int64_t kwplay_probe(const void* head, size_t size);

/* The caller's input for kwplay_open_callbacks; `user` is handed to each.
 * read: copies up to `bytes` bytes into `buffer`, returning how many (fewer
 *       is fine, 0 at the end of the input), or a negative number on failure.
 * seek: moves to byte `offset` from the start; 0 on success, negative on
 *       failure. May be NULL for input read once from where it stands.
 * size: the input's total bytes, or a negative number when unknown. May be
 *       NULL. */
typedef int64_t (*kwplay_read_callback)(void* user, void* buffer, size_t bytes);
typedef int (*kwplay_seek_callback)(void* user, int64_t offset);
typedef int64_t (*kwplay_size_callback)(void* user);

/* Opens a module read through the caller's callbacks (archives, network
 * streams, asset packs): the library seeks to offset 0 when `seek` is given,
 * then reads until the end of the input, or until `size` bytes when the size
 * is known; it stops early when the head read so far is no module's. The
 * callbacks are called only during this call, on the calling thread, and are
 * not kept. Results as kwplay_open_memory, plus KWPLAY_ERROR_ARGUMENT for a
 * NULL read and KWPLAY_ERROR_FILE when a read or the seek fails or the input
 * ends before the size it reported. */
KWPLAY_API kwplay_song* kwplay_open_callbacks(kwplay_read_callback read, kwplay_seek_callback seek,
                                             kwplay_size_callback size, void* user, int* error);

/* Opens the module file at `path` (read whole, then closed; a named pipe or
 * device is refused without blocking). A compressed module (gzip, xz, bzip2
 * or zstd, told by its content) opens as the module inside, inflated up to
 * KWPLAY_MAX_MODULE_BYTES (past it: KWPLAY_ERROR_TOO_LARGE; a damaged one:
 * KWPLAY_ERROR_FILE). Results as kwplay_open_memory, plus KWPLAY_ERROR_FILE. */
KWPLAY_API kwplay_song* kwplay_open_file(const char* path, int* error);
/* Frees the song and everything it returned. NULL is ignored. */
KWPLAY_API void kwplay_close(kwplay_song* song);

/* The code of the song's last failed call (KWPLAY_OK when the last call that
 * could fail did not); KWPLAY_ERROR_ARGUMENT for a null song. */
KWPLAY_API int kwplay_last_error(const kwplay_song* song);
/* kwplay_error_message of kwplay_last_error. */
KWPLAY_API const char* kwplay_last_error_message(const kwplay_song* song);

/* ---- The module's details. Strings belong to the song. ---- */

/* The file's version tag: "V.3", "V.2" or "ZMQV"; "" for a null song. */
KWPLAY_API const char* kwplay_get_format(const kwplay_song* song);
/* The song name (at most 26 characters, as stored); "" for a null song. */
KWPLAY_API const char* kwplay_get_name(const kwplay_song* song);
/* Entries in the step list; negative error for a null song. */
KWPLAY_API int kwplay_get_steps(const kwplay_song* song);
/* Highest pattern number the step list names; negative error for a null song. */
KWPLAY_API int kwplay_get_patterns(const kwplay_song* song);
/* Number of synth tables (0 for "ZMQV" files); negative error for a null song. */
KWPLAY_API int kwplay_get_synth_tables(const kwplay_song* song);
/* Length of one pass through the song, from its start until it reaches a
 * position it has already played, in ticks (50 a second); songs that never
 * repeat are capped at 24 hours. Negative error for a null song. */
KWPLAY_API int64_t kwplay_get_length_ticks(const kwplay_song* song);
/* The same in frames (ticks * 882) and in seconds (ticks / 50). */
KWPLAY_API int64_t kwplay_get_length_frames(const kwplay_song* song);
KWPLAY_API double kwplay_get_length_seconds(const kwplay_song* song);
/* Bytes of synth tables and sample data the module lacked at its end, played
 * as silence; 0 for a complete module. Negative error for a null song. */
KWPLAY_API int64_t kwplay_get_missing_bytes(const kwplay_song* song);
/* 1 when the song never repeated within the 24 hours the length is capped at,
 * else 0; negative error for a null song. */
KWPLAY_API int kwplay_get_length_capped(const kwplay_song* song);

/* Sound groups a synthetic instrument has switched on (kwplay_instrument.groups). */
#define KWPLAY_GROUP_ADSR 1
#define KWPLAY_GROUP_LFO 2
#define KWPLAY_GROUP_EG 4
#define KWPLAY_GROUP_FX 8 /* an FX type that changes the wave (1 to 5) */
#define KWPLAY_GROUP_MOD 16

/* One of the 15 instruments, as kwplay --info lists them. Set `size` to
 * sizeof(kwplay_instrument) before the call: the library fills only the
 * fields that lie wholly within `size` bytes, so a program built against an
 * older, smaller form keeps working when fields are added at the end. */
typedef struct kwplay_instrument {
  size_t size;          /* set by the caller; the library leaves it as it is */
  int synthetic;        /* 0 sampled, 1 synthetic */
  char name[25];        /* sampled: the stored name, NUL-terminated; synthetic: "" */
  int length;           /* sampled: bytes of sample data; synthetic: bytes of the wave */
  int loop_start;       /* sampled: bytes; 0 for synthetic */
  int loop_length;      /* sampled: bytes, below 3 plays once; 0 for synthetic */
  int volume;           /* 0..64 nominally (as stored, 0..255) */
  int wave_table;       /* synthetic: the synth table of the wave; 0 for sampled */
  int groups;           /* synthetic: KWPLAY_GROUP_* bits; 0 for sampled */
} kwplay_instrument;

/* Fills *out with instrument `number` (1 to 15), as far as out->size allows.
 * KWPLAY_OK, or KWPLAY_ERROR_ARGUMENT (out untouched) for a null song or out,
 * a number outside 1..15, or an out->size smaller than the size field itself
 * (an unset size). */
KWPLAY_API int kwplay_get_instrument(const kwplay_song* song, int number, kwplay_instrument* out);

/* ---- Playing. ---- */

/* How many passes through the song rendering gives before it ends: 1 (the
 * default) is one pass, as kwplay --render renders it; 0 plays for ever.
 * KWPLAY_OK, or KWPLAY_ERROR_ARGUMENT for a null song or a negative count.
 * The position stays where it is; when it already lies past the new end, the
 * next render returns 0. */
KWPLAY_API int kwplay_set_passes(kwplay_song* song, int passes);
/* The number of passes set; negative error for a null song. */
KWPLAY_API int kwplay_get_passes(const kwplay_song* song);

/* Renders up to `frames` frames from the current position into `out`
 * (2 * frames samples, left then right) and moves the position on by as many.
 * Returns the frames written: `frames` until the end of the last pass, fewer
 * on the call that reaches it, 0 afterwards (the rest of out is untouched).
 * Negative error (nothing written) for a null song or out, or frames outside
 * 0..KWPLAY_MAX_RENDER_FRAMES. s8 gives the stream's own bytes; s16 each
 * sample * 256; f32 each sample / 128 (in -1.0 .. 0.9921875). While the
 * output stage is on (see below), s16 and f32 give the stream through it and
 * s8 refuses with KWPLAY_ERROR_STAGE_ON, writing nothing. */
KWPLAY_API int64_t kwplay_render_s8(kwplay_song* song, int8_t* out, int64_t frames);
KWPLAY_API int64_t kwplay_render_s16(kwplay_song* song, int16_t* out, int64_t frames);
KWPLAY_API int64_t kwplay_render_f32(kwplay_song* song, float* out, int64_t frames);

/* Moves so that the next frame rendered is exactly the one an uninterrupted
 * play from the start gives there, mute settings aside. Positions past the
 * end of the last pass move to that end. KWPLAY_OK, or KWPLAY_ERROR_ARGUMENT
 * for a null song, a negative (or NaN) position, or one beyond
 * KWPLAY_MAX_SEEK_FRAMES. A seek costs time in proportion to the distance
 * from the nearest point already played (a few milliseconds a minute).
 * Threads: a seek that runs more than 10 seconds of the song forward (from
 * the nearest point already played, which is every 5 seconds of the part
 * played so far) starts one thread of its own on a machine with two or more
 * processors, to step the voices beside the song, and joins it before it
 * returns; it takes no lock the caller could meet. kwplay_set_threads(song,
 * 0) forbids that thread: the same seek then runs on the caller's thread
 * alone, somewhat slower, to the same frame. */
KWPLAY_API int kwplay_seek_frame(kwplay_song* song, int64_t frame);
/* The same at round(seconds * 44100). */
KWPLAY_API int kwplay_seek_seconds(kwplay_song* song, double seconds);
/* The same at tick * 882: the first frame of that tick. */
KWPLAY_API int kwplay_seek_tick(kwplay_song* song, int64_t tick);

/* Allows (1, the default) or forbids (0) the thread a long seek starts and the
 * one measuring loudness uses, for real-time and sandboxed hosts that must not
 * see threads they did not make.
 * The sound is the same either way. KWPLAY_OK, or KWPLAY_ERROR_ARGUMENT for a
 * null song or a value other than 0 and 1. */
KWPLAY_API int kwplay_set_threads(kwplay_song* song, int allowed);
/* The setting; negative error for a null song. */
KWPLAY_API int kwplay_get_threads(const kwplay_song* song);

/* The next frame to be rendered, counted from the start of the song over all
 * passes; negative error for a null song. */
KWPLAY_API int64_t kwplay_get_position_frames(const kwplay_song* song);
/* The same in seconds (frames / 44100); negative error for a null song. */
KWPLAY_API double kwplay_get_position_seconds(const kwplay_song* song);

/* Where the song's sequencer stands after the last tick rendered, as the
 * kwplay status line shows it: the step (0-based) and row (0..15) it reads
 * next and the speed (ticks a row); each pointer may be NULL. Step 0, row 0,
 * speed 6 before the first frame. KWPLAY_OK, or KWPLAY_ERROR_ARGUMENT for a
 * null song. */
KWPLAY_API int kwplay_get_sequencer(const kwplay_song* song, int* step, int* row, int* speed);

/* ---- Voices. ---- */

/* The three calls below may be made from any thread while another renders;
 * they never change the song's last error (their result says how they went). */

/* Mutes the voices whose bit is set (bit v for voice v, 0 to 3; voices 0 and
 * 3 play on the left, 1 and 2 on the right). A muted voice keeps playing
 * silently: unmuting it brings it back where it would be, and the others
 * sound exactly as before. Takes effect from the next tick. KWPLAY_OK, or
 * KWPLAY_ERROR_ARGUMENT for a null song or a mask above 15. */
KWPLAY_API int kwplay_set_mute_mask(kwplay_song* song, unsigned mask);
/* The mute mask; 0 for a null song. */
KWPLAY_API unsigned kwplay_get_mute_mask(const kwplay_song* song);
/* The volume (0..64) voice 0..3 sounded at in the last tick rendered, 0 when
 * it was silent; a muted voice reports the level it would have. Negative
 * error for a null song or a voice outside 0..3. */
KWPLAY_API int kwplay_get_voice_level(const kwplay_song* song, int voice);

/* ---- Watching: the pattern rows and each voice's own stream. ---- */

/* Rows of a step's patterns: 0 to 15. */
#define KWPLAY_PATTERN_ROWS 16
/* The most frames kwplay_get_voice_samples hands out at once. */
#define KWPLAY_MAX_SCOPE_FRAMES 4096

/* The text of `row` (0..15) of step `step` (0 to kwplay_get_steps - 1), as
 * kwplay's pattern view prints it for a row not being heard (the view puts
 * '>' in place of the first space on the row heard):
 *   " 05 | C-2 01 2 06 | --- .. 0 00 | D#3 0F 0 00 | --- .. 0 00"
 * the row, then for voices 0 to 3 the note as heard ("---" none, "?" and the
 * byte in hex for one outside C-1..B-7), the instrument as heard in hex (".."
 * none), the effect command and its value in hex. Row -1 gives the step's
 * header line, each voice's pattern and transposes:
 *   "    | pat 1 +3    | pat 1 -5/+1 | pat 1 +12/-1 | pat 1"
 * Writes at most size - 1 characters and a NUL (nothing when size is 0, and
 * text may then be NULL), like snprintf. Returns the length of the whole
 * text, so a result of size or more means it was cut; or
 * KWPLAY_ERROR_ARGUMENT for a null song, a NULL text with a size, a step the
 * song lacks or a row outside -1..15. Any thread, at any time; never changes
 * the song's last error. */
KWPLAY_API int kwplay_get_pattern_text(const kwplay_song* song, int step, int row, char* text, size_t size);

/* One voice's cell of a pattern row, as heard: the note and instrument with
 * the step's transpose and sound transpose added as the player adds them
 * (effect command 10 keeps either out). Set `size` of the first cell to
 * sizeof(kwplay_pattern_cell): the library fills cell v at v * that size
 * from the first, only the fields that lie wholly within it, so a program
 * built against an older, smaller cell keeps working when fields are added
 * at the end. */
typedef struct kwplay_pattern_cell {
  size_t size;       /* set by the caller (in the first cell); the library leaves it as it is */
  int note;          /* 1 (C-1) to 84 (B-7); 0 no note; above 84 outside the period table */
  int instrument;    /* 0 none; else the instrument heard (transposes can take it past 15) */
  int command;       /* the effect command, 0..15 */
  int value;         /* its value, 0..255 */
  char note_name[4]; /* the note as the text shows it: "C#2", "---", "?55" */
} kwplay_pattern_cell;

/* Fills cells[0..3] with row `row` (0..15) of step `step`. KWPLAY_OK, or
 * KWPLAY_ERROR_ARGUMENT (cells untouched) for a null song or cells, a first
 * cell's size smaller than the size field, a step the song lacks or a row
 * outside 0..15. Any thread, at any time; never changes the song's last
 * error. */
KWPLAY_API int kwplay_get_pattern_row(const kwplay_song* song, int step, int row, kwplay_pattern_cell* cells);

/* Voice scopes: while on (1), rendering also keeps the last
 * KWPLAY_MAX_SCOPE_FRAMES frames of each voice's own stream; off (0, the
 * default) the render pays nothing for them. The stream rendered is the same
 * either way. Turning them on starts them empty; they fill from the next
 * tick (882 frames) rendered. KWPLAY_OK,
 * KWPLAY_ERROR_ARGUMENT for a null song or a value other than 0 and 1, or
 * KWPLAY_ERROR_MEMORY (they stay off). */
KWPLAY_API int kwplay_set_voice_scopes(kwplay_song* song, int on);
/* Writes the last `frames` frames rendered (those just before the current
 * position) of voice 0..3 alone into out (2 * frames samples, left then
 * right): byte for byte what the stream with every other voice muted has at
 * those frames (as kwplay --solo plays it), whatever the mute mask, so a
 * muted voice shows what it would sound. Returns the frames written: fewer
 * than asked when fewer were rendered since the scopes came on or the song
 * last moved (a seek), 0 while they are off; they are the last ones, at the
 * start of out. Negative error (nothing written) for a null song or out, a
 * voice outside 0..3 or frames outside 0..KWPLAY_MAX_SCOPE_FRAMES. */
KWPLAY_API int64_t kwplay_get_voice_samples(kwplay_song* song, int voice, int8_t* out, int64_t frames);

/* ---- The output stage: listening comfort after the exact stream. ----
 *
 * Off by default (width 100, gain 0, no normalising, no crossfeed): the
 * stream is then exactly the one above. Once any setting is away from its
 * default, kwplay_render_s16 and kwplay_render_f32 give, per frame, with the
 * exact samples as l = L / 128 and r = R / 128 and the width s:
 *   m = (l + r) / 2, d = (l - r) / 2 * s / 100, l' = m + d, r' = m - d,
 * times 10^(gain / 20), times the normalising gain when it is on, then
 * through the crossfeed when it is on. s16 is round(x * 32768) held in
 * -32768..32767; f32 is x, not clamped (the crossfeed, like libbs2b's, holds its output
 * within -1..1). kwplay_render_s8 refuses while the stage is on.
 * A change takes effect from the next frame rendered and glides over one
 * tick (882 frames) from the old setting, so it does not click; a seek
 * takes the settings at once. Any thread may call these while another renders.
 * They return KWPLAY_OK, or a negative error, and never change
 * kwplay_last_error. */

/* Stereo width in percent: 0 (mono) to 200; 100 is the stream's own hard
 * panning. KWPLAY_ERROR_ARGUMENT for a null song or a width outside 0..200 (NaN too). */
KWPLAY_API int kwplay_set_stereo_separation(kwplay_song* song, double percent);
/* Gain in dB, from -60 to +12. KWPLAY_ERROR_ARGUMENT for a null song or a
 * gain outside that range (NaN too). */
KWPLAY_API int kwplay_set_gain(kwplay_song* song, double db);
/* 1: add the song's ReplayGain 2.0 track gain (kwplay_get_loudness), which
 * brings it to -18 LUFS without its sample peak passing full scale; 0: not.
 * The first call that turns it on measures the song if kwplay_get_loudness
 * has not (about a millisecond per second of song). KWPLAY_ERROR_ARGUMENT for
 * a null song or a value other than 0 and 1, or KWPLAY_ERROR_MEMORY when the
 * measurement cannot be made. */
KWPLAY_API int kwplay_set_normalize(kwplay_song* song, int on);

/* Headphone crossfeed (libbs2b's standard levels). */
#define KWPLAY_CROSSFEED_OFF 0
#define KWPLAY_CROSSFEED_DEFAULT 1 /* 700 Hz, 4.5 dB */
#define KWPLAY_CROSSFEED_CMOY 2    /* 700 Hz, 6 dB: Chu Moy's */
#define KWPLAY_CROSSFEED_JMEIER 3  /* 650 Hz, 9.5 dB: Jan Meier's */
/* KWPLAY_ERROR_ARGUMENT for a null song or a level other than those above. */
KWPLAY_API int kwplay_set_crossfeed(kwplay_song* song, int level);

/* The loudness of one pass through the song from its start, all voices
 * sounding, without the output stage, as EBU R128 measures it. */
typedef struct kwplay_loudness {
  double integrated_lufs; /* integrated loudness, LUFS; -HUGE_VAL for a silent song */
  double sample_peak;     /* the largest sample, 1.0 = full scale */
  double track_gain_db;   /* ReplayGain 2.0: -18 LUFS - integrated_lufs, lowered so
                             sample_peak * the gain stays at or below 1.0; 0 when silent */
} kwplay_loudness;
/* Fills *out. The song is measured on the first call (about a millisecond per
 * second of song, on a helper thread as well as the caller's unless
 * kwplay_set_threads forbids it; the figures are the same either way) and the result
 * kept. In the browser build, which has no threads, the measurement runs on
 * the caller's alone. KWPLAY_OK, KWPLAY_ERROR_ARGUMENT for a null song or out
 * (out untouched), or KWPLAY_ERROR_MEMORY. */
KWPLAY_API int kwplay_get_loudness(kwplay_song* song, kwplay_loudness* out);
/* Gives the song figures measured elsewhere, for hosts that must not measure
 * on the thread that plays it (a real-time callback, a browser's audio
 * thread): kwplay_get_loudness on another song opened from the same bytes,
 * on another thread, or figures kept from an earlier measurement. The song
 * takes them as its own measurement: kwplay_get_loudness then gives them and
 * kwplay_set_normalize uses them at once (a change while normalising glides
 * in over one tick). track_gain_db is not read but worked out from the other
 * two as a measurement does. The library cannot tell figures of other bytes:
 * they give those bytes' gain. KWPLAY_OK, or KWPLAY_ERROR_ARGUMENT (nothing
 * changed) for a null song or loudness, an integrated_lufs that is neither
 * -HUGE_VAL nor a number from -80 up (EBU R128 gates out all below -70
 * LUFS), or a sample_peak outside 0..1 (NaN too). Added in 1.1. */
KWPLAY_API int kwplay_set_loudness(kwplay_song* song, const kwplay_loudness* loudness);

/* ---- The output rate. ----
 *
 * kwplay_render_s16 and kwplay_render_f32 at any rate from 8000 to 192000 Hz,
 * resampled after the output stage by libsoxr at its high-quality setting.
 * At 44100 Hz, the default, there is no resampler: the stream is exactly the
 * one above. At any other rate kwplay_render_s8 refuses with
 * KWPLAY_ERROR_STAGE_ON, and the frames of kwplay_get_length_frames,
 * kwplay_get_position_frames and kwplay_seek_frame, and the seconds of the
 * position and seek calls, are those of the output rate (a pass is then
 * round(44100-Hz frames * hz / 44100) frames); ticks stay ticks.
 * Unlike the stage's calls these belong to the thread that renders the song. */

/* Sets the output rate from the next frame rendered, which is where the song
 * stands (its position counted anew at the rate). KWPLAY_OK,
 * KWPLAY_ERROR_ARGUMENT for a null song or a rate outside 8000..192000,
 * KWPLAY_ERROR_MEMORY, or KWPLAY_ERROR_UNAVAILABLE for any rate but 44100 in
 * a build without libsoxr (the browser build). */
KWPLAY_API int kwplay_set_output_rate(kwplay_song* song, int hz);
/* The output rate in Hz; negative error for a null song. */
KWPLAY_API int kwplay_get_output_rate(const kwplay_song* song);

#ifdef __cplusplus
}
#endif

#endif /* KWPLAY_KWPLAY_H */
