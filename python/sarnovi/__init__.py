"""Sarnovi audio queries from Python, over the same C++ core as the app.

The package makes exactly the bytes of the native library and of the
``sarnovi`` desktop tool: the same conditioning of the audio, the same
extractor, the same file formats. Audio goes in as numpy ``int16`` arrays
(1-D interleaved, or 2-D ``(frames, channels)`` as soundfile returns them),
any rate and channel count; results come out as numpy arrays and bytes.

Queries
    landmark_print(pcm, rate=..., channels=...) -> Print
        The landmark query: the strongest spectral peaks, as 8-byte records.
    hum(pcm, rate=...) -> Hum
        The humming query of the tool's ``hum``: a session fed in blocks.
    Session(type)
        A recognition session as the app drives it: feed, stop, landmark,
        humming. A context manager.

Views of the audio
    resample(pcm, rate=..., channels=...)     8000 Hz mono int16, conditioned
    pitch_contour(pcm, rate=..., ...)         the pitch tracker, one value per 10 ms
    spectrogram(pcm, rate=..., ...)           the extractor's power spectrogram, dB

Payloads
    encrypt(data, key) / decrypt(text, key)   the service's ICE payload cipher (hex)
    sign(text)                                the request signature

Files (the tool's formats)
    read_print / write_print, read_hum / write_hum, show, Print.split

Audio is conditioned as the tool conditions it: more than two channels are
averaged to mono, then the library's chain removes the DC offset, converts to
8000 Hz mono and raises the peak to full scale. Queries and views read the
first 15 s of the audio, and only that part is conditioned, as the tool reads
files.

Errors: ValueError for a bad argument or unusable input (with the tool's
message), OSError for a file that cannot be read or written. Every call that
works on audio, a file or the cipher releases the GIL, so threads run at
once. Example::

    import wave, numpy as np, sarnovi
    with wave.open("song.wav") as w:
        pcm = np.frombuffer(w.readframes(w.getnframes()), "<i2")
        rate, channels = w.getframerate(), w.getnchannels()
    p = sarnovi.landmark_print(pcm, rate=rate, channels=channels)
    p.records[:3], p.time_ms[:3], p.freq_hz[:3], bytes(p)
"""

from __future__ import annotations

import os
import warnings
from typing import Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np

from . import _core

__all__ = [
    "PRINT_DTYPE",
    "SAMPLE_RATE",
    "SESSION_TYPES",
    "HAS_MATCHER",
    "Hum",
    "Index",
    "Phrase",
    "Print",
    "Session",
    "decrypt",
    "default_config",
    "encrypt",
    "hum",
    "landmark_print",
    "pitch_contour",
    "read_audio",
    "read_hum",
    "read_print",
    "resample",
    "set_log",
    "show",
    "sign",
    "spectrogram",
    "write_hum",
    "write_print",
]

#: The project's version (the library's, the tool's and the packages').
__version__: str = _core.VERSION

#: Sample rate of every conditioned signal and of a session, in Hz.
SAMPLE_RATE: int = _core.SAMPLE_RATE
#: Milliseconds per print frame: frame ``t`` starts at ``20 * t`` ms.
MS_PER_FRAME: int = _core.MS_PER_FRAME
#: Width of one spectrum bin in Hz (8000 Hz / 2048 points).
BIN_HZ: float = 3.90625
#: Values per humming record (one per 50 ms), 520 bytes.
HUM_VALUES: int = _core.HUM_VALUES
#: One print record: the little-endian image of the library's Point.
PRINT_DTYPE = np.dtype([("freq", "<u2"), ("frame", "<u2"), ("energy", "<f4")])
#: Session types by name, with the library's numbers.
SESSION_TYPES = {"landmark_and_humming": 0, "landmark": 1, "humming": 2}
_TYPE_NAMES = {v: k for k, v in SESSION_TYPES.items()}

Config = Union[None, str, Sequence[int]]
PathLike = Union[str, bytes, "os.PathLike[str]"]


def _type_number(type: Union[str, int]) -> int:
    if isinstance(type, str):
        try:
            return SESSION_TYPES[type]
        except KeyError:
            raise ValueError(
                f"unknown session type {type!r}; one of {', '.join(SESSION_TYPES)}"
            ) from None
    if isinstance(type, (int, np.integer)) and not isinstance(type, bool):
        return int(type)
    raise ValueError(f"session type must be a name ({', '.join(SESSION_TYPES)}), not {type!r}")


