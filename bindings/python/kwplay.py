# SPDX-License-Identifier: MIT
"""kwplay: libkwplay from Python, through ctypes (no build step).

    import kwplay
    with kwplay.open("song.kwm") as song:      # a path, or the file's bytes
        print(song.info()["name"])
        pcm = song.render(44100)                # one second of s8 stereo bytes

render() gives the exact interleaved stream kwplay --render writes: signed
8-bit samples, left then right, 44100 frames a second; format="s16" gives
each sample * 256 and format="f32" each sample / 128, as native-endian bytes
(array.array("h" or "f", data) reads them).

The listening settings (set_stereo_separation, set_gain, set_normalize,
set_crossfeed, set_output_rate) put an output stage after the exact stream,
as kwplay's --stereo, --gain, --normalize, --crossfeed and --rate do; while
one is on, "s16" and "f32" carry it and "s8" is refused (ERROR_STAGE_ON).

The library is found through KWPLAY_LIBRARY (a path), then beside this file
(an installation puts it there), then the system's library search path.
"""
import ctypes
import os

__all__ = ["Error", "Song", "open", "probe", "SAMPLE_RATE", "CHANNELS", "FRAMES_PER_TICK", "CROSSFEED_LEVELS"]

SAMPLE_RATE = 44100
CHANNELS = 2
FRAMES_PER_TICK = 882
# The KWPLAY_ERROR_* codes.
ERROR_ARGUMENT = -1
ERROR_NOT_MODULE = -2
ERROR_MEMORY = -3
ERROR_FILE = -4
ERROR_TOO_LARGE = -5
ERROR_TRUNCATED = -6
ERROR_STAGE_ON = -7
ERROR_UNAVAILABLE = -8
# The headphone crossfeed's levels by name, as kwplay --crossfeed takes them.
CROSSFEED_LEVELS = {"off": 0, "default": 1, "cmoy": 2, "jmeier": 3}
_MAX_RENDER_FRAMES = 1 << 30


def _load():
    here = os.path.dirname(os.path.abspath(__file__))
    candidates = [os.environ.get("KWPLAY_LIBRARY"), os.path.join(here, "libkwplay.so.1"), "libkwplay.so.1"]
    failures = []
    for candidate in candidates:
        if not candidate or (os.sep in candidate and not os.path.exists(candidate)):
            continue
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            failures.append(str(error))
    raise ImportError("libkwplay.so.1 not found (set KWPLAY_LIBRARY to its path): " + "; ".join(failures))


class _Loudness(ctypes.Structure):
    _fields_ = [("integrated_lufs", ctypes.c_double), ("sample_peak", ctypes.c_double),
                ("track_gain_db", ctypes.c_double)]


class _Instrument(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("synthetic", ctypes.c_int), ("name", ctypes.c_char * 25),
                ("length", ctypes.c_int), ("loop_start", ctypes.c_int), ("loop_length", ctypes.c_int),
                ("volume", ctypes.c_int), ("wave_table", ctypes.c_int), ("groups", ctypes.c_int)]


_lib = _load()
_song_p = ctypes.c_void_p


def _declare(name, result, *arguments):
    function = getattr(_lib, name)
    function.restype = result
    function.argtypes = list(arguments)
    return function


