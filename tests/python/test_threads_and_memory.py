"""Threads: the same results at once as one by one, and the GIL released
during the work. Memory: no growth over 10,000 calls."""

import multiprocessing
import pickle
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import sarnovi
from conftest import humming, music


@pytest.fixture(scope="module")
def inputs():
    return [
        (music(6.0, 44100, 11, channels=2), 44100),
        (music(15.0, 8000, 12), 8000),
        (music(3.0, 16000, 13), 16000),
        (humming(8000, seed=5), 8000),
    ]


def test_many_threads_give_the_single_threaded_prints(inputs):
    single = [bytes(sarnovi.landmark_print(pcm, rate=rate)) for pcm, rate in inputs]
    jobs = [i % len(inputs) for i in range(64)]
    with ThreadPoolExecutor(max_workers=16) as pool:
        got = list(pool.map(lambda i: bytes(sarnovi.landmark_print(*_args(inputs[i]))), jobs))
    assert got == [single[i] for i in jobs]


def _print_of(item):
    return sarnovi.landmark_print(*item)


def test_a_process_pool_gives_the_same_prints(inputs):
    single = [sarnovi.landmark_print(pcm, rate=rate) for pcm, rate in inputs]
    with multiprocessing.get_context("fork").Pool(4) as pool:
        got = pool.map(_print_of, inputs)
    assert got == single and all(isinstance(p, sarnovi.Print) for p in got)
    assert got[0].records.base is not None  # a view of the bytes again
    assert pickle.loads(pickle.dumps(single[1])).records.tolist() == single[1].records.tolist()


def _args(item):
    pcm, rate = item
    return (pcm, rate)


def test_sessions_on_many_threads_give_the_single_threaded_records(inputs):
    audio = sarnovi.resample(*inputs[3])

    def take(_):
        with sarnovi.Session("landmark_and_humming") as s:
            for i in range(0, audio.size, 2048):
                s.feed(audio[i:i + 2048])
            s.stop()
            return s.humming().tobytes(), bytes(s.landmark())

    want = take(None)
    assert len(want[0]) > 0
    with ThreadPoolExecutor(max_workers=8) as pool:
        assert list(pool.map(take, range(16))) == [want] * 16


def test_one_session_shared_by_threads_runs_one_call_at_a_time(inputs):
    audio = sarnovi.resample(*inputs[3])
    blocks = [audio[i:i + 2048] for i in range(0, audio.size, 2048)]
    with sarnovi.Session("landmark") as s:
        with ThreadPoolExecutor(max_workers=8) as pool:
            assert all(pool.map(s.feed, blocks))
        assert s.sample_count == audio.size
        assert sorted(s.samples.tolist()) == sorted(audio.tolist())


HEAVY = [
    ("landmark_print", lambda a: sarnovi.landmark_print(a, rate=8000)),
    ("resample", lambda a: sarnovi.resample(a, 44100)),
    ("pitch_contour", lambda a: sarnovi.pitch_contour(a, rate=8000)),
    ("spectrogram", lambda a: sarnovi.spectrogram(a, rate=8000)),
    ("hum", lambda a: sarnovi.hum(a, rate=8000)),
    ("session feed", lambda a: sarnovi.Session("humming").feed(a[:120000])),
    ("encrypt", lambda a: sarnovi.encrypt(a.tobytes().replace(b"\0", b"1") * 8, b"12345678")),
]


@pytest.mark.parametrize("name,call", HEAVY, ids=[h[0] for h in HEAVY])
def test_heavy_calls_release_the_gil(name, call, inputs):
    """With a switch interval far longer than the call, the main thread can
    only run while the worker is inside the call if the call released the GIL."""
    audio = inputs[1][0]
    inside = threading.Event()
    done = threading.Event()
    ran_inside = [0]

    def worker():
        # Until the main thread has been seen running inside a call (a short
        # call may end before the scheduler gets to it), at most 40 calls.
        for _ in range(40):
            inside.set()
            call(audio)
            inside.clear()
            if ran_inside[0]:
                break
        done.set()

    old = sys.getswitchinterval()
    sys.setswitchinterval(100.0)
    try:
        t = threading.Thread(target=worker)
        t.start()
        while not done.is_set():
            if inside.is_set():
                ran_inside[0] += 1
            time.sleep(0)  # lets the worker take the GIL between its calls
        t.join()
    finally:
        sys.setswitchinterval(old)
    assert ran_inside[0] > 0


def _rss_kb() -> int:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096 // 1024


def test_no_growth_over_ten_thousand_calls():
    pcm = music(0.6, 8000, 21)
    stereo = music(0.6, 16000, 22, channels=2)
    bad = pcm.astype(np.float32)
    key = b"12345678"

    def one(i):
        k = i % 8
        if k == 0:
            p = sarnovi.landmark_print(pcm, rate=8000)
            assert len(p) and p.time_ms[-1] >= 0
        elif k == 1:
            sarnovi.resample(stereo, 16000)
        elif k == 2:
            sarnovi.pitch_contour(pcm)
        elif k == 3:
            with sarnovi.Session("landmark_and_humming") as s:
                s.feed(pcm)
                s.stop()
                s.humming()
                s.landmark()
        elif k == 4:
            assert sarnovi.decrypt(sarnovi.encrypt(b"payload", key), key) == b"payload"
            sarnovi.sign("q=1")
        elif k == 5:
            try:  # the failure paths release what they took too
                sarnovi.landmark_print(bad)
            except ValueError:
                pass
            try:
                sarnovi.landmark_print(pcm[:100])
            except ValueError:
                pass
        elif k == 6:
            sarnovi.Print.from_bytes(bytes(sarnovi.landmark_print(pcm))).split(100)
        else:
            try:
                sarnovi.decrypt("XYZ", key)
            except ValueError:
                pass

    for i in range(1000):  # warm-up: allocator pools, numpy caches
        one(i)
    before = _rss_kb()
    for i in range(10000):
        one(i)
    grown = _rss_kb() - before
    print(f"RSS after warm-up {before} KB, growth over 10,000 calls {grown} KB")
    # A lost print buffer alone would be 1250 x 2 KB; a lost session 244 KB each.
    assert grown < 1024, f"RSS grew by {grown} KB over 10,000 calls"