def default_config() -> Tuple[int, ...]:
    """The extractor's default settings, slots 0..6:
    ``(freq_range, time_range, quota0, quota1, quota2, quota3, sleep_us)``,
    that is ``(40, 15, 6, 6, 6, 6, 0)``."""
    return _core.default_settings()


# ---------------------------------------------------------------------------
# The landmark print


class Print:
    """A landmark print: packed 8-byte little-endian records, no header.

    ``records`` is a structured array (fields ``freq``, ``frame``,
    ``energy``; dtype :data:`PRINT_DTYPE`) that views the print's bytes
    without a copy. Records ascend by frame, then by bin.

    - ``freq``: bin of the 2048-point spectrum, 0..1023 (``freq_hz`` = bin x 3.90625)
    - ``frame``: frame index; the frame starts at ``time_ms`` = 20 x frame
      and lasts 2048 samples (256 ms)
    - ``energy``: the peak's spectral power (float32, > 0)

    ``bytes(p)`` or ``p.data`` are the query bytes, as the tool's ``print``
    writes them; ``len(p)`` is the number of records.
    """

    __slots__ = ("_data", "_records")

    def __init__(self, data: bytes, *, name: str = "print", check: bool = True) -> None:
        data = bytes(data)
        if check:
            _core.check_print(data, name)
        self._data = data
        self._records = np.frombuffer(data, dtype=PRINT_DTYPE)

    @classmethod
    def from_bytes(cls, data: bytes, *, name: str = "print") -> "Print":
        """Checks ``data`` as the tool's ``show`` does (whole records, in
        order, no repeated point, bins up to 1023, positive energies) and
        wraps it. ValueError with the tool's message otherwise."""
        return cls(data, name=name)

    @property
    def data(self) -> bytes:
        """The print bytes (8 per record)."""
        return self._data

    @property
    def records(self) -> np.ndarray:
        """Structured array of the records (read-only view of the bytes)."""
        return self._records

    @property
    def freq(self) -> np.ndarray:
        """Frequency bins (uint16, 0..1023)."""
        return self._records["freq"]

    @property
    def frame(self) -> np.ndarray:
        """Frame indices (uint16); frame t starts at 20 t ms."""
        return self._records["frame"]

    @property
    def energy(self) -> np.ndarray:
        """Peak powers (float32)."""
        return self._records["energy"]

    @property
    def time_ms(self) -> np.ndarray:
        """Start of each record's frame in milliseconds (int64, 20 x frame)."""
        return self._records["frame"].astype(np.int64) * MS_PER_FRAME

    @property
    def time_s(self) -> np.ndarray:
        """Centre of each record's 2048-sample frame in seconds (float64),
        where a spectrogram shows it."""
        return self._records["frame"].astype(np.float64) * 0.02 + 0.128

    @property
    def freq_hz(self) -> np.ndarray:
        """Centre frequency of each record's bin in Hz (float64, bin x 3.90625)."""
        return self._records["freq"].astype(np.float64) * BIN_HZ

    @property
    def band(self) -> np.ndarray:
        """Band of each record (0..3: 0-996, 1000-1996, 2000-2996, 3000-3996 Hz)."""
        return self._records["freq"] // 256

    def split(self, limit_ms: int) -> "Print":
        """The records that start within the first ``limit_ms`` ms (frame x
        20 <= limit_ms), as the tool's ``split`` and the app's cut make it.
        ValueError when no record starts that early."""
        return Print(_core.split(self._data, int(limit_ms), "print"), check=False)

    def show(self, *, json: bool = False, name: str = "print") -> str:
        """The tool's ``show`` text (or JSON lines) for this print."""
        return _core.show(self._data, name, "print", json)

    def save(self, path: PathLike) -> None:
        """Writes the print bytes to ``path`` (atomically, as the tool does)."""
        write_print(path, self)

    def __bytes__(self) -> bytes:
        return self._data

    def __reduce__(self):
        # Pickled as its bytes (process pools): the records view is made anew.
        return (_print_unchecked, (self._data,))

    def __len__(self) -> int:
        return len(self._records)

    def __iter__(self) -> Iterator[np.void]:
        return iter(self._records)

    def __getitem__(self, index):
        return self._records[index]

    def __eq__(self, other: object) -> bool:
        if isinstance(other, Print):
            return self._data == other._data
        if isinstance(other, (bytes, bytearray, memoryview)):
            return self._data == bytes(other)
        return NotImplemented

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        if not len(self):
            return "Print(0 records)"
        f = self.frame
        return (
            f"Print({len(self)} records, {len(self._data)} bytes, frames {int(f[0])}..{int(f[-1])}"
            f" ({int(f[0]) * MS_PER_FRAME}..{int(f[-1]) * MS_PER_FRAME} ms))"
        )


