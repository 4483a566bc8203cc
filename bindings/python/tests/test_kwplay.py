# SPDX-License-Identifier: MIT
"""The Python module against the library and the kwplay program: the same
stream in its three forms, seeking, muting, details, errors, the listening
settings and the loudness, and the WAV example byte for byte. Needs KWPLAY_PROGRAM and KW_MODULES_DIR (ctest sets
them, and KWPLAY_LIBRARY and PYTHONPATH)."""
import array
import json
import os
import subprocess
import sys
import tempfile
import unittest

import kwplay

MODULES = os.environ["KW_MODULES_DIR"]
PROGRAM = os.environ["KWPLAY_PROGRAM"]
EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "render_wav.py")
SONG = os.path.join(MODULES, "pixel_garden.kwm")


def kwplay_render(module, out):
    subprocess.run([PROGRAM, "--render", out, module], check=True, stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        return f.read()


class KwplayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.expected = kwplay_render(SONG, os.path.join(cls.dir.name, "song.raw"))
        with open(SONG, "rb") as f:
            cls.data = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def render_all(self, song, pull=4099, form="s8"):
        parts = []
        while chunk := song.render(pull, form):
            parts.append(chunk)
        return b"".join(parts)

    def test_the_stream_is_what_kwplay_renders_from_a_path_and_from_bytes(self):
        for source in (SONG, self.data, bytearray(self.data)):
            with self.subTest(source=type(source).__name__), kwplay.open(source) as song:
                self.assertEqual(self.render_all(song), self.expected)
                self.assertEqual(song.render(10), b"")

    def test_s16_and_f32_are_the_same_samples(self):
        with kwplay.open(SONG) as s8, kwplay.open(SONG) as s16, kwplay.open(SONG) as f32:
            bytes8 = s8.render(20000)
            wide = array.array("h", s16.render(20000, "s16"))
            real = array.array("f", f32.render(20000, "f32"))
        signed = array.array("b", bytes8)
        self.assertEqual(len(wide), 40000)
        self.assertEqual(list(wide), [b * 256 for b in signed])
        self.assertEqual(list(real), [b / 128 for b in signed])

    def test_seek_lands_on_the_frame_an_uninterrupted_play_gives(self):
        with kwplay.open(SONG) as song:
            song.seek(1.5)
            self.assertAlmostEqual(song.position, 1.5)
            start = 2 * round(1.5 * 44100)
            self.assertEqual(song.render(1000), self.expected[start:start + 2000])

    def test_all_voices_muted_is_silence_and_unmuting_brings_them_back(self):
        with kwplay.open(SONG) as song, kwplay.open(SONG) as plain:
            song.render(882)
            plain.render(882)
            for voice in range(4):
                song.mute(voice, True)
            self.assertEqual(song.render(882), bytes(1764))
            plain.render(882)
            for voice in range(4):
                song.mute(voice, False)
            self.assertEqual(song.render(882), plain.render(882))
            with self.assertRaises(ValueError):
                song.mute(4, True)

    def test_info_gives_the_details(self):
        with kwplay.open(SONG) as song:
            info = song.info()
        self.assertEqual(info["name"], "Pixel Garden")
        self.assertIn(info["format"], ("V.3", "V.2", "ZMQV"))
        self.assertEqual(info["length_frames"], info["length_ticks"] * kwplay.FRAMES_PER_TICK)
        self.assertEqual(2 * info["length_frames"], len(self.expected))
        self.assertEqual([i["number"] for i in info["instruments"]], list(range(1, 16)))
        listed = subprocess.run([PROGRAM, "--info", SONG], check=True, capture_output=True, text=True).stdout
        for instrument in info["instruments"]:
            if not instrument["synthetic"] and instrument["name"]:
                self.assertIn(instrument["name"], listed)

    def test_errors(self):
        cases = [
            ("garbage bytes", b"\x5a" * 3000, kwplay.ERROR_NOT_MODULE),
            ("no such file", os.path.join(self.dir.name, "missing.kwm"), kwplay.ERROR_FILE),
            ("a folder", self.dir.name, kwplay.ERROR_FILE),
            ("cut before its sound data", self.data[:600], kwplay.ERROR_TRUNCATED),
        ]
        for what, source, code in cases:
            with self.subTest(what), self.assertRaises(kwplay.Error) as caught:
                kwplay.open(source)
            self.assertEqual(caught.exception.code, code)
        song = kwplay.open(SONG)
        with song:
            with self.assertRaises(ValueError):
                song.render(1, "s24")
            with self.assertRaises(kwplay.Error) as caught:
                song.seek(-1)
            self.assertEqual(caught.exception.code, kwplay.ERROR_ARGUMENT)
        with self.assertRaises(ValueError):
            song.render(1)
        song.close()  # twice is fine

    def test_listening_settings_give_what_kwplay_renders_with_them(self):
        # kwplay's float WAV of the same settings holds the same samples.
        out = os.path.join(self.dir.name, "staged.wav")
        subprocess.run([PROGRAM, "--render", out, "--float", "--stereo", "50", "--gain", "-3", "--normalize",
                        "--crossfeed=cmoy", SONG], check=True, stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            wav = f.read()
        at = 12
        while wav[at:at + 4] != b"data":
            at += 8 + int.from_bytes(wav[at + 4:at + 8], "little")
        expected = wav[at + 8:at + 8 + int.from_bytes(wav[at + 4:at + 8], "little")]
        with kwplay.open(SONG) as song:
            song.set_stereo_separation(50)
            song.set_gain(-3)
            song.set_normalize(True)
            song.set_crossfeed("cmoy")
            self.assertEqual(self.render_all(song, form="f32"), expected)
            with self.assertRaises(kwplay.Error) as caught:
                song.render(1, "s8")
            self.assertEqual(caught.exception.code, kwplay.ERROR_STAGE_ON)
            cases = [(song.set_stereo_separation, 201), (song.set_gain, 13), (song.set_output_rate, 7999)]
            for call, value in cases:
                with self.subTest(call.__name__), self.assertRaises(kwplay.Error) as caught:
                    call(value)
                self.assertEqual(caught.exception.code, kwplay.ERROR_ARGUMENT)
            with self.assertRaises(ValueError):
                song.set_crossfeed("loud")

    def test_loudness_is_what_kwplay_info_gives(self):
        listed = subprocess.run([PROGRAM, "--info", "--json", SONG], check=True, capture_output=True,
                                text=True).stdout
        document = json.loads(listed)
        expected = (document[0] if isinstance(document, list) else document)["loudness"]
        with kwplay.open(SONG) as song:
            measured = song.loudness()
        for key in ("integrated_lufs", "sample_peak", "track_gain_db"):
            self.assertAlmostEqual(measured[key], expected[key], places=9, msg=key)

    def test_probe(self):
        self.assertEqual(kwplay.probe(b""), 512)
        self.assertFalse(kwplay.probe(b"\x5a" * 600))
        self.assertTrue(kwplay.probe(self.data))

    def test_the_wav_example_writes_what_kwplay_writes(self):
        for name in ("pixel_garden.kwm", "neon_drift.kwm"):
            with self.subTest(name):
                module = os.path.join(MODULES, name)
                expected = kwplay_render(module, os.path.join(self.dir.name, "expected.wav"))
                out = os.path.join(self.dir.name, "example.wav")
                subprocess.run([sys.executable, EXAMPLE, module, out], check=True)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), expected)


if __name__ == "__main__":
    unittest.main()