_int_p = ctypes.POINTER(ctypes.c_int)
_error_message = _declare("kwplay_error_message", ctypes.c_char_p, ctypes.c_int)
_version_string = _declare("kwplay_version_string", ctypes.c_char_p)
_probe = _declare("kwplay_probe", ctypes.c_int64, ctypes.c_void_p, ctypes.c_size_t)
_open_memory = _declare("kwplay_open_memory", _song_p, ctypes.c_void_p, ctypes.c_size_t, _int_p)
_open_file = _declare("kwplay_open_file", _song_p, ctypes.c_char_p, _int_p)
_close = _declare("kwplay_close", None, _song_p)
_get_format = _declare("kwplay_get_format", ctypes.c_char_p, _song_p)
_get_name = _declare("kwplay_get_name", ctypes.c_char_p, _song_p)
_get_steps = _declare("kwplay_get_steps", ctypes.c_int, _song_p)
_get_patterns = _declare("kwplay_get_patterns", ctypes.c_int, _song_p)
_get_synth_tables = _declare("kwplay_get_synth_tables", ctypes.c_int, _song_p)
_get_length_ticks = _declare("kwplay_get_length_ticks", ctypes.c_int64, _song_p)
_get_length_frames = _declare("kwplay_get_length_frames", ctypes.c_int64, _song_p)
_get_length_seconds = _declare("kwplay_get_length_seconds", ctypes.c_double, _song_p)
_get_length_capped = _declare("kwplay_get_length_capped", ctypes.c_int, _song_p)
_get_missing_bytes = _declare("kwplay_get_missing_bytes", ctypes.c_int64, _song_p)
_get_instrument = _declare("kwplay_get_instrument", ctypes.c_int, _song_p, ctypes.c_int, ctypes.POINTER(_Instrument))
_set_passes = _declare("kwplay_set_passes", ctypes.c_int, _song_p, ctypes.c_int)
_renders = {
    "s8": (_declare("kwplay_render_s8", ctypes.c_int64, _song_p, ctypes.c_void_p, ctypes.c_int64), 1),
    "s16": (_declare("kwplay_render_s16", ctypes.c_int64, _song_p, ctypes.c_void_p, ctypes.c_int64), 2),
    "f32": (_declare("kwplay_render_f32", ctypes.c_int64, _song_p, ctypes.c_void_p, ctypes.c_int64), 4),
}
_seek_seconds = _declare("kwplay_seek_seconds", ctypes.c_int, _song_p, ctypes.c_double)
_get_position_seconds = _declare("kwplay_get_position_seconds", ctypes.c_double, _song_p)
_set_mute_mask = _declare("kwplay_set_mute_mask", ctypes.c_int, _song_p, ctypes.c_uint)
_get_mute_mask = _declare("kwplay_get_mute_mask", ctypes.c_uint, _song_p)
_set_stereo_separation = _declare("kwplay_set_stereo_separation", ctypes.c_int, _song_p, ctypes.c_double)
_set_gain = _declare("kwplay_set_gain", ctypes.c_int, _song_p, ctypes.c_double)
_set_normalize = _declare("kwplay_set_normalize", ctypes.c_int, _song_p, ctypes.c_int)
_set_crossfeed = _declare("kwplay_set_crossfeed", ctypes.c_int, _song_p, ctypes.c_int)
_get_loudness = _declare("kwplay_get_loudness", ctypes.c_int, _song_p, ctypes.POINTER(_Loudness))
_set_output_rate = _declare("kwplay_set_output_rate", ctypes.c_int, _song_p, ctypes.c_int)

_GROUPS = ("ADSR", "LFO", "EG", "FX", "MOD")

version = _version_string().decode()


class Error(Exception):
    """A libkwplay error: .code is the negative KWPLAY_ERROR_* code."""

    def __init__(self, code, what=None):
        message = _error_message(code).decode()
        super().__init__(f"{what}: {message}" if what else message)
        self.code = code


def probe(head):
    """True for a module's head, False for none, or the total bytes needed to tell."""
    head = bytes(head)
    answer = _probe(head, len(head))
    if answer == 0:
        return True
    if answer > 0:
        return answer
    if answer == ERROR_NOT_MODULE:
        return False
    raise Error(answer)


