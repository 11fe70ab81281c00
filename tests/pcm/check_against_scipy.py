#!/usr/bin/env python3
"""Cross-checks the converter against scipy/numpy, which share no code with it.

1. The committed filter tables equal the Kaiser-sinc rule computed with
   scipy's Kaiser window and numpy's sinc (and agree with scipy.special.i0).
2. The filter's frequency response: unity-normalised passband, cutoff at 0.9
   of the input Nyquist frequency, stopband attenuation.
3. The rate-conversion stage equals a floating-point model of bandlimited
   interpolation built from the continuous Kaiser-sinc (no table), for down-,
   unit and up-conversion, to within the fixed-point rounding.

usage: check_against_scipy.py PCM_ORACLE_TOOL WORKDIR
"""
import os
import subprocess
import sys

import numpy as np
from scipy.signal import windows
from scipy import special

BETA = 9.0
FAILURES = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    if not cond:
        FAILURES.append(what)


def rule(n):
    """h(i) for one wing of n points: 32767 sinc(0.9 i / 256) w(i)."""
    i = np.arange(n)
    w = windows.kaiser(2 * n - 1, BETA, sym=True)[n - 1:]
    return 32767.0 * np.sinc(0.9 * i / 256.0) * w


def c_conversion(h):
    """(int)(h + 0.5): truncation toward zero, as C converts."""
    return np.trunc(h + 0.5).astype(np.int64)


def tables(tool):
    out = subprocess.run([tool, "tables"], check=True, capture_output=True, text=True).stdout
    t = {}
    for line in out.splitlines():
        name, *vals = line.split()
        t[name] = np.array([int(v) for v in vals], dtype=np.int64)
    return t


def check_tables(t):
    for name, n in (("small", 1536), ("large", 8192)):
        h = rule(n)
        # The same window from its definition with scipy's Bessel function.
        r = np.arange(n) / (n - 1)
        w_i0 = special.i0(BETA * np.sqrt(1.0 - r * r)) / special.i0(BETA)
        check(np.max(np.abs(w_i0 - windows.kaiser(2 * n - 1, BETA)[n - 1:])) < 1e-12,
              "%s: scipy Kaiser window equals I0(9 sqrt(1 - r^2)) / I0(9)" % name)
        check(len(t[name]) == n and np.array_equal(t[name], c_conversion(h)),
              "%s: every entry equals (int)(h + 0.5) of the rule" % name)
        floor_miss = np.nonzero(np.floor(h + 0.5).astype(np.int64) != t[name])[0]
        check(np.all(np.abs(np.floor(h + 0.5) - t[name]) <= 1),
              "%s: floor(h + 0.5) is within one unit (differs at %d entries)" %
              (name, len(floor_miss)))
        if name == "small":
            check(list(floor_miss[np.isin(floor_miss, [512, 1024, 1535])]) == [512, 1024, 1535],
                  "small: floor(h + 0.5) differs from the table at rows 512, 1024 and 1535")
    s = t["small"]
    d = np.append(s[1:] - s[:-1], -s[-1])
    check(np.array_equal(t["small_diff"], d), "small: difference table")


def check_response(t):
    # Symmetric filter at 256 points per input period.
    s = t["small"].astype(np.float64)
    full = np.concatenate([s[:0:-1], s]) / 32767.0 / 256.0
    nfft = 1 << 20
    resp = np.abs(np.fft.rfft(full, nfft))
    freq = np.arange(len(resp)) * 256.0 / nfft  # in units of the input rate
    dc = resp[0]
    # Unit-spaced samples of sinc(0.9 u) sum to 1 / 0.9.
    check(abs(dc - 1.0 / 0.9) < 1e-3, "DC gain of the wing pair 1 / 0.9 (%.5f)" % dc)
    db = 20 * np.log10(resp / dc)
    flat = np.max(np.abs(db[freq <= 0.2]))
    check(flat < 0.01, "passband up to 0.2 fs within 0.01 dB (%.4f dB)" % flat)
    half = freq[np.argmin(np.abs(resp / dc - 0.5))]
    check(abs(half - 0.45) < 0.005, "half amplitude at 0.9 of Nyquist (%.4f fs)" % half)
    stop = np.max(db[(freq >= 0.7) & (freq <= 8.0)])
    check(stop < -85.0, "stopband from 0.7 fs below -85 dB (%.1f dB)" % stop)
    # Times 13128 / 16384 (gain and shifts at unit volume): about 0.89.
    gain = (2.0 * np.sum(s[::256]) - s[0]) / 32767.0 * 13128.0 / 16384.0
    check(abs(gain - 0.89) < 0.005, "passband gain of the converter about 0.89 (%.4f)" % gain)


