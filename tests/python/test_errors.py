"""Bad arguments raise ValueError, unusable files OSError; nothing crashes."""

import warnings

import numpy as np
import pytest

import sarnovi

GOOD = (np.sin(np.arange(16000) / 3.0) * 8000).astype(np.int16)

BAD_PCM = [
    ("float samples", GOOD.astype(np.float32), {}, "int16"),
    ("int32 samples", GOOD.astype(np.int32), {}, "int16"),
    ("big-endian samples", GOOD.astype(">i2"), {}, "native byte order"),
    ("a list", GOOD.tolist(), {}, "numpy array"),
    ("bytes", GOOD.tobytes(), {}, "numpy array"),
    ("strided view", GOOD[::2], {}, "C-contiguous"),
    ("Fortran-ordered stereo", np.asfortranarray(np.stack([GOOD, GOOD], axis=1)), {}, "C-contiguous"),
    ("3-D", GOOD.reshape(2, 8, -1), {}, "1-D"),
    ("unaligned view", np.frombuffer(b"\0" + GOOD.tobytes(), dtype=np.int16, offset=1,
                                     count=GOOD.size), {}, "aligned"),
    ("empty", GOOD[:0], {}, "empty"),
    ("empty stereo", np.zeros((0, 2), np.int16), {}, "empty"),
    ("negative rate", GOOD, {"rate": -8000}, "positive"),
    ("zero rate", GOOD, {"rate": 0}, "positive"),
    ("zero channels", GOOD, {"channels": 0}, "1 or more"),
    ("negative channels", GOOD, {"channels": -2}, "1 or more"),
    ("odd sample count for stereo", GOOD[:-1], {"channels": 2}, "whole number"),
    ("channels not the columns", np.stack([GOOD, GOOD], axis=1), {"channels": 1}, "columns"),
]

PCM_CALLS = [
    ("landmark_print", lambda pcm, **k: sarnovi.landmark_print(pcm, **k)),
    ("resample", lambda pcm, rate=8000, **k: sarnovi.resample(pcm, rate, **k)),
    ("pitch_contour", lambda pcm, **k: sarnovi.pitch_contour(pcm, **k)),
    ("spectrogram", lambda pcm, **k: sarnovi.spectrogram(pcm, **k)),
    ("hum", lambda pcm, **k: sarnovi.hum(pcm, **k)),
]


@pytest.mark.parametrize("call_name,call", PCM_CALLS, ids=[c[0] for c in PCM_CALLS])
@pytest.mark.parametrize("case,pcm,kwargs,words", BAD_PCM, ids=[c[0] for c in BAD_PCM])
def test_bad_pcm_raises_value_error(call_name, call, case, pcm, kwargs, words):
    with pytest.raises(ValueError, match=words):
        call(pcm, **kwargs)


@pytest.mark.parametrize(
    "kwargs,words",
    [
        ({"seconds": -1}, "seconds"),
        ({"config": (40, 15, 6, 6, 6, 6)}, "has 6 values"),
        ({"config": ()}, "values"),
        ({"config": "40,15,6,6,6,6,x"}, "'x' is not a 32-bit integer"),
        ({"config": "freqRange=20,loudness=3"}, "unknown setting 'loudness'"),
        ({"config": (40, 15, 6, 6, 6, 6, 2 ** 31)}, "not a 32-bit integer"),
        ({"config": (40.5, 15, 6, 6, 6, 6, 0)}, "config must be"),
        ({"config": (0, 15, 0, 0, 0, 0, 0)}, "made no print"),
        ({"config": (-1, 15, 6, 6, 6, 6, 0)}, "must not be negative"),
    ],
)
def test_bad_settings_raise_value_error(kwargs, words):
    with pytest.raises(ValueError, match=words):
        sarnovi.landmark_print(GOOD, rate=8000, **kwargs)


def test_unusable_audio_raises_value_error():
    with pytest.raises(ValueError, match="made no print"):
        sarnovi.landmark_print(np.zeros(16000, np.int16), rate=8000)
    with pytest.raises(ValueError, match="too short for a landmark query"):
        sarnovi.landmark_print(GOOD[:3999], rate=8000)
    with pytest.raises(ValueError, match="too short for the pitch tracker"):
        sarnovi.pitch_contour(GOOD[:799], rate=8000)
    # A rate ratio the converter cannot do: the chain refuses the audio.
    with pytest.raises(ValueError, match="conditioning chain refused the audio"):
        sarnovi.resample(GOOD, 1)


