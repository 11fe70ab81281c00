#!/usr/bin/env python3
"""Cost of the Python layer of sarnovi.landmark_print on a 15-s print.

Compares the Python call (argument checks, numpy view, GIL release, bytes,
Print wrapper) with the same C++ work timed in a C++ loop (_overhead_probe),
alternating the two in one process so that both see the same machine load.
Also measures the fixed cost per call on the smallest print (0.5 s), where
the work is smallest and the layer's share largest.

    PYTHONPATH=build/python:build/bench/python python3 bench/python/overhead.py [--json OUT]
"""

import argparse
import json
import statistics
import sys
import time

import numpy as np

import sarnovi
import _overhead_probe as probe


def audio(seconds, rate, channels, seed):
    rng = np.random.default_rng(seed)
    n = int(seconds * rate)
    t = np.arange(n) / rate
    x = 0.05 * rng.standard_normal(n)
    for _ in range(30):
        f, on = rng.uniform(80, 3800), rng.uniform(0, seconds)
        x += rng.uniform(0.2, 1) * np.exp(-np.maximum(t - on, 0) * 3) * (t >= on) * np.sin(2 * np.pi * f * t)
    x = np.round(x / np.abs(x).max() * 20000)
    cols = [x] + [np.roll(x, 41 * c) * 0.7 for c in range(1, channels)]
    return np.ascontiguousarray(np.stack(cols, axis=1).astype(np.int16))


def py_loop(pcm, rate, n):
    t0 = time.perf_counter()
    for _ in range(n):
        p = sarnovi.landmark_print(pcm, rate=rate)
    return (time.perf_counter() - t0) / n, len(bytes(p))


def measure(label, pcm, rate, calls, rounds):
    channels = pcm.shape[1]
    py_times, cxx_times = [], []
    py_loop(pcm, rate, 2)
    probe.print_loop(pcm, rate, channels, 2)
    for i in range(rounds):
        # Alternate which side goes first, so that neither always finds the caches warm.
        if i % 2 == 0:
            t_py, n_py = py_loop(pcm, rate, calls)
            t_cxx, n_cxx = probe.print_loop(pcm, rate, channels, calls)
        else:
            t_cxx, n_cxx = probe.print_loop(pcm, rate, channels, calls)
            t_py, n_py = py_loop(pcm, rate, calls)
        assert n_py == n_cxx
        py_times.append(t_py)
        cxx_times.append(t_cxx)
    py_med, cxx_med = statistics.median(py_times), statistics.median(cxx_times)
    ratios = [p / c - 1 for p, c in zip(py_times, cxx_times)]
    diffs = [p - c for p, c in zip(py_times, cxx_times)]
    r = {
        "case": label,
        "python_ms": py_med * 1e3,
        "cxx_ms": cxx_med * 1e3,
        # Medians of the per-round differences: both sides of a round ran back to back.
        "overhead_us": statistics.median(diffs) * 1e6,
        "overhead_pct": statistics.median(ratios) * 100,
        "overhead_pct_per_round_min_max": [min(ratios) * 100, max(ratios) * 100],
        # Fastest round of each side: the least disturbed by other load.
        "overhead_us_of_minima": (min(py_times) - min(cxx_times)) * 1e6,
        "overhead_pct_of_minima": (min(py_times) / min(cxx_times) - 1) * 100,
        "rounds": rounds,
        "calls_per_round": calls,
    }
    print(f"{label:28s} python {r['python_ms']:8.3f} ms  C++ {r['cxx_ms']:8.3f} ms  "
          f"overhead {r['overhead_us']:8.1f} us = {r['overhead_pct']:+.2f} % "
          f"(rounds {r['overhead_pct_per_round_min_max'][0]:+.2f} .. "
          f"{r['overhead_pct_per_round_min_max'][1]:+.2f} %); fastest rounds: "
          f"{r['overhead_us_of_minima']:.1f} us = {r['overhead_pct_of_minima']:+.2f} %")
    return r


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--json")
    a = ap.parse_args()
    results = [
        measure("15 s, 8000 Hz mono", audio(15, 8000, 1, 1), 8000, 10, a.rounds),
        measure("15 s, 44100 Hz stereo", audio(15, 44100, 2, 2), 44100, 5, a.rounds),
        measure("0.5 s, 8000 Hz mono", audio(0.5, 8000, 1, 3), 8000, 200, a.rounds),
    ]
    if a.json:
        with open(a.json, "w") as f:
            json.dump({"python": sys.version.split()[0], "results": results}, f, indent=1)


if __name__ == "__main__":
    main()