def _print_unchecked(data: bytes) -> Print:
    return Print(data, check=False)


def landmark_print(
    pcm: np.ndarray,
    rate: int = SAMPLE_RATE,
    channels: Optional[int] = None,
    *,
    seconds: int = 0,
    config: Config = None,
) -> Print:
    """The landmark query of ``pcm``, as ``sarnovi print`` makes it.

    ``pcm``: int16 samples, C-contiguous; 1-D interleaved (``channels``
    frames of ``channels`` values) or 2-D ``(frames, channels)``. ``rate``:
    the sample rate in Hz. ``channels``: default 1 for 1-D arrays, the
    number of columns for 2-D ones. As the tool reads a file, the first 15 s
    of the audio are taken (``seconds`` > 0: its last ``seconds`` seconds,
    as ``print --seconds``), and only they are conditioned to 8000 Hz mono.
    ``config``: the seven settings ``(freq_range, time_range, quota0..3,
    sleep_us)``, or the same as text (``"40,15,6,6,6,6,0"``) or the name of a
    file holding it; None for the defaults.

    Returns a :class:`Print`. ValueError for bad arguments, audio the chain
    refuses, audio under 0.5 s after conditioning, or when the extractor
    makes no print (silent audio, all quotas 0).
    """
    data = _core.landmark_print(pcm, rate, channels, seconds, config)
    return Print(data, check=False)


# ---------------------------------------------------------------------------
# Views of the audio


def resample(pcm: np.ndarray, rate: int, channels: Optional[int] = None) -> np.ndarray:
    """The library's conditioning of ``pcm`` (as ``sarnovi resample``): DC
    offset removed, converted to 8000 Hz mono, peak raised to full scale.
    More than two channels are first averaged to mono. Returns a new int16
    array of 8000 Hz samples. ValueError when the chain refuses the audio
    (e.g. a rate ratio the converter cannot do)."""
    return _core.resample(pcm, rate, channels)


def pitch_contour(
    pcm: np.ndarray, rate: int = SAMPLE_RATE, channels: Optional[int] = None
) -> np.ndarray:
    """The pitch tracker's contour of the first 15 s of the audio, conditioned:
    one float32 per 10 ms step, the fundamental in Hz for a voiced frame and
    0.0 for an unvoiced one, as the humming scheduler reads it. Value ``t``
    belongs to the 30-ms frame that starts at ``t * 10`` ms (its centre is
    ``t * 0.01 + 0.015`` s). ValueError for audio under 0.1 s."""
    return _core.pitch_contour(pcm, rate, channels)


def spectrogram(
    pcm: np.ndarray, rate: int = SAMPLE_RATE, channels: Optional[int] = None, *, config: Config = None
) -> np.ndarray:
    """The landmark extractor's own power spectrogram of the first 15 s of
    the audio, conditioned, in dB: a float32 array ``(frames, 1024)``, frame t
    covering samples ``160 t .. 160 t + 2047`` (centre ``t * 0.02 + 0.128``
    s), bin k centred on ``k * 3.90625`` Hz. Zero power shows as -1000 dB.
    These are the values the print's peaks are picked from (``sarnovi plot``
    draws them)."""
    return _core.spectrogram(pcm, rate, channels, config)


# ---------------------------------------------------------------------------
# Humming


def _hum_array(data: bytes) -> np.ndarray:
    return np.frombuffer(data, dtype="<f4").reshape(-1, HUM_VALUES)


class Phrase(NamedTuple):
    """One phrase start of a humming session and what became of it."""

    time_ms: int
    #: "record", "rejected", "waiting" or "consumed" (not attributable).
    state: str
    #: Index of its record, or -1.
    record: int
    #: End of the audio behind the record in ms, or -1.
    end_ms: int


