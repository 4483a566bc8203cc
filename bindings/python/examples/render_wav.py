#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Renders one pass through a module to a WAV file, the same bytes as
`kwplay --render OUT.wav MODULE`: 8-bit PCM (WAV's 8-bit samples are
unsigned, so each signed sample gets 128 added), stereo, 44100 Hz.
Usage: render_wav.py MODULE OUT.wav"""
import sys
import wave

import kwplay

TO_UNSIGNED = bytes((b + 128) % 256 for b in range(256))


def main(argv):
    if len(argv) != 3:
        print(f"usage: {argv[0]} MODULE OUT.wav", file=sys.stderr)
        return 2
    try:
        song = kwplay.open(argv[1])
    except kwplay.Error as error:
        print(error, file=sys.stderr)
        return 1
    with song, wave.open(argv[2], "wb") as out:
        out.setnchannels(kwplay.CHANNELS)
        out.setsampwidth(1)
        out.setframerate(kwplay.SAMPLE_RATE)
        while chunk := song.render(65536):
            out.writeframes(chunk.translate(TO_UNSIGNED))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