def model(x, factor):
    """Float bandlimited interpolation with the continuous Kaiser-sinc."""
    step = int((1.0 / factor) * 32768.0 + 0.5)
    d = int(min(factor * 256.0, 256.0) * 128.0 + 0.5) if factor < 1.0 else 32768
    gain = int(13128.0)
    if factor < 1.0:
        gain = int(gain * factor + 0.5)
    i0b = special.i0(BETA)

    def coef(u):  # u in input periods of the table (table index / 256)
        r = np.clip(u * 256.0 / 1535.0, 0.0, 1.0)
        return np.sinc(0.9 * u) * special.i0(BETA * np.sqrt(1.0 - r * r)) / i0b

    n_out = int(factor * len(x))
    k = np.arange(n_out, dtype=np.int64)
    pos = k * step  # 15 fraction bits, relative to the first input sample
    base = pos >> 15
    frac = (pos & 32767) / 32768.0
    taps = int(6.0 / min(factor, 1.0)) + 3
    y = np.zeros(n_out)
    xp = np.concatenate([np.zeros(taps + 2), x.astype(np.float64), np.zeros(taps + 2)])
    off = taps + 2
    scale = d / 32768.0  # table periods per input sample
    for j in range(taps):
        # Left wing: samples base - j at distance frac + j (index < 1536).
        u = (frac + j) * scale
        c = np.where(u * 256.0 < 1536.0, coef(u), 0.0)
        y += xp[base - j + off] * c
        # Right wing: base + 1 + j at distance 1 - frac + j; at phase 0 the
        # centre belongs to the left wing (index < 1535).
        u = (1.0 - frac + j) * scale
        c = np.where(u * 256.0 < 1535.0, coef(u), 0.0)
        y += xp[base + 1 + j + off] * c
    y = y * 32767.0 * gain / float(1 << 29)
    return np.clip(np.round(y), -32768, 32767)


def check_conversion(tool, work):
    rng = np.random.default_rng(2026)
    # 300000 Hz needs a margin of 272 samples (a history beyond 4352); at
    # 400 Hz the output chunk exceeds 16 bits and is kept modulo 2^16.
    for in_rate in (300000, 44100, 22050, 16000, 11025, 8000, 6000, 4000, 400):
        n = int(in_rate * 1.3) + 17
        x = np.round(rng.uniform(-9000, 9000, n)).astype("<i2")
        src = os.path.join(work, "scipy_in_%d.raw" % in_rate)
        dst = os.path.join(work, "scipy_out_%d.raw" % in_rate)
        x.tofile(src)
        subprocess.run([tool, "convert", str(in_rate), "8000", src, dst], check=True)
        y = np.fromfile(dst, dtype="<i2").astype(np.float64)
        m = model(x, 8000.0 / in_rate)
        check(len(y) == len(m), "%d Hz: %d output samples" % (in_rate, len(y)))
        err = y - m[:len(y)]
        # Each tap is rounded to 14 fraction bits and the wing sum is
        # truncated by 2 bits before the gain: at the full gain of factors
        # of 1 and above that is worth up to about 0.6 of an output unit.
        tol, rms_tol = (3, 0.9) if in_rate > 8000 else (5, 1.2)
        check(np.max(np.abs(err)) <= tol and np.sqrt(np.mean(err ** 2)) < rms_tol,
              "%d Hz -> 8000 Hz equals the float model: max error %d, rms %.3f" %
              (in_rate, np.max(np.abs(err)), np.sqrt(np.mean(err ** 2))))


def main():
    tool, work = sys.argv[1], sys.argv[2]
    t = tables(tool)
    check_tables(t)
    check_response(t)
    check_conversion(tool, work)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