def test_more_than_two_channels_are_averaged_like_the_tool_but_a_session_takes_mono():
    three = np.stack([GOOD, GOOD // 2, GOOD // 3], axis=1)
    mixed = ((GOOD.astype(np.int32) + GOOD // 2 + GOOD // 3) // 1)
    mono = np.trunc(mixed / 3).astype(np.int16)  # average in 32 bits, toward zero
    assert np.array_equal(sarnovi.resample(three, 8000), sarnovi.resample(mono, 8000))
    with sarnovi.Session() as s:
        for pcm in (three, np.stack([GOOD, GOOD], axis=1)):
            with pytest.raises(ValueError, match="mono"):
                s.feed(pcm)
        with pytest.raises(ValueError, match="channels"):
            s.feed(GOOD.reshape(-1, 4))


def test_closed_session_raises_value_error():
    s = sarnovi.Session("landmark_and_humming")
    s.feed(GOOD)
    s.close()
    assert s.closed and repr(s) == "Session(closed)"
    for op in (lambda: s.feed(GOOD), s.stop, s.landmark, s.humming, lambda: s.type,
               lambda: s.samples, lambda: setattr(s, "config", None), lambda: s.__enter__()):
        with pytest.raises(ValueError, match="closed"):
            op()
    s.close()  # closing twice is fine
    with sarnovi.Session() as t:
        pass
    with pytest.raises(ValueError, match="closed"):
        t.feed(GOOD)


def test_session_types_and_refusals():
    with pytest.raises(ValueError, match="unknown session type"):
        sarnovi.Session("karaoke")
    with pytest.raises(ValueError, match="0, 1 or 2"):
        sarnovi.Session(3)
    with sarnovi.Session("humming") as s:
        s.feed(GOOD)
        with pytest.raises(ValueError, match="humming session"):
            s.landmark()
        assert s.humming().shape == (0, 130)
        s.type = "landmark"  # the same audio then gives a print
        assert len(s.landmark()) > 0
        assert s.type == "landmark"
        s.config = (-1, 15, 6, 6, 6, 6, 0)
        with pytest.raises(ValueError, match="must not be negative"):
            s.landmark()
        s.config = "40,15,6,6,6,6,0"
        assert s.config == sarnovi.default_config()
        with pytest.raises(ValueError, match="seconds must be 0"):
            s.landmark(seconds=-1)
    with sarnovi.Session() as s:
        with pytest.raises(ValueError, match="too short"):
            s.landmark()
        with pytest.raises(ValueError, match="empty"):
            s.feed(GOOD[:0])


def test_hum_arguments():
    with pytest.raises(ValueError, match="humming"):
        sarnovi.hum(GOOD, type="landmark")
    for block in (0, 3, -2, 240002):
        with pytest.raises(ValueError, match="block_bytes"):
            sarnovi.hum(GOOD, block_bytes=block)


def test_files_raise_os_error(tmp_path):
    missing = tmp_path / "missing.print"
    with pytest.raises(FileNotFoundError, match="missing.print: cannot open"):
        sarnovi.read_print(missing)
    with pytest.raises(FileNotFoundError):
        sarnovi.read_hum(missing)
    with pytest.raises(OSError, match="is a directory"):
        sarnovi.read_print(tmp_path)
    p = sarnovi.landmark_print(GOOD, rate=8000)
    with pytest.raises(OSError, match="cannot write"):
        sarnovi.write_print(tmp_path / "no" / "such" / "dir.print", p)
    with pytest.raises(OSError, match="is a directory"):
        sarnovi.write_print(tmp_path, p)
    with pytest.raises(FileNotFoundError, match="cannot open"):
        sarnovi.read_audio(tmp_path / "missing.wav")
    (tmp_path / "notes.txt").write_text("not audio\n")
    with pytest.raises(OSError, match="unsupported or damaged audio format") as e:
        sarnovi.read_audio(tmp_path / "notes.txt")
    assert type(e.value) is OSError
    with pytest.raises(ValueError, match="standard input"):
        sarnovi.read_print("-")
    with pytest.raises(ValueError, match="empty"):
        sarnovi.read_print("")


def test_bad_records_are_refused_before_writing(tmp_path):
    with pytest.raises(ValueError, match="not a multiple of 8"):
        sarnovi.write_print(tmp_path / "x.print", b"1234")
    with pytest.raises(ValueError, match="not a finite number"):
        sarnovi.write_hum(tmp_path / "x.hum", np.full((1, 130), np.nan, np.float32))
    with pytest.raises(ValueError, match="float32"):
        sarnovi.write_hum(tmp_path / "x.hum", np.zeros((1, 130)))
    assert list(tmp_path.iterdir()) == []
    with pytest.raises(ValueError, match="not a landmark print"):
        sarnovi.Print.from_bytes(b"\x00" * 8)
    with pytest.raises(ValueError, match="kind"):
        sarnovi.show(b"\x00" * 8, kind="text")
    with pytest.raises(ValueError, match="positive"):
        sarnovi.landmark_print(GOOD, rate=8000).split(0)


def test_cipher_arguments():
    with pytest.raises(ValueError, match="no data to encrypt"):
        sarnovi.encrypt(b"", b"12345678")
    with pytest.raises(ValueError, match="key is empty"):
        sarnovi.encrypt(b"abc", b"")
    with pytest.raises(ValueError, match="key is empty"):
        sarnovi.decrypt("0123456789ABCDEF", b"")
    with pytest.raises(ValueError, match="bytes or str"):
        sarnovi.encrypt(123, b"12345678")
    with pytest.warns(UserWarning, match="shorter than 8 bytes"):
        sarnovi.encrypt(b"abc", b"short")
    with pytest.warns(UserWarning, match="zero byte at offset 1"):
        assert sarnovi.decrypt(sarnovi.encrypt(b"a\0b", b"12345678"), b"12345678") == b"a"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        sarnovi.encrypt(b"abc", b"12345678")
    assert sarnovi.sign("") == "" and len(sarnovi.sign(b"\0")) == 32


@pytest.mark.skipif(sarnovi.HAS_MATCHER, reason="the matcher is built")
def test_index_without_the_matcher_says_so(tmp_path):
    with pytest.raises(RuntimeError, match="without the reference matcher"):
        sarnovi.Index(tmp_path / "x.db")


def test_version_is_the_projects(run):
    assert run("--version").stdout.decode().split()[-1] == sarnovi.__version__
