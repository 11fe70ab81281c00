"""Fixtures of the Python package tests: the sarnovi tool to compare with,
and WAV files made here with numpy and the standard library's wave module
(deterministic; nothing in them comes from the library)."""

import os
import subprocess
import wave
from pathlib import Path

import numpy as np
import pytest

REPO = Path(__file__).resolve().parents[2]


def _tool_path() -> Path:
    env = os.environ.get("SARNOVI_TOOL")
    if env:
        return Path(env)
    return REPO / "build" / "tools" / "sarnovi" / "sarnovi"


@pytest.fixture(scope="session")
def tool() -> Path:
    p = _tool_path()
    if not p.exists():
        pytest.fail(f"the sarnovi tool is not built ({p}); set SARNOVI_TOOL")
    return p


@pytest.fixture(scope="session")
def run(tool):
    """run(args..., input=None, ok=True) -> CompletedProcess (bytes)."""

    def _run(*args, input=None, ok=True, env=None):
        full_env = dict(os.environ)
        full_env.pop("SARNOVI_KEY", None)
        # Sanitizer builds preload the runtime for the interpreter; the tool has its own.
        full_env.pop("LD_PRELOAD", None)
        if env:
            full_env.update(env)
        r = subprocess.run(
            [str(tool), *(a if isinstance(a, bytes) else str(a) for a in args)], input=input, capture_output=True, env=full_env
        )
        if ok and r.returncode != 0:
            raise AssertionError(f"sarnovi {args} failed: {r.stderr.decode()}")
        return r

    return _run


def write_wav(path: Path, pcm: np.ndarray, rate: int) -> Path:
    pcm = np.asarray(pcm, dtype="<i2")
    channels = 1 if pcm.ndim == 1 else pcm.shape[1]
    with wave.open(str(path), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())
    return path


def read_wav(path: Path):
    """(samples as int16, 2-D when more than one channel; rate)."""
    with wave.open(str(path), "rb") as w:
        ch, rate = w.getnchannels(), w.getframerate()
        pcm = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return (pcm.reshape(-1, ch) if ch > 1 else pcm), rate


def music(seconds: float, rate: int, seed: int, channels: int = 1) -> np.ndarray:
    """Tones that come and go over noise: plenty of spectral peaks."""
    rng = np.random.default_rng(seed)
    n = int(seconds * rate)
    t = np.arange(n) / rate
    x = 0.05 * rng.standard_normal(n)
    for _ in range(24):
        f = rng.uniform(80, 3800)
        on = rng.uniform(0, seconds)
        env = np.exp(-np.maximum(t - on, 0) * rng.uniform(1, 6)) * (t >= on)
        x += rng.uniform(0.2, 1.0) * env * np.sin(2 * np.pi * f * t)
    x = x / np.abs(x).max() * 20000
    cols = [x]
    for c in range(1, channels):
        cols.append(np.roll(x, 37 * c) * (0.8 - 0.1 * c))
    y = np.stack(cols, axis=1) if channels > 1 else x
    return np.round(y).astype(np.int16)


def humming(rate: int, seed: int = 3) -> np.ndarray:
    """Four hummed phrases of harmonic notes with vibrato, pauses between."""
    rng = np.random.default_rng(seed)
    out = []
    melody = [[60, 62, 64, 65, 67, 65, 64], [67, 69, 71, 72, 71, 69], [64, 62, 60, 62, 64, 64, 64],
              [65, 67, 69, 67, 65]]
    for phrase in melody:
        for m in phrase:
            f = 440 * 2 ** ((m - 69) / 12)
            n = int(0.32 * rate)
            t = np.arange(n) / rate
            env = np.minimum(1, np.minimum(t / 0.02, (t[-1] - t) / 0.02))
            phase = 2 * np.pi * f * np.cumsum(1 + 0.004 * np.sin(2 * np.pi * 5 * t)) / rate
            out.append(env * sum(a * np.sin(k * phase) for k, a in [(1, 1), (2, .5), (3, .3), (4, .15)]))
        out.append(np.zeros(int(0.45 * rate)))
    x = np.concatenate(out)
    x = x / np.abs(x).max() * 12000 + rng.standard_normal(x.size) * 60
    return np.round(x).astype(np.int16)


def _loud_tail(pcm: np.ndarray) -> np.ndarray:
    x = pcm.astype(np.int32) // 2
    x[16 * 8000:16 * 8000 + 400] = 30000
    return x.astype(np.int16)


@pytest.fixture(scope="session")
def wavs(tmp_path_factory):
    """name -> (path, pcm as the file holds it, rate)."""
    d = tmp_path_factory.mktemp("audio")
    clips = {
        "stereo44k": (music(6.0, 44100, 1, channels=2), 44100),
        # Longer than the 15 s that a query reads, its loudest part after them.
        "mono8k_long": (_loud_tail(music(17.0, 8000, 2)), 8000),
        "three22k": (music(4.0, 22050, 3, channels=3), 22050),  # averaged by the tool
        "hum16k": (humming(16000), 16000),
    }
    out = {}
    for name, (pcm, rate) in clips.items():
        path = write_wav(d / f"{name}.wav", pcm, rate)
        out[name] = (path, pcm, rate)
    return out
