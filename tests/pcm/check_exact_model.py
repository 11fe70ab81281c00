#!/usr/bin/env python3
"""Bit-exact check of the conditioning chain and the converter.

An integer model written from the stated rules alone (it shares no code and no
table with the library): the filter table from the Kaiser-sinc rule with
scipy's I0, the converter's chunk loop (readData, span limit, position
rebasing, history shift, 16-bit chunk sizes), the wing filters with their
7-bit table addresses and coefficient interpolation, the tap rounding on bit
13, the gain and the clamp; the down-mix choice, the DC offset with its
3-second settling and peak scaling, the normalisation and the silence trim.
Every output sample of the library must equal the model's: the queries are
matched byte for byte, so any change of rounding or order shows up here.

Past the final input sample the model reads zeros.

usage: check_exact_model.py PCM_ORACLE_TOOL WORKDIR
"""
import math
import os
import subprocess
import sys

import numpy as np
from scipy import special

FAILURES = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    if not cond:
        FAILURES.append(what)


def small_table():
    i = np.arange(1536)
    w = special.i0(9.0 * np.sqrt(1.0 - (i / 1535.0) ** 2)) / special.i0(9.0)
    h = 32767.0 * np.sinc(0.9 * i / 256.0) * w
    t = [int(v) for v in np.trunc(h + 0.5)]
    d = [t[k + 1] - t[k] for k in range(1535)] + [-t[1535]]
    return t, d


T, D = small_table()
L = 1536


def u16(v):
    return int(v) & 0xFFFF


def tap(c, x):
    t = c * x
    if t & (1 << 13):
        t += 1 << 13
    return t >> 14  # Python's >> is arithmetic, like the library's


def wing_up(hist, xi, phase, step):
    i, a, end = phase >> 7, phase & 127, L
    if step == 1:
        end = L - 1
        if phase == 0:
            i += 256
    s = 0
    while i < end:
        s += tap(T[i] + ((D[i] * a) >> 7), hist[xi])
        i += 256
        xi += step
    return s


def wing_ud(hist, xi, phase, step, d):
    a, end = (phase * d) >> 15, L
    if step == 1:
        end = L - 1
        if phase == 0:
            a += d
    s = 0
    while (a >> 7) < end:
        k = a >> 7
        s += tap(T[k] + ((D[k] * (a & 127)) >> 7), hist[xi])
        a += d
        xi += step
    return s


def convert(x, in_rate, out_rate=8000):
    """ConvertSampleRate: one converter, one resample call, 1 channel."""
    factor = out_rate / in_rate
    count = len(x)
    out_count = int(factor * count)
    gain = u16(1.0 * 13128.0)
    obuf = int(factor * 4096)
    if factor < 1.0:
        gain = u16(gain * factor + 0.5)
    xoff = u16(max(1.0, 1.0 / factor) * 0.5 * (13 + 1) + 10.0)
    assert 2 * xoff <= 4096
    step = int((1.0 / factor) * 32768.0 + 0.5)
    d = u16(min(factor * 256.0, 256.0) * 128.0 + 0.5)
    hist = [0] * (4096 + max(256, xoff) + 64)
    span = u16(4096 - 2 * xoff)
    pos = xoff << 15
    wpos, last, first, total, consumed, read = xoff, 0, True, 0, 0, 0
    out = [0] * out_count
    while True:
        if last == 0:
            if first:
                read = 0
            before = read
            n = min(4096 - wpos, count - read)
            if n > 0:
                hist[wpos:wpos + n] = x[read:read + n]
            read += n
            if read >= count:
                for k in range(wpos + max(n, 0), len(hist)):
                    hist[k] = 0
                last = count - 1 + wpos - before
            first = False
            if last != 0 and last - xoff < span:
                span = u16(last - xoff)
                if span == 0:
                    break
        m = 2 * xoff * factor
        nout = u16(obuf - m) if float(out_count - total) > obuf - m else u16(out_count - total)
        p, start, chunk = pos, pos >> 15, []
        for _ in range(nout):
            xi, ph, rph = p >> 15, p & 32767, (-p) & 32767
            if factor >= 1.0:
                left, right = wing_up(hist, xi, ph, -1), wing_up(hist, xi + 1, rph, 1)
            else:
                left, right = wing_ud(hist, xi, ph, -1, d), wing_ud(hist, xi + 1, rph, 1, d)
            v = ((((left + right) >> 2) * gain) + 4096) >> 13
            chunk.append(max(-32768, min(32767, v)))
            p = (p + step) & 0xFFFFFFFF
        span = u16((p >> 15) - start) if nout else 0
        pos = (p - (span << 15)) & 0xFFFFFFFF
        if last != 0:
            last -= u16(xoff + span)
            if last == 0:
                last = 1
        total += nout
        if total > out_count:
            nout = out_count + nout - total
            total = out_count
        assert nout > 0 or total >= out_count
        out[total - nout:total] = chunk[:nout]
        keep = xoff + 4096 - span
        hist[0:keep] = hist[span:span + keep]
        consumed += span
        wpos = u16(4096 - span)
        if total >= out_count:
            break
    return out[:total]