class Song:
    """An opened module with its playing position; close() it, or use `with`."""

    def __init__(self, handle):
        self._handle = handle

    def _live(self):
        if not self._handle:
            raise ValueError("the song is closed")
        return self._handle

    def _check(self, code, what):
        if code < 0:
            raise Error(code, what)
        return code

    def info(self):
        """The module's details, as kwplay --info lists them."""
        h = self._live()
        instruments = []
        for number in range(1, 16):
            record = _Instrument(size=ctypes.sizeof(_Instrument))
            self._check(_get_instrument(h, number, ctypes.byref(record)), "instrument")
            instruments.append({
                "number": number, "synthetic": bool(record.synthetic), "name": record.name.decode("latin-1"),
                "length": record.length, "loop_start": record.loop_start, "loop_length": record.loop_length,
                "volume": record.volume, "wave_table": record.wave_table,
                "groups": [g for bit, g in enumerate(_GROUPS) if record.groups >> bit & 1],
            })
        return {
            "format": _get_format(h).decode(), "name": _get_name(h).decode("latin-1"),
            "steps": _get_steps(h), "patterns": _get_patterns(h), "synth_tables": _get_synth_tables(h),
            "length_ticks": _get_length_ticks(h), "length_frames": _get_length_frames(h),
            "length_seconds": _get_length_seconds(h), "length_capped": bool(_get_length_capped(h)),
            "missing_bytes": _get_missing_bytes(h), "instruments": instruments,
        }

    def set_passes(self, passes):
        """Passes rendered before the end: 1 (the default), or 0 for ever."""
        self._check(_set_passes(self._live(), passes), "passes")

    def render(self, frames, format="s8"):
        """Up to `frames` frames as bytes (fewer at the end, b"" after it):
        format "s8" (the stream's own bytes), "s16" or "f32"."""
        if format not in _renders:
            raise ValueError('format is "s8", "s16" or "f32"')
        if not 0 <= frames <= _MAX_RENDER_FRAMES:
            raise ValueError(f"frames must lie in 0..{_MAX_RENDER_FRAMES}")
        function, width = _renders[format]
        buffer = ctypes.create_string_buffer(CHANNELS * width * frames or 1)
        got = self._check(function(self._live(), buffer, frames), "render")
        return buffer.raw[:CHANNELS * width * got]

    def seek(self, seconds):
        """Moves to the frame nearest `seconds` from the start, exactly."""
        self._check(_seek_seconds(self._live(), float(seconds)), "seek")

    @property
    def position(self):
        """Seconds from the start to the next frame rendered."""
        return _get_position_seconds(self._live())

    def mute(self, voice, on=True):
        """Mutes (or unmutes) voice 0..3; the others sound exactly as before."""
        if voice not in range(4):
            raise ValueError("voice is 0..3")
        h = self._live()
        mask = _get_mute_mask(h)
        self._check(_set_mute_mask(h, mask | 1 << voice if on else mask & ~(1 << voice)), "mute")

    def set_stereo_separation(self, percent):
        """Stereo width: 0 (mono) to 200 percent; 100, the hard panning, is the default."""
        self._check(_set_stereo_separation(self._live(), float(percent)), "stereo separation")

    def set_gain(self, db):
        """Gain from -60 to +12 dB; 0 is the default."""
        self._check(_set_gain(self._live(), float(db)), "gain")

    def set_normalize(self, on=True):
        """Brings the song to -18 LUFS (ReplayGain 2.0), its peak kept at or
        below full scale; the first call measures it (see loudness())."""
        self._check(_set_normalize(self._live(), 1 if on else 0), "normalizing")

    def set_crossfeed(self, level="default"):
        """Headphone crossfeed: "off", "default", "cmoy" or "jmeier"."""
        if level not in CROSSFEED_LEVELS:
            raise ValueError('level is "off", "default", "cmoy" or "jmeier"')
        self._check(_set_crossfeed(self._live(), CROSSFEED_LEVELS[level]), "crossfeed")

    def set_output_rate(self, hz):
        """Renders at `hz` (8000 to 192000) after the stage; 44100 is the exact default."""
        self._check(_set_output_rate(self._live(), int(hz)), "output rate")

    def loudness(self):
        """One pass's EBU R128 loudness, as kwplay --info gives it:
        integrated_lufs (-inf for silence), sample_peak, track_gain_db."""
        measured = _Loudness()
        self._check(_get_loudness(self._live(), ctypes.byref(measured)), "loudness")
        return {"integrated_lufs": measured.integrated_lufs, "sample_peak": measured.sample_peak,
                "track_gain_db": measured.track_gain_db}

    def close(self):
        if self._handle:
            _close(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        if _close:  # not at interpreter shutdown, once the module is gone
            self.close()


def open(source):
    """Opens a module from a path (str or os.PathLike) or from its bytes."""
    error = ctypes.c_int(0)
    if isinstance(source, (bytes, bytearray, memoryview)):
        data = bytes(source)
        handle = _open_memory(data, len(data), ctypes.byref(error))
        what = "module bytes"
    else:
        path = os.fsencode(source)
        handle = _open_file(path, ctypes.byref(error))
        what = os.fsdecode(path)
    if not handle:
        raise Error(error.value, what)
    return Song(handle)
