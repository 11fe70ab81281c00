#!/usr/bin/env python3
"""Checks rfft_fix against numpy.fft and against an unbounded-integer model.

Usage: rfft_oracle.py PATH_TO_rfft_fix_cli

1. numpy.fft.rfft (double precision) is the independent oracle: every output
   value lies within a few units plus the Q20 twiddle error of X[k] / 1024.
2. The stated integer operations are replayed with Python's unbounded
   integers (products summed exactly, shifted arithmetically by 20): rfft_fix
   must reproduce them bit for bit, also for full-scale frames whose
   intermediates leave the 32-bit range (the script checks that they do).
"""
import math
import subprocess
import sys

import numpy as np


def twiddles():
    pi = np.float32(math.pi)
    out = []
    length = 16
    while length <= 2048:
        e = np.float32(np.float32(2.0) * pi / np.float32(length))
        for j in range(1, length // 8):
            a = np.float32(np.float32(j) * e)
            a3 = np.float32(np.float32(3.0) * a)
            out.append([int(math.trunc(1048576.0 * v)) for v in
                        (math.cos(float(a)), math.sin(float(a)),
                         math.cos(float(a3)), math.sin(float(a3)))])
        length *= 2
    return out


TW = twiddles()


def model(values, n):
    """The transform's integer steps with unbounded integers; returns
    (result, largest intermediate magnitude)."""
    x = list(values)
    big = max([abs(v) for v in x] + [0])

    def note(v):
        nonlocal big
        big = max(big, abs(v))
        return v

    if n - 1 > 0:
        j = 0
        for i in range(n - 1):
            if i < j:
                x[i], x[j] = x[j], x[i]
            k = n // 2
            while k <= j:
                j -= k
                k //= 2
            j += k
        i0, step = 0, 4
        while True:
            for i in range(i0, n, step):
                t = x[i]
                x[i] = note(t + x[i + 1])
                x[i + 1] = note(t - x[i + 1])
            i0 = 2 * step - 2
            step *= 4
            if i0 >= n - 1:
                break
    tw = iter(TW)
    L = 4
    while L <= n:
        q, e = L // 4, L // 8

        def groups():
            s, step = 0, 2 * L
            while True:
                yield from range(s, n, step)
                s = 2 * step - L
                step *= 4
                if s >= n:
                    break

        for g in groups():
            a, b, c, d = g, g + q, g + 2 * q, g + 3 * q
            t = note(x[d] + x[c])
            x[d] = note(x[d] - x[c])
            x[c] = note(x[a] - t)
            x[a] = note(x[a] + t)
            if q != 1:
                a1, b1, c1, d1 = a + e, b + e, c + e, d + e
                C, D = x[c1], x[d1]
                t1 = note((note(C + D) * 741455) >> 20)
                x[d1] = note(x[b1] - t1)
                x[c1] = note(-t1 - x[b1])
                t2 = note((note(C - D) * 741455) >> 20)
                x[b1] = note(x[a1] - t2)
                x[a1] = note(x[a1] + t2)
        for j in range(1, e):
            cc1, ss1, cc3, ss3 = next(tw)
            for g in groups():
                i1 = g + j
                i2, i3, i4 = i1 + q, i1 + 2 * q, i1 + 3 * q
                i5 = g + q - j
                i6, i7, i8 = i5 + q, i5 + 2 * q, i5 + 3 * q
                t1 = note((x[i3] * cc1 + x[i7] * ss1) >> 20)
                t2 = note((x[i7] * cc1 - x[i3] * ss1) >> 20)
                t3 = note((x[i4] * cc3 + x[i8] * ss3) >> 20)
                t4 = note((x[i8] * cc3 - x[i4] * ss3) >> 20)
                t5, t6 = note(t1 + t3), note(t2 + t4)
                t3d, t4d = note(t1 - t3), note(t2 - t4)
                X1, X2, X5, X6 = x[i1], x[i2], x[i5], x[i6]
                x[i3] = note(t6 - X6)
                x[i8] = note(t6 + X6)
                x[i7] = note(-t3d - X2)
                x[i4] = note(X2 - t3d)
                x[i6] = note(X1 - t5)
                x[i1] = note(X1 + t5)
                x[i5] = note(X5 - t4d)
                x[i2] = note(X5 + t4d)
        L *= 2
    if n == 2048:
        assert next(tw, None) is None, "a 2048-point transform consumes all 502 entries"
    # Final values beyond 32 bits saturate.
    return [min(2**31 - 1, max(-2**31, ((v >> 9) + 1) >> 1)) for v in x], big


def hamming_frame(samples):
    """A frame as the spectrogram builds it: (w*1024) * sample in float32,
    truncated toward zero."""
    i = np.arange(2048, dtype=np.float64)
    w = (0.54 - 0.46 * np.cos(i * (2.0 * math.pi / 2047.0))).astype(np.float32)
    prod = (w * np.float32(1024.0)) * samples.astype(np.float32)
    return [int(v) for v in np.trunc(prod.astype(np.float64))]


def frames():
    rng = np.random.default_rng(20261230)
    t = np.arange(2048)
    out = []
    # Full-scale tones: the intermediates exceed 32 bits.
    for hz, amp in ((1000.0, 32767.0), (437.5, 32767.0), (3000.0, 30000.0)):
        s = np.trunc(amp * np.sin(2 * math.pi * hz * t / 8000.0))
        out.append(("tone %.1f Hz amplitude %g" % (hz, amp), hamming_frame(s), True))
    # Full-scale square-ish chord, clipped.
    s = np.clip(40000 * np.sin(2 * math.pi * 500 * t / 8000.0)
                + 20000 * np.sin(2 * math.pi * 1250 * t / 8000.0), -32768, 32767)
    out.append(("clipped chord", hamming_frame(np.trunc(s)), True))
    # Quiet random frame: every intermediate within 32 bits.
    out.append(("quiet noise", hamming_frame(rng.integers(-300, 301, 2048)), False))
    out.append(("full-scale noise", hamming_frame(rng.integers(-32768, 32768, 2048)), None))
    # Inputs over the whole 32-bit range (the split Q20 products); a constant
    # full-range frame saturates bin 0.
    out.append(("32-bit noise", [int(v) for v in rng.integers(-2**31, 2**31, 2048)], True))
    out.append(("32-bit noise n=1024", [int(v) for v in rng.integers(-2**31, 2**31, 1024)], True))
    out.append(("constant 2^31-1", [2**31 - 1] * 2048, True))
    # Other sizes (the pitch tracker uses 1024 points).
    for m in range(0, 11):
        n = 1 << m
        out.append(("random n=%d" % n, [int(v) for v in rng.integers(-2**25, 2**25, n)], None))
    return out


def main():
    cli = sys.argv[1]
    cases = frames()
    text = "".join("%d %d %s\n" % (len(v), len(v).bit_length() - 1, " ".join(map(str, v)))
                   for _, v, _ in cases)
    res = subprocess.run([cli], input=text, capture_output=True, text=True, check=True)
    lines = res.stdout.splitlines()
    assert len(lines) == len(cases), "one output line per frame"
    failures = 0
    for (name, v, overflows), line in zip(cases, lines):
        got = [int(s) for s in line.split()]
        n = len(v)
        want, big = model(v, n)
        if overflows is not None and (big >= 2**31) != overflows:
            print("FAIL %s: largest intermediate %d, expected overflow=%s" % (name, big, overflows))
            failures += 1
        if got != want:
            bad = [k for k in range(n) if got[k] != want[k]]
            print("FAIL %s: %d values differ from the integer model, first at %d: %d != %d"
                  % (name, len(bad), bad[0], got[bad[0]], want[bad[0]]))
            failures += 1
        spec = np.fft.rfft(np.array(v, dtype=np.float64)) / 1024.0
        if max(abs(w) for w in want) >= 2**31 - 1:
            print("ok %s: saturated, exact against the integer model" % name if got == want
                  else "FAIL %s" % name)
            continue
        ref = np.zeros(n)
        ref[: n // 2 + 1] = spec.real
        for k in range(1, (n + 1) // 2):
            ref[n - k] = spec.imag[k]
        if n == 1:
            ref[0] = spec.real[0]
        # Rounding of every stage (a unit per stage) and the Q20 truncation of
        # the twiddles: below 2^-20 relative per rotation, of the peak for a
        # tone and of the per-bin RMS (Parseval) for noise.
        rms = math.sqrt(sum(float(w) * float(w) for w in v)) / 1024.0
        tol = 2.0 + n.bit_length() + 2e-6 * float(np.max(np.abs(spec))) + 1e-5 * rms
        err = float(np.max(np.abs(np.array(got, dtype=np.float64) - ref)))
        status = "ok" if err <= tol else "FAIL"
        print("%s %s: n=%d max|err|=%.2f tol=%.2f peak=%.0f largest intermediate 2^%.1f"
              % (status, name, n, err, tol, float(np.max(np.abs(spec))),
                 math.log2(big) if big else 0))
        if err > tol:
            failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