def half_away(v):
    r = math.floor(v + 0.5) if v > 0 else math.ceil(v - 0.5)
    return int(max(-32768, min(32767, r)))


def dc_offset(x, rate):
    a = 1000.0 / (1000.0 * rate)
    avg = acc = mx = mn = 0.0
    c = 0
    for i, v in enumerate(x, 1):
        v = float(v)
        avg = avg + (v - avg) * a
        if i > 3 * rate:
            acc = acc + avg
            c += 1
        mx, mn = max(mx, v), min(mn, v)
    if c == 0:
        return list(x)
    mean = acc / c
    if not abs(mean) > 15.0:
        return list(x)
    s = 0.0
    if mx - mean > 32767.0:
        s = (32767.0 + mean) / mx
    elif mn - mean < -32768.0:
        s = (mean - 32768.0) / mn
    s = max(s, 0.0)
    return [half_away(v * s - mean) if s > 0 else half_away(v - mean) for v in x]


def normalise(x):
    peak = max([abs(int(v)) for v in x] + [0])
    if peak > 32766 or peak == 0:
        return list(x)
    g = 32767.0 / peak
    return [half_away(v * g) for v in x]


def down_mix(left, right):
    s_lr = s_ll = s_rr = 0.0
    for a, b in zip(left, right):
        s_lr += float(a * b)
        s_ll += float(a * a)
        s_rr += float(b * b)
    den = math.sqrt(s_ll * s_rr)
    corr = s_lr / den if den != 0 else float("nan")
    if corr < -0.98:
        return [int((a - b) / 2) for a, b in zip(left, right)]
    return [int((a + b) / 2) for a, b in zip(left, right)]


def trim_silence(x, rate, threshold=40.0):
    n = int(rate * 0.0055)
    inv = 1.0 / n
    count = len(x)

    def mean(q):
        return float(sum(abs(v) for v in x[q:q + n]) & 0xFFFFFFFF) * inv

    start, w = count, 0
    while w + n <= count:
        if mean(w) > threshold:
            start = w
            break
        w += n
    end = count
    if start < count:
        end, back = start, n
        while back <= count and count - back >= start:
            if mean(count - back) > threshold:
                end = min(count - back + n + 1, count)
                break
            back += n
    return x[start:end]


def chain(raw, rate, channels, little_endian, trim):
    frames = len(raw) // (2 * channels)
    v = np.frombuffer(raw[:2 * channels * frames], dtype="<i2" if little_endian else ">i2")
    v = [int(s) for s in v]
    x = down_mix(v[0::2], v[1::2]) if channels == 2 else v
    if trim:
        x = trim_silence(x, rate)
    x = dc_offset(x, rate)
    if rate != 8000:
        x = convert(x, rate)
    return normalise(x)


def signal(rng, n, rate, amp, offset, hz=440.0):
    t = np.arange(n)
    return amp * np.sin(2 * np.pi * hz * t / rate) + offset + rng.normal(0, 300, n)