class Hum(NamedTuple):
    """Result of :func:`hum`."""

    #: float32 array (records, 130): log2 pitch per 50 ms, zeros after the phrase.
    records: np.ndarray
    #: The record bytes, as ``sarnovi hum`` writes them (520 per record).
    data: bytes
    #: Phrase starts in registration order.
    phrases: List[Phrase]
    #: Samples the session accepted (at most 120000, 15 s).
    take_samples: int
    #: True when the audio was longer than the session's 15 s.
    capped: bool
    #: True when big blocks made the phrase report approximate.
    ambiguous: bool


def hum(
    pcm: np.ndarray,
    rate: int = SAMPLE_RATE,
    channels: Optional[int] = None,
    *,
    type: Union[str, int] = "humming",
    block_bytes: int = 4096,
) -> Hum:
    """The humming query as ``sarnovi hum`` makes it: the first 15 s of the
    audio, conditioned, are fed to a new session (type ``"humming"`` or
    ``"landmark_and_humming"``) in blocks of ``block_bytes`` bytes, as an app
    records, then the session is stopped and its records fetched. Returns a
    :class:`Hum`; ``records`` may be empty (too short, no hummed phrase)."""
    t = _type_number(type)
    data, phrases, take, capped, ambiguous = _core.hum(pcm, rate, channels, t, block_bytes)
    return Hum(_hum_array(data), data, [Phrase(*p) for p in phrases], take, capped, ambiguous)


class Session:
    """A recognition session, as the app drives it through the native layer.

    ``type``: ``"landmark"`` (the library's initial type: landmark queries
    only), ``"humming"`` (humming records only) or ``"landmark_and_humming"``;
    it can be changed between calls. The session holds 15 s of mono 8000 Hz
    audio (use :func:`resample` first) and at most eight humming records.

    ::

        with sarnovi.Session("landmark_and_humming") as s:
            for block in blocks:          # int16, 8000 Hz mono
                s.feed(block)
            s.stop()
            p = s.landmark(seconds=0)     # Print of the whole take
            r = s.humming()               # records not fetched before

    Calls on a closed session raise ValueError. One session may be shared
    between threads; its calls then run one at a time.
    """

    def __init__(self, type: Union[str, int] = "landmark", *, config: Config = None) -> None:
        self._s = _core.Session(_type_number(type))
        if config is not None:
            self._s.config = config

    @property
    def type(self) -> str:
        """The session type by name; assign a name (or 0, 1, 2) to change it."""
        return _TYPE_NAMES[self._s.type]

    @type.setter
    def type(self, value: Union[str, int]) -> None:
        self._s.type = _type_number(value)

    @property
    def config(self) -> Tuple[int, ...]:
        """The extractor settings of the session's landmark queries (7 slots)."""
        return self._s.config

    @config.setter
    def config(self, value: Config) -> None:
        self._s.config = value

    def feed(self, pcm: np.ndarray) -> bool:
        """Appends mono 8000 Hz int16 samples (the native ``resume``). In the
        humming types the scheduler runs about every 3 s of audio. Returns
        False when the session refuses the block whole: it would overflow the
        15-s buffer, or eight records are stored."""
        return self._s.feed(pcm)

    def stop(self) -> None:
        """Ends the take; in the humming types runs the final scheduler pass.
        Later feeds still append."""
        self._s.stop()

    def landmark(self, seconds: int = 0) -> Print:
        """Landmark print of the take, or of its last ``seconds`` seconds.
        ValueError in a ``"humming"`` session, for less than 0.5 s of audio,
        or when the extractor makes no print."""
        return Print(self._s.landmark(int(seconds)), check=False)

    def humming(self) -> np.ndarray:
        """The humming records not fetched before: float32 array
        ``(records, 130)``, possibly empty. ``.tobytes()`` gives the query bytes."""
        return _hum_array(self._s.humming())

    @property
    def samples(self) -> np.ndarray:
        """A copy of the audio taken so far (int16)."""
        return self._s.samples()

    @property
    def sample_count(self) -> int:
        """Samples taken so far (at most 120000)."""
        return self._s.sample_count

    @property
    def record_count(self) -> int:
        """Humming records stored so far (fetched or not)."""
        return self._s.record_count

    @property
    def closed(self) -> bool:
        return self._s.closed

    def close(self) -> None:
        """Releases the session; further calls raise ValueError."""
        self._s.close()

    def __enter__(self) -> "Session":
        if self.closed:
            raise ValueError("the session is closed")
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        if self.closed:
            return "Session(closed)"
        return (
            f"Session({self.type!r}, {self.sample_count} samples, "
            f"{self.record_count} records)"
        )


