#!/usr/bin/env python3
"""Bit-exact model of the pitch tracker and of the contour and shaping steps.

Usage: humming_model.py PATH_TO_humming_model_cli

An independent model of the stated arithmetic, in Python doubles with every
single-precision step rounded explicitly (F), compared bit for bit with the
library through humming_model_cli:

- pitch_do at 8000 Hz / 10 ms: the band-pass filter (double, rounded outputs,
  history carried from the energy pass into the analysis pass and from one
  call to the next), frame powers, the energy gate, the integer
  autocorrelation with unbounded integers (split-radix steps with Q20 then Q15
  twiddles built here from their rule, floor shifts, the final rounding
  ((v >> 9) + 1) >> 1, the power sums (X[k]^2 + X[1024-k]^2) >> 9), the
  normalisation, peak picking, the path costs and tie rules, and the trace.
  Every pitch_frame_t field of every frame and the contour must match.
- SProcessQuery, SMedianFilter, isNoise, testDoubleHalfTune, RemoveTailSil
  and smoothSegmentTail on random phrase contours.

Where the rules leave a width open the model takes these readings: the
level mean of SProcessQuery is a float sum divided by the count, then
v + (7.0 - mean) in double; SmoothValue adds the float products w * v into
double sums; the log2 of getmean and of the shaping is the float product
log10 * 3.321928f. log10 is the double log10 rounded to float (the library's
31 table entries lie far outside the inputs used here).
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

import numpy as np


def F(x):
    return float(np.float32(x))


# --- pitch tracker ---------------------------------------------------------
B = [0.0038695188704878, 0.0, -0.0154780754819512, 0.0, 0.0232171132229268, 0.0, -0.0154780754819512, 0.0, 0.0038695188704878]
A = [1.0, -6.38822675610063, 17.9586630703708, -29.0732194401266, 29.6886133623031, -19.5981718197198, 8.16828717851793, -1.96479370274904, 0.208848296538795]
RATE = 8000.0; STEP = 10.0
hop = int(F(F(RATE * F(0.001)) * STEP)); flen = int(F(RATE * F(0.03)))
min_lag = int(F(RATE * F(1/650)) + 0.5); max_lag = int(F(RATE * F(1/65)) + 0.5)
assert (hop, flen, min_lag, max_lag) == (80, 240, 12, 123)

def table(scale, nmax):
    pi = F(math.pi); out = []; L = 16
    while L <= nmax:
        e = F(2 * pi / L)
        for j in range(1, L // 8):
            a = F(j * e); a3 = F(3 * a)
            out.append([math.trunc(scale * math.cos(a)), math.trunc(scale * math.sin(a)), math.trunc(scale * math.cos(a3)), math.trunc(scale * math.sin(a3))])
        L *= 2
    return out
T20 = table(2**20, 1024); T15 = table(2**15, 1024)

def srfft(x, tw, c2, sh):
    n = 1024; j = 0
    for i in range(n - 1):
        if i < j: x[i], x[j] = x[j], x[i]
        k = n // 2
        while k <= j: j -= k; k //= 2
        j += k
    i0, id_ = 0, 4
    while True:
        for i in range(i0, n, id_):
            t = x[i]; x[i] = t + x[i+1]; x[i+1] = t - x[i+1]
        i0 = 2 * id_ - 2; id_ *= 4
        if i0 >= n - 1: break
    ti = 0; L = 4
    while L <= n:
        q = L // 4; e = L // 8
        def groups():
            s, idd = 0, 2 * L
            while True:
                for g in range(s, n, idd): yield g
                s = 2 * idd - L; idd *= 4
                if s >= n: break
        for g in groups():
            a, b, c, d = g, g + q, g + 2*q, g + 3*q
            t = x[d] + x[c]; x[d] = x[d] - x[c]; x[c] = x[a] - t; x[a] = x[a] + t
            if q != 1:
                a1, b1, c1, d1 = a+e, b+e, c+e, d+e
                C, D = x[c1], x[d1]
                t1 = ((C + D) * c2) >> sh
                x[d1] = x[b1] - t1; x[c1] = -t1 - x[b1]
                t2 = ((C - D) * c2) >> sh
                x[b1] = x[a1] - t2; x[a1] = x[a1] + t2
        for jj in range(1, e):
            cc1, ss1, cc3, ss3 = tw[ti]; ti += 1
            for g in groups():
                i1 = g + jj; i2 = i1 + q; i3 = i2 + q; i4 = i3 + q
                i5 = g + q - jj; i6 = i5 + q; i7 = i6 + q; i8 = i7 + q
                t1 = (x[i3]*cc1 + x[i7]*ss1) >> sh; t2 = (x[i7]*cc1 - x[i3]*ss1) >> sh
                t3 = (x[i4]*cc3 + x[i8]*ss3) >> sh; t4 = (x[i8]*cc3 - x[i4]*ss3) >> sh
                t5 = t1 + t3; t6 = t2 + t4; t3d = t1 - t3; t4d = t2 - t4
                X1, X2, X5, X6 = x[i1], x[i2], x[i5], x[i6]
                x[i3] = t6 - X6; x[i8] = t6 + X6; x[i7] = -t3d - X2; x[i4] = X2 - t3d
                x[i6] = X1 - t5; x[i1] = X1 + t5; x[i5] = X5 - t4d; x[i2] = X5 + t4d
        L *= 2
    return x

def window_acf():
    w = [F(0.5 - 0.5 * math.cos(2 * math.pi * i / (flen - 1))) for i in range(flen)]
    R = []
    for k in range(flen):
        acc = 0.0
        for j in range(flen - k): acc = F(acc + F(w[j] * w[j + k]))
        R.append(acc)
    return [F(F(R[k] / R[0]) ** 0.25) for k in range(flen)]
WA = window_acf()

class Filt:
    def __init__(s): s.xh = [0.0]*8; s.yh = [0.0]*8
    def run(s, buf, a, n):
        for i in range(a, a + n):
            x = buf[i]; y = B[0] * x
            for k in range(1, 9): y += B[k] * s.xh[k-1]
            for k in range(1, 9): y -= A[k] * s.yh[k-1]
            buf[i] = F(y); s.xh = [x] + s.xh[:7]; s.yh = [y] + s.yh[:7]

def fsum_mean(xs):
    s = 0.0
    for v in xs: s = F(s + v)
    return F(s / len(xs))

def fpower(buf, a):
    xs = buf[a:a+flen]; m = fsum_mean(xs); acc = 0.0
    for v in xs: d = F(v - m); acc = F(acc + F(d * d))
    return F(acc / flen)

def candidates(buf, a, meanp):
    fr = dict(freq=[1.0], strength=[0.0])
    xs = buf[a:a+flen]; m = fsum_mean(xs); xs = [F(v - m) for v in xs]
    acc = 0.0
    for v in xs: acc = F(acc + F(v * v))
    fr['power'] = F(acc / flen)
    if fr['power'] < 0.05 * meanp: return fr
    x = [int(F(v * 1024.0)) for v in xs] + [0] * (1024 - flen)
    X = srfft(x, T20, 741455, 20)
    X = [((v >> 9) + 1) >> 1 for v in X]
    assert all(-2**31 <= v < 2**31 for v in X)
    P = [0] * 1024
    P[0] = (X[0] * X[0]) >> 9
    for k in range(1, 512): P[k] = (X[k]*X[k] + X[1024-k]*X[1024-k]) >> 9; P[1024-k] = P[k]
    P[512] = (X[512] * X[512]) >> 9
    Q = srfft(P, T15, 23170, 15)
    acf = [F(float(Q[l])) for l in range(max_lag)] + [0.0]
    a0 = acf[0]
    for l in range(min_lag, max_lag):
        acf[l] = F(F(acf[l] / a0) / WA[l]) if a0 != 0 else float('nan')
    fr['strength'][0] = F(abs(0.05 * acf[min_lag]))
    lag = min_lag
    while lag <= max_lag:
        done = False
        while not (acf[lag] >= 0.05) if acf[lag] == acf[lag] else False:
            acf[lag] = 0.0; lag += 1
            if lag > max_lag: done = True; break
        if done: break
        end = lag + 1
        while end <= max_lag and acf[end] > 0: end += 1
        if end - lag >= 3:
            mm = lag
            for i in range(lag + 1, end):
                if acf[i] > acf[mm]: mm = i
            if mm != lag and mm != end - 1:
                if len(fr['freq']) == 10: return fr
                y1, y2, y3 = acf[mm-1], acf[mm], acf[mm+1]
                d = F(F(y3 - y1) / F(F(F(y2 + y2) - y1) - y3))
                fr['strength'].append(F(y2 + 0.125 * F(y3 - y1) * d))
                fr['freq'].append(F(RATE / (mm + 0.5 * d)))
        lag = end + 1
    return fr

def pitch_do(filt, s):
    count = len(s)
    if count < 0.1 * RATE: return None
    fc = (count - flen) // hop + 1
    buf = [float(v) for v in s]
    filt.run(buf, 0, flen - hop)
    psum = 0.0
    for t in range(fc):
        filt.run(buf, flen - hop + t * hop, hop); psum = F(psum + fpower(buf, t * hop))
    meanp = F(psum / fc)
    frames = []
    for t in range(fc):
        filt.run(buf, flen - hop + t * hop, hop)
        fr = candidates(buf, t * hop, meanp); nc = len(fr['freq'])
        if t == 0: fr['back'] = [-1]*nc; fr['score'] = list(fr['strength'])
        else:
            pv = frames[-1]; fr['back'] = []; fr['score'] = []
            for k in range(nc):
                best = -100000.0; bj = 0
                for j in range(len(pv['freq'])):
                    if j > 0 and k > 0:
                        r = F(fr['freq'][k] / pv['freq'][j]); dev = abs(F(r - 1.0))
                        cost = F(0.35 * math.exp(3.0 * dev))
                    elif j > 0 or k > 0: cost = 1.5
                    else: cost = 0.0
                    sc = F(pv['score'][j] - cost)
                    if sc > best: best = sc; bj = j
                fr['back'].append(bj); fr['score'].append(F(best + fr['strength'][k]))
        frames.append(fr)
    last = frames[-1]; best = last['score'][0]
    if best < -100000.0: best = -100000.0
    k = 0
    for i in range(1, len(last['freq'])):
        if last['score'][i] > best: best = last['score'][i]; k = i
    contour = [0.0] * fc
    for t in range(fc - 1, -1, -1):
        contour[t] = frames[t]['freq'][k]; k = frames[t]['back'][k]
    return frames, contour


# --- contour conditioning and query shaping ------------------------------
K = F(3.321928)
def l10(x): return F(math.log10(x))
def log2s(x): return F(l10(x) * K)
G5 = [F(0.93), F(0.97), F(1.0), F(0.97), F(0.93)]
G3 = [F(0.7), F(0.9), F(0.7)]

def gauss(v, i, n):
    w = G5 if n == 5 else G3 if n == 3 else None
    if w is None: return 0.0
    s = 0.0; t = 0.0
    for k in range(n):
        if v[i+k] > 1.0:
            s = F(s + F(w[k] * v[i+k])); t = F(t + w[k])
    return F(s / t) if t > 0.001 else 0.0

def getmean3(v, i, n):
    s = 0.0; c = 0
    for k in range(n):
        if v[i+k] > 1.0: s = F(s + v[i+k]); c += 1
    return F(s / c) if c else 0.0

def smoothvalue(v, j):
    num = 0.0; den = 0.0
    for k in (1, 2, 3):
        idx = j - 4 + k
        if idx >= 0 and v[idx] > 2.0:
            w = F(k * F(0.05))
            num += F(w * v[idx]); den += w
    top = F(num + v[j] * 0.7); bot = F(den + 0.7)
    return F(top / bot)

def smoothtail(v, c):
    if c <= 9: return
    o = [log2s(x) if x > 2.0 else 0.0 for x in v[:c]]
    for p in range(10):
        changed = False; s = 0
        for i in range(c):
            pv = i > 0 and v[i-1] > 2.0
            if not (v[i] > 2.0) and pv and i - s >= 32:
                for j in range(i-4, i):
                    if j - 1 < 0: continue
                    if not (v[j-1] > 2.0): continue
                    if abs(F(o[j-1] - o[j])) < 0.095: continue
                    v[j] = smoothvalue(v, j); o[j] = log2s(v[j]); changed = True
                s = i
            if v[i] > 2.0 and not pv: s = i
        if not changed: break

def shape(v):
    v = list(v); n = len(v)
    if n >= 3:
        for i in range(1, n-1):
            if v[i-1] < 2.0 and v[i] > 2.0 and v[i+1] < 2.0: v[i] = 0.0
        m = 0; i = 0
        while i < n - 5:
            v[i//5] = gauss(v, i, 5); m += 1; i += 5
        c = m
    else:
        c = 0
    smoothtail(v, c)
    last = 0.0
    if c >= 3:
        for i in range(1, c-1):
            if v[i-1] < 2.0 and abs(F(v[i] - last)) > last * 0.3 and v[i+1] < 2.0: v[i] = 0.0
            if v[i] > 2.0: last = v[i]
    L = 0
    while L < c and v[L] < 2.0: L += 1
    for i in range(c): v[i] = log2s(v[i]) if v[i] > 2.0 else 0.0
    d = max(L, 1)
    if c - d <= 0: return 0, []
    v = v[d:c]; c -= d
    fill = 0.0
    for i in range(c):
        if v[i] > 2.0: fill = getmean3(v, i-3, 3) if i > 3 else v[i]
        elif fill > 0: v[i] = fill
    s = 0.0; k = 0
    for x in v:
        if x > 6.0: s = F(s + x); k += 1
    if k == 0: return 0, []
    mean = F(s / k)
    out = []
    for x in v:
        y = F(x + (7.0 - mean))
        if y > 8.0: y = F(y - 1.0)
        elif y < 6.0: y = F(y + 1.0)
        out.append(y)
    return c, out

def median(v):
    v = list(v); n = len(v)
    if n < 6: return n, v
    for i in range(n-5):
        v[i+2] = sorted(v[i:i+5])[2]
    return n, v

def noise(v):
    n = len(v); pairs = 0; s = 0.0
    if n >= 2:
        for k in range(1, n):
            if v[k] > 0.01 and v[k-1] > 0.01:
                r = l10(F(v[k] / v[k-1])); s += abs(r * 3.321928094887362); pairs += 1
    return -1 if (pairs == 0 or s / pairs > 0.043 or pairs < 150) else 0

def getmean(v, a, b):
    if a >= b: return 0.0
    s = 0.0; c = 0
    for x in v[a:b]:
        if x > 2.0: s = F(s + F(l10(x) * K)); c += 1
    return F(s / c) if c else 0.0

def tune(v):
    v = list(v); n = len(v); st = []; z = 0
    for k in range(n):
        if v[k] < 2.0: z += 1
        else:
            if z >= 3: st.append(k)
            z = 0
    if len(st) < 2: return n, v
    notes = [(s, e, e-s, getmean(v, s, e)) for s, e in zip(st, st[1:])]
    N = len(notes)
    if N >= 3:
        for i in range(1, N-1):
            s, e, ln, mn = notes[i]
            if not ln < 100: continue
            up = F(mn - notes[i+1][3]); dn = F(mn - notes[i-1][3])
            if not (abs(up) > 0.8 and abs(dn) > 0.8): continue
            for k in range(s, e):
                v[k] = F(v[k] * 0.5) if up > 0 else F(v[k] + v[k])
    return n, v

def tail(v):
    n = len(v); t = 0; k = n - 1
    while k > 0 and v[k] < 2.0: t += 1; k -= 1
    return n - t - 1, v[:n-t-1]

def gen_contour(rng):
    out = []
    total = rng.randint(3, 1200)
    base = rng.uniform(80, 450)
    while len(out) < total:
        r = rng.random()
        if r < 0.25:
            out += [rng.choice([0.0, 0.0, 0.0, 1.0, 1.5, 2.0, 0.01, 0.005])] * rng.randint(1, 25)
        elif r < 0.3:
            out += [F(rng.uniform(60, 600))]
        else:
            hz = base * (2 ** rng.choice([0, 0, 0, 1, -1, 0.1, -0.2, 0.5, 1.1, -1.05]))
            ln = rng.randint(1, 220)
            jit = rng.choice([0.001, 0.01, 0.05, 0.2])
            seg = [F(hz * (1 + rng.uniform(-jit, jit))) for _ in range(ln)]
            if rng.random() < 0.4 and ln > 6:
                for q in range(1, 5):
                    seg[-q] = F(seg[-q] * rng.choice([1.0, 1.1, 0.9, 1.3]))
            out += seg
    return out[:total]


def gen_notes(rng):
    """Notes separated by gaps of 3 or more, some short ones an octave off."""
    out = [0.0] * 4
    base = rng.uniform(100, 300)
    for _ in range(rng.randint(3, 8)):
        ln = rng.randint(20, 130)
        hz = base * 2 ** rng.choice([0, 0, 0.2, 1, -1])
        out += [F(hz * (1 + rng.uniform(-0.005, 0.005))) for _ in range(ln)]
        out += [0.0] * rng.randint(3, 6)
    return out


def hum(rng, n, amp):
    out = []
    ph = 0.0
    f0 = rng.uniform(90, 400)
    for i in range(n):
        if i % 1600 == 0 and rng.random() < 0.5:
            f0 = rng.uniform(90, 400)
        f = f0 * (1 + 0.01 * math.sin(2 * math.pi * 5 * i / 8000))
        ph += 2 * math.pi * f / 8000
        v = sum(math.sin(h * ph) / h for h in range(1, 6)) * amp
        if (i // 1200) % 4 == 3:
            v *= 0.02
        v += rng.gauss(0, amp * 0.01)
        out.append(max(-32768, min(32767, int(round(v)))))
    return out


def bits(x):
    return struct.pack('<f', x)


def check_pitch(cli, tmp, samples, split=0):
    inp, outp = os.path.join(tmp, 'p.in'), os.path.join(tmp, 'p.out')
    with open(inp, 'wb') as f:
        f.write(struct.pack('<%dh' % len(samples), *samples))
    subprocess.run([cli, 'pitch', inp, outp] + ([str(split)] if split else []), check=True,
                   stdout=subprocess.DEVNULL)
    with open(outp, 'rb') as f:
        b = f.read()
    off = 0
    filt = Filt()
    bad = 0
    voiced = 0
    for part in ([samples[:split], samples[split:]] if split else [samples]):
        r, fc = struct.unpack_from('<ii', b, off)
        off += 8
        got = []
        for _ in range(fc):
            got.append(struct.unpack_from('<fi10f10f10i10f', b, off))
            off += 168
        cont = list(struct.unpack_from('<%df' % fc, b, off))
        off += 4 * fc
        frames, ec = pitch_do(filt, part)
        if r != 0 or fc != len(frames):
            print('pitch_do result', r, 'frames', fc, 'model', len(frames))
            return 1, 0
        for t, (fr, g) in enumerate(zip(frames, got)):
            nc = len(fr['freq'])
            voiced += nc > 1
            ok = (bits(g[0]) == bits(fr['power']) and g[1] == nc and
                  all(bits(g[2 + i]) == bits(fr['freq'][i]) for i in range(nc)) and
                  all(bits(g[12 + i]) == bits(fr['strength'][i]) for i in range(nc)) and
                  all(g[22 + i] == fr['back'][i] for i in range(nc)) and
                  all(bits(g[32 + i]) == bits(fr['score'][i]) for i in range(nc)))
            if not ok:
                bad += 1
                if bad < 3:
                    print('frame', t, 'library', g[:2], g[2:2 + nc], g[12:12 + nc], 'model',
                          fr['power'], nc, fr['freq'], fr['strength'])
        if [bits(x) for x in cont] != [bits(x) for x in ec]:
            bad += 1
            print('contour differs')
    return bad, voiced


def check_contour(cli, tmp, mode, v):
    inp, outp = os.path.join(tmp, 'c.in'), os.path.join(tmp, 'c.out')
    with open(inp, 'wb') as f:
        f.write(struct.pack('<%df' % len(v), *v))
    subprocess.run([cli, mode, inp, outp], check=True, stdout=subprocess.DEVNULL)
    with open(outp, 'rb') as f:
        b = f.read()
    r, n = struct.unpack('<ii', b[:8])
    got = list(struct.unpack('<%df' % ((len(b) - 8) // 4), b[8:]))
    er = 0
    if mode == 'shape':
        en, ev = shape(v)
    elif mode == 'median':
        en, ev = median(v)
    elif mode == 'noise':
        er = noise(v)
        en, ev = len(v), list(v)
    elif mode == 'tune':
        en, ev = tune(v)
    elif mode == 'tail':
        en, ev = tail(v)
    else:
        ev = list(v)
        smoothtail(ev, len(ev))
        en = len(v)
    same = r == er and n == en and [bits(x) for x in got] == [bits(x) for x in ev]
    if not same:
        diff = [i for i in range(min(len(got), len(ev))) if bits(got[i]) != bits(ev[i])][:5]
        print(mode, 'length', len(v), 'result', r, er, 'count', n, en,
              'first differences', [(i, got[i], ev[i]) for i in diff])
    return not same, ev != list(v) or er != 0


def main():
    cli = sys.argv[1]
    rng = random.Random(20261230)
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        voiced = 0
        for amp in (8000, 20000, 30000):
            bad, vo = check_pitch(cli, tmp, hum(rng, rng.randint(800, 3000), amp))
            failures += bad
            voiced += vo
        bad, vo = check_pitch(cli, tmp, hum(rng, 2600, 12000), split=1300)
        failures += bad
        voiced += vo
        # Full-scale square wave: the largest values the transforms can meet.
        bad, _ = check_pitch(cli, tmp, [rng.choice([32767, -32768]) for _ in range(1000)])
        failures += bad
        if voiced < 30:
            print('too few voiced frames to be a test:', voiced)
            failures += 1

        changed = {}
        for it in range(60):
            v = gen_notes(rng) if it % 3 == 0 else gen_contour(rng)
            for mode in ('shape', 'median', 'noise', 'tune', 'tail', 'smooth'):
                bad, ch = check_contour(cli, tmp, mode, v)
                failures += bad
                changed[mode] = changed.get(mode, 0) + ch
        # Each step must have acted on some inputs for the comparison to mean much.
        for mode, ch in changed.items():
            if ch == 0:
                print('step', mode, 'never changed anything')
                failures += 1
    print('failures', failures)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