def to_i16(v):
    return np.clip(np.round(v), -32768, 32767).astype(np.int64)


def check_converter(tool, work, rng):
    # Down (several chunks, a final partial one), unit and up-conversion, a
    # margin beyond 256 samples (300 kHz) and a chunk size kept modulo 2^16
    # (400 Hz). A stretch of full-scale square wave drives the clamp.
    for in_rate in (44100, 16000, 11025, 8000, 6000, 4000, 300000, 400):
        n = int(in_rate * 0.8) + 29
        x = rng.uniform(-9000, 9000, n)
        x[n // 3:n // 3 + n // 10] = np.where(np.arange(n // 10) % 16 < 8, 32767, -32768)
        x = to_i16(x)
        src = os.path.join(work, "exact_in_%d.raw" % in_rate)
        dst = os.path.join(work, "exact_out_%d.raw" % in_rate)
        x.astype("<i2").tofile(src)
        subprocess.run([tool, "convert", str(in_rate), "8000", src, dst], check=True)
        y = np.fromfile(dst, dtype="<i2").astype(np.int64)
        m = np.array(convert([int(v) for v in x], in_rate), dtype=np.int64)
        same = len(y) == len(m) and bool(np.all(y == m))
        where = "" if same or len(y) != len(m) else " (first difference at %d)" % int(
            np.nonzero(y != m)[0][0])
        check(same, "%d Hz -> 8000 Hz: %d samples equal the integer model (%d)%s" %
              (in_rate, len(y), len(m), where))


def check_chain(tool, work, rng):
    cases = []
    # Stereo 11025 Hz, little-endian, offset measured after 3 s: (L + R) / 2.
    n = int(11025 * 3.4)
    left = signal(rng, n, 11025, 9000, 400)
    right = 0.5 * left + rng.normal(0, 800, n)
    cases.append(("stereo L+R, DC, 11025 Hz", np.stack([left, right], 1), 11025, 2, 1, 0))
    # Stereo 16000 Hz, high byte first, opposite phase: (L - R) / 2, and a
    # negative offset.
    n = int(16000 * 3.3)
    left = signal(rng, n, 16000, 12000, -900, 300.0)
    cases.append(("stereo L-R, big-endian, 16000 Hz", np.stack([left, -left + 37], 1), 16000, 2,
                  0, 0))
    # Mono 8000 Hz near full scale with an offset: the peak scaling of the DC stage.
    n = 8000 * 4
    cases.append(("mono 8000 Hz, DC peak scaling", signal(rng, n, 8000, 33500, -1200, 250.0), 8000,
                  1, 1, 0))
    # preprocessing_db: silence at both ends, 22050 Hz, big-endian.
    n = 22050 * 2
    x = signal(rng, n, 22050, 6000, 0, 500.0)
    x[:3001] = rng.normal(0, 5, 3001)
    x[-2003:] = rng.normal(0, 5, 2003)
    cases.append(("silence trim, 22050 Hz", x, 22050, 1, 0, 1))
    for name, pcm, rate, channels, le, trim in cases:
        v = to_i16(pcm.reshape(-1))
        raw = v.astype("<i2" if le else ">i2").tobytes() + (b"\x7f" if channels == 2 else b"")
        src = os.path.join(work, "exact_chain_in.raw")
        dst = os.path.join(work, "exact_chain_out.raw")
        with open(src, "wb") as f:
            f.write(raw)
        out = subprocess.run([tool, "chain", str(rate), str(channels), str(le), str(trim), src, dst],
                             check=True, capture_output=True, text=True).stdout
        y = np.fromfile(dst, dtype="<i2").astype(np.int64)
        m = np.array(chain(raw, rate, channels, le, trim), dtype=np.int64)
        same = "status 0 " in out and len(y) == len(m) and bool(np.all(y == m))
        check(same, "%s: %d samples equal the model (%d)" % (name, len(y), len(m)))


def main():
    tool, work = sys.argv[1], sys.argv[2]
    rng = np.random.default_rng(1321)
    check_converter(tool, work, rng)
    check_chain(tool, work, rng)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