# ---------------------------------------------------------------------------
# The reference matcher (when the package is built with it)

#: True when the package has the reference matcher's Index.
HAS_MATCHER: bool = bool(_core.HAS_MATCHER)


class Index:
    """A landmark index of the reference matcher: an SQLite file, or a
    PostgreSQL URI (``postgresql:///index?host=/run/pg``), as ``sarnovi
    index`` and ``sarnovi match`` use them.

    ``write=True`` opens it for adding and removing (``create=True`` also
    makes it when missing); ``wait_s`` is how long a writer waits for another.
    A context manager; calls on a closed index raise ValueError. OSError for
    an index that cannot be opened or written, with the store's message.

    ::

        with sarnovi.Index("songs.db", write=True, create=True) as ix:
            ix.add("song", pcm, rate=44100)
            ix.match(sarnovi.landmark_print(query, rate=8000))["candidates"][0]
    """

    def __init__(
        self, location: PathLike, *, write: bool = False, create: bool = False, wait_s: int = 60
    ) -> None:
        if not HAS_MATCHER:
            raise RuntimeError("this sarnovi package was built without the reference matcher")
        self._ix = _core.Index(os.fsdecode(location), bool(write), bool(create), int(wait_s))

    def add(
        self,
        name: str,
        pcm: np.ndarray,
        rate: int = SAMPLE_RATE,
        channels: Optional[int] = None,
        *,
        digest: Optional[str] = None,
    ) -> dict:
        """Adds a reference recording (any rate and channel count,
        conditioned as the tool does), walked in the index's windows, in one
        transaction. ``digest`` names the content (default: the MD5 of the
        samples); the same content is not added twice. Returns the
        reference (``name``, ``digest``, ``seconds``, ``hashes``) and
        ``added`` (False when the content was there already). ValueError for
        a name already used by other content."""
        return self._ix.add(name, pcm, rate, channels, digest or "")

    def add_file(self, path: PathLike, *, name: Optional[str] = None) -> dict:
        """Adds an audio file as ``sarnovi index add`` does: named by its
        path unless ``name`` is given, its digest the MD5 of the file's
        bytes. Reads WAV and the other formats libsndfile knows."""
        p = os.fsdecode(path)
        data = _core.read_file(p)
        pcm, rate, channels = _core.read_audio(p)
        return self._ix.add(name or p, pcm, rate, channels, _core.content_digest(data))

    def list(self) -> List[dict]:
        """The references, each a dict (``name``, ``digest``, ``seconds``, ``hashes``)."""
        return self._ix.list()

    def remove(self, name: str) -> bool:
        """Removes a reference by name; False when there is none."""
        return self._ix.remove(name)

    def stats(self) -> dict:
        """References, hours, hashes, bytes and the print parameters."""
        return self._ix.stats()

    def match(
        self,
        query: Union[Print, bytes, np.ndarray],
        rate: int = SAMPLE_RATE,
        channels: Optional[int] = None,
        *,
        top: int = 1,
        min_score: int = -1,
        speed_search: bool = False,
    ) -> dict:
        """Names the reference a query comes from, as ``sarnovi match``:
        the query is a :class:`Print` (or its bytes), or audio (conditioned,
        its first 15 s printed in one window). Returns ``matched`` (the best
        candidate clears the threshold; ``min_score`` -1 is the calibrated
        one), ``candidates`` (best first: ``reference``, ``score``,
        ``offset_s``, ``speed``, ``confidence``), ``query_hashes`` and
        ``threshold``."""
        if isinstance(query, np.ndarray):
            return self._ix.match_pcm(query, rate, channels, top, min_score, speed_search)
        return self._ix.match_print(bytes(query), top, min_score, speed_search)

    @property
    def closed(self) -> bool:
        return self._ix.closed

    def close(self) -> None:
        self._ix.close()

    def __enter__(self) -> "Index":
        if self.closed:
            raise ValueError("the index is closed")
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


# ---------------------------------------------------------------------------
# Payload cipher and signature


def _as_bytes(value: Union[str, bytes], what: str) -> bytes:
    if isinstance(value, str):
        return value.encode("utf-8")
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    raise ValueError(f"{what} must be bytes or str, not {type(value).__name__}")


def _check_key(key: bytes) -> None:
    if key and len(key) < 8:
        warnings.warn(
            "the key is shorter than 8 bytes: the cipher runs no rounds and the data is not "
            "protected",
            stacklevel=3,
        )


