#!/usr/bin/env python3
"""Independent model of the whole landmark print, compared byte for byte.

Usage: print_oracle.py PATH_TO_landmark_print_cli

For each input the CLI writes the conditioned samples (the preprocessing
chain alone) and the print that gen_nice_matrix makes. This script builds the
print from the conditioned samples with its own model:
  - the first 15 s (120000 samples) are analysed;
  - Hamming window 0.54 - 0.46 cos(i 2pi/2047) in double, rounded to float;
    v = trunc(float(w * 1024) * float(sample)) in single precision;
  - the split-radix fixed-point transform with its own Q20 twiddles, run on
    numpy int64 for all frames at once, final ((x >> 9) + 1) >> 1;
  - P[0] = float(v0) * float(v0) in float32, P[j] = float32(v[j]^2 +
    v[2048-j]^2) rounded exactly from the integer (P[1024] doubled);
  - peaks from scipy's maximum_filter over the (2F+1) x (2T+1) rectangle
    (zero outside), keeping within a frame only points more than F bins
    above the previous one kept;
  - per band and 1-second section the quota strongest non-zero peaks, sorted
    by time then bin.
Inputs are noisy, so no two energies tie where the quota cuts (checked).
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
from scipy.ndimage import maximum_filter

N = 2048
M = 11


def twiddles():
    pi = np.float32(math.pi)
    out = []
    L = 16
    while L <= N:
        e = np.float32(np.float32(2.0) * pi / np.float32(L))
        for j in range(1, L // 8):
            a = np.float32(np.float32(j) * e)
            a3 = np.float32(np.float32(3) * a)
            out.append(tuple(int(math.trunc(float(2 ** 20) * f(float(ang))))
                             for f, ang in ((math.cos, a), (math.sin, a),
                                            (math.cos, a3), (math.sin, a3))))
        L *= 2
    return out


TW = twiddles()
assert len(TW) == 502 and TW[0] == (968757, 401272, 401272, 968757)


def group_starts(L, n):
    starts = []
    s, step = 0, 2 * L
    while True:
        starts.extend(range(s, n, step))
        s = 2 * step - L
        step *= 4
        if s >= n:
            return np.array(starts, dtype=np.int64)


def rfft_frames(x):
    """x: int64 array (n, frames), transformed in place row-wise."""
    n = x.shape[0]
    # bit reversal
    j = 0
    for i in range(n - 1):
        if i < j:
            x[[i, j]] = x[[j, i]]
        k = n // 2
        while k <= j:
            j -= k
            k //= 2
        j += k
    # length-two butterflies
    i0, step = 0, 4
    while True:
        idx = np.arange(i0, n, step)
        a = x[idx].copy()
        b = x[idx + 1].copy()
        x[idx] = a + b
        x[idx + 1] = a - b
        i0 = 2 * step - 2
        step *= 4
        if i0 >= n - 1:
            break
    tw = iter(TW)
    R = lambda p: p >> 20
    L = 4
    while L <= n:
        q, e = L // 4, L // 8
        g = group_starts(L, n)
        a, b, c, d = g, g + q, g + 2 * q, g + 3 * q
        t = x[d] + x[c]
        x[d] = x[d] - x[c]
        x[c] = x[a] - t
        x[a] = x[a] + t
        if q != 1:
            a1, b1, c1, d1 = a + e, b + e, c + e, d + e
            C, D = x[c1].copy(), x[d1].copy()
            t1 = R((C + D) * 741455)
            xb = x[b1].copy()
            x[d1] = xb - t1
            x[c1] = -t1 - xb
            t2 = R((C - D) * 741455)
            x[b1] = x[a1] - t2
            x[a1] = x[a1] + t2
        for jj in range(1, e):
            cc1, ss1, cc3, ss3 = next(tw)
            i1 = g + jj
            i2, i3, i4 = i1 + q, i1 + 2 * q, i1 + 3 * q
            i5 = g + q - jj
            i6, i7, i8 = i5 + q, i5 + 2 * q, i5 + 3 * q
            t1 = R(x[i3] * cc1 + x[i7] * ss1)
            t2 = R(x[i7] * cc1 - x[i3] * ss1)
            t3 = R(x[i4] * cc3 + x[i8] * ss3)
            t4 = R(x[i8] * cc3 - x[i4] * ss3)
            t5, t6 = t1 + t3, t2 + t4
            t3d, t4d = t1 - t3, t2 - t4
            X1, X2, X5, X6 = x[i1].copy(), x[i2].copy(), x[i5].copy(), x[i6].copy()
            x[i3] = t6 - X6
            x[i8] = t6 + X6
            x[i7] = -t3d - X2
            x[i4] = X2 - t3d
            x[i6] = X1 - t5
            x[i1] = X1 + t5
            x[i5] = X5 - t4d
            x[i2] = X5 + t4d
        L *= 2
    assert next(tw, None) is None
    x[:] = ((x >> 9) + 1) >> 1


def int_to_f32(v):
    """Nearest float32 (ties to even) of non-negative int64 values, exactly."""
    v = v.astype(np.int64)
    out = np.empty(v.shape, dtype=np.float32)
    bl = np.zeros(v.shape, dtype=np.int64)
    t = v.copy()
    while np.any(t > 0):
        bl += (t > 0)
        t >>= 1
    shift = np.maximum(bl - 24, 0)
    q = v >> shift
    r = v - (q << shift)
    half = np.where(shift > 0, np.left_shift(1, np.maximum(shift - 1, 0)), 0)
    up = (shift > 0) & ((r > half) | ((r == half) & (q & 1 == 1)))
    q = q + up
    out[...] = np.ldexp(q.astype(np.float64), shift.astype(np.int32)).astype(np.float32)
    return out


def spectrogram(s):
    s = s[:120000]
    frames = (len(s) - N) // 160 + 1
    i = np.arange(N, dtype=np.float64)
    w = (0.54 - 0.46 * np.cos(i * (2.0 * math.pi / 2047.0))).astype(np.float32)
    w1024 = (w * np.float32(1024.0)).astype(np.float32)
    x = np.empty((N, frames), dtype=np.int64)
    for f in range(frames):
        seg = s[160 * f:160 * f + N].astype(np.float32)
        x[:, f] = np.trunc((w1024 * seg).astype(np.float32)).astype(np.int64)
    rfft_frames(x)
    P = np.empty((1025, frames), dtype=np.float32)
    v0 = x[0].astype(np.float32)
    P[0] = (v0 * v0).astype(np.float32)
    re = x[1:1025]
    im = x[N - np.arange(1, 1025)]
    P[1:] = int_to_f32(re * re + im * im)
    return P


def print_of(s, F, T, quota):
    P = spectrogram(s)
    mx = maximum_filter(P, size=(2 * F + 1, 2 * T + 1), mode='constant', cval=0.0)
    cand = P == mx
    peaks = []
    for t in range(P.shape[1]):
        last = -10 ** 9
        for k in np.nonzero(cand[:, t])[0]:
            if k > last + F:
                peaks.append((int(k), t, P[k, t]))
                last = k
    cells = {}
    for k, t, e in peaks:
        if k > 1023:
            continue
        cells.setdefault((k // 256, t // 50), []).append((k, t, e))
    chosen = []
    for (band, sec), pts in cells.items():
        pts.sort(key=lambda p: -float(p[2]))
        qn = quota[band]
        if 0 < qn < len(pts):
            assert pts[qn - 1][2] != pts[qn][2], 'energy tie at a quota cut'
        chosen.extend(p for p in pts[:max(qn, 0)] if p[2] != 0.0)
    chosen.sort(key=lambda p: (p[1], p[0]))
    return b''.join(struct.pack('<HHf', k, t, e) for k, t, e in chosen)


def signal(seconds, seed, loud_tone=False, dc=0, late_burst=False):
    rng = np.random.default_rng(seed)
    n = int(seconds * 8000)
    t = np.arange(n) / 8000.0
    y = rng.normal(0, 600, n)
    for _ in range(8):
        f = rng.uniform(80, 3900)
        start = rng.uniform(0, seconds)
        env = np.clip(1.0 - np.abs(t - start) / rng.uniform(0.3, 2.0), 0, None)
        y += rng.uniform(500, 6000) * env * np.sin(2 * math.pi * f * t + rng.uniform(0, 6.3))
    if loud_tone:
        y += 12000 * np.sin(2 * math.pi * 440.0 * t)
    if late_burst:
        # The loudest part lies after the first 15 s: the conditioning, which
        # covers the whole buffer, sets the gain from it.
        late = t >= 15.2
        y[late] += 25000 * np.sin(2 * math.pi * 1234.5 * t[late])
    y += dc
    return np.clip(np.round(y), -32768, 32767).astype('<i2')


CASES = [
    # seconds, seed, loud, dc, F, T, quotas, late burst
    (0.5, 11, False, 0, 40, 15, (6, 6, 6, 6), False),
    (4.0, 1, False, 300, 40, 15, (6, 6, 6, 6), False),
    (3.0, 2, True, 0, 40, 15, (6, 6, 6, 6), False),
    (2.5, 3, False, -200, 10, 4, (3, 1, 0, 9), False),
    (1.5, 4, False, 0, 0, 0, (1000, 1000, 1000, 1000), False),
    (16.2, 5, False, 0, 40, 15, (6, 6, 6, 6), True),
]


def main():
    cli = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        pin, pcond, pprint = (os.path.join(tmp, n) for n in ('in', 'cond', 'print'))
        for secs, seed, loud, dc, F, T, q, late in CASES:
            signal(secs, seed, loud, dc, late).tofile(pin)
            subprocess.run([cli, pin, pcond, pprint, str(F), str(T)] + [str(v) for v in q],
                           check=True)
            cond = np.fromfile(pcond, dtype='<i2')
            got = open(pprint, 'rb').read()
            want = print_of(cond, F, T, q)
            name = f'{secs}s seed {seed} F={F} T={T} q={q}'
            if got != want:
                failures += 1
                print(f'FAIL {name}: {len(got) // 8} records, model {len(want) // 8}')
                for i in range(0, max(len(got), len(want)), 8):
                    a, b = got[i:i + 8], want[i:i + 8]
                    if a != b:
                        fa = struct.unpack('<HHf', a) if len(a) == 8 else None
                        fb = struct.unpack('<HHf', b) if len(b) == 8 else None
                        print(f'  first difference at record {i // 8}: {fa} vs model {fb}')
                        break
            else:
                print(f'ok {name}: {len(got) // 8} records')
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
