/* SPDX-License-Identifier: MIT */
/* render_raw: renders one pass through a module to a raw file of signed 8-bit
 * stereo frames at 44100 Hz, the same bytes as `kwplay --render OUT.raw`.
 * Usage: render_raw MODULE OUT.raw */
#include <stdio.h>

#include <kwplay/kwplay.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s MODULE OUT.raw\n", argv[0]);
    return 2;
  }
  int error = KWPLAY_OK;
  kwplay_song* song = kwplay_open_file(argv[1], &error);
  if (!song) {
    fprintf(stderr, "%s: %s\n", argv[1], kwplay_error_message(error));
    return 1;
  }
  printf("%s \"%s\": %lld ticks, %.2f s (libkwplay %s)\n", kwplay_get_format(song), kwplay_get_name(song),
         (long long)kwplay_get_length_ticks(song), kwplay_get_length_seconds(song), kwplay_version_string());

  FILE* out = fopen(argv[2], "wb");
  if (!out) {
    perror(argv[2]);
    kwplay_close(song);
    return 1;
  }
  /* One pass is the default; render returns fewer frames at the end, then 0. */
  int8_t frames[2 * 4096];
  int64_t got;
  while ((got = kwplay_render_s8(song, frames, 4096)) > 0) fwrite(frames, 2, (size_t)got, out);
  int failed = fclose(out) != 0;
  if (got < 0) {
    fprintf(stderr, "render: %s\n", kwplay_last_error_message(song));
    failed = 1;
  }
  kwplay_close(song);
  return failed;
}