def encrypt(data: Union[bytes, str], key: bytes) -> str:
    """The service's payload cipher: ICE, ECB with zero padding, as
    upper-case hex text (what ``sarnovi encrypt`` writes, without the line
    end). NOT general-purpose encryption. Warns, as the tool does, for a key
    under 8 bytes (no rounds) and for data with a zero byte (decryption stops
    there)."""
    data = _as_bytes(data, "data")
    key = _as_bytes(key, "key")
    _check_key(key)
    zero = data.find(b"\0")
    if zero >= 0:
        warnings.warn(
            f"data: the data holds a zero byte at offset {zero}; decryption gives the data "
            "only up to that byte",
            stacklevel=2,
        )
    return _core.encrypt(data, key)


def decrypt(text: Union[str, bytes], key: bytes) -> bytes:
    """Decrypts the hex text of :func:`encrypt` (trailing blanks and line
    ends ignored); the plaintext ends at its first zero byte. ValueError for
    text that is not upper-case hex in whole 16-digit blocks."""
    key = _as_bytes(key, "key")
    _check_key(key)
    return _core.decrypt(_as_bytes(text, "text"), key)


def sign(text: Union[str, bytes]) -> str:
    """Request signature: 32 upper-case hex digits of MD5(salt + text +
    salt), the salt being the build's setting, over the bytes the app signs
    for the text (Java's modified UTF-8: a zero character is C0 80, a
    character above U+FFFF its two surrogates), as ``sarnovi sign``. An
    empty text gives ""."""
    return _core.sign(_as_bytes(text, "text"))


# ---------------------------------------------------------------------------
# Files


def _name(path: PathLike) -> str:
    return os.fsdecode(path)


def read_print(path: PathLike) -> Print:
    """Reads and checks a print file (the tool's ``.print``). OSError when
    the file cannot be read, ValueError when it is not a print."""
    data = _core.read_file(path)
    return Print(data, name=_name(path))


def write_print(path: PathLike, p: Union[Print, bytes]) -> None:
    """Writes a print file: checked first, then written to a temporary file
    next to ``path`` and renamed over it, as the tool writes."""
    data = bytes(p)
    _core.check_print(data, _name(path))
    _core.write_file(path, data)


def read_hum(path: PathLike) -> np.ndarray:
    """Reads and checks a humming record file (the tool's ``.hum``): float32
    array ``(records, 130)``."""
    data = _core.read_file(path)
    _core.check_hum(data, _name(path))
    return _hum_array(data)


def write_hum(path: PathLike, records: Union[np.ndarray, bytes]) -> None:
    """Writes humming records (an array of 130 float32 values per record, or
    their bytes), checked first, atomically."""
    if isinstance(records, np.ndarray):
        if records.dtype != np.float32:
            raise ValueError(f"records must be float32, not {records.dtype}")
        data = np.ascontiguousarray(records, dtype="<f4").tobytes()
    else:
        data = bytes(records)
    _core.check_hum(data, _name(path))
    _core.write_file(path, data)


def show(source: Union[PathLike, bytes, Print], *, json: bool = False, kind: str = "auto") -> str:
    """The text (or JSON lines) of ``sarnovi show`` for a print or a humming
    record file, given by path, or as bytes or a :class:`Print`. ``kind``:
    ``"auto"`` (by extension, then by content), ``"print"`` or ``"hum"``."""
    if isinstance(source, Print):
        return source.show(json=json)
    if isinstance(source, (bytes, bytearray, memoryview)):
        return _core.show(bytes(source), "<bytes>", kind, json)
    return _core.show(_core.read_file(source), _name(source), kind, json)


def read_audio(path: PathLike) -> Tuple[np.ndarray, int]:
    """Reads an audio file as the tool reads it (WAV, FLAC, OGG and the
    other formats libsndfile knows): ``(pcm, rate)``, int16 samples, 1-D for
    mono and ``(frames, channels)`` otherwise. OSError when the file cannot
    be read or decoded."""
    pcm, rate, _ = _core.read_audio(path)
    return pcm, rate


def set_log(on: bool) -> None:
    """Switches the library's diagnostics on (to standard error, as
    ``D/sarnoviclientsession: ...`` lines, like the tool's ``--log``) or off.
    Process-wide. Keys, the salt and plaintexts never appear in them."""
    _core.set_log(bool(on))
