#!/usr/bin/python3
"""Synthesises hummed and sung queries of the melodies made by make_melodies.py.

  synth_hums.py MELODY_DIR OUT_DIR [--per-melody N] [--seed N] [--jobs N]

For each query: an excerpt of 5 to 15 s (in query time) starting at a random
note; the tempo off by up to +-30 %, every note's duration off by up to
+-20 %, notes legato with occasional breath pauses, a random register (median
pitch 110 to 260 Hz, any transposition, not whole semitones), intonation
errors per note, a slowly drifting tuning, vibrato, glides between notes;
a voice-like source (harmonics with a spectral tilt, jitter) through
formant resonators (a hummed "m" or a sung "la"), with breath noise. The same
voice is then written in four conditions:
  clean   16 kHz, nothing added
  snr20   pink and babble-like noise at 20 dB SNR
  snr10   the same at 10 dB SNR
  phone   300-3400 Hz band, 8 kHz, mu-law, noise at 30 dB SNR
OUT_DIR/details.tsv lists each audio file, its melody, condition and what was
done (excerpt start in the melody, tempo, transposition); OUT_DIR/queries.tsv
is the query list of `sarnovi eval` over the records made of them.
The melodies' notes are read with mido, independently of the matcher's reader.
"""
import argparse
import csv
import math
import os
import random
import sys
from concurrent.futures import ProcessPoolExecutor

import mido
import numpy as np
from scipy import signal
from scipy.io import wavfile

SR = 16000
CONDITIONS = ["clean", "snr20", "snr10", "phone"]


def melody_notes(path):
    """(onset_s, duration_s, key) of every note; mido merges the tracks and
    applies the tempo map."""
    out = []
    t = 0.0
    open_ = {}
    for msg in mido.MidiFile(path):
        t += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            open_.setdefault(msg.note, []).append(t)
        elif msg.type in ("note_off", "note_on") and open_.get(msg.note):
            on = open_[msg.note].pop(0)
            out.append((on, t - on, msg.note))
    out.sort()
    return out


def excerpt(notes, rng):
    """Chooses the excerpt and its timing: list of (onset, dur, key) in query time."""
    tempo = rng.uniform(0.7, 1.3)        # melody time / query time
    want = rng.uniform(5.0, 14.2)
    starts = list(range(len(notes)))
    rng.shuffle(starts)
    for s in starts:
        ons, dur, keys = [], [], []
        t = 0.0
        for i in range(s, len(notes)):
            o, d, k = notes[i]
            ioi = (notes[i + 1][0] - o) if i + 1 < len(notes) else d
            f = rng.uniform(0.8, 1.2) / tempo
            ons.append(t)
            dur.append(min(d, ioi) * f)
            keys.append(k)
            t += ioi * f
            if t >= want:
                break
        if 5.0 <= t <= 14.2:
            return notes[s][0], tempo, list(zip(ons, dur, keys)), t
    return None


def pink(n, rng):
    w = rng.standard_normal(n)
    b = [0.049922035, -0.095993537, 0.050612699, -0.004408786]
    a = [1, -2.494956002, 2.017265875, -0.522189400]
    return signal.lfilter(b, a, w)


def babble(n, rng):
    """Several speech-like noises: formant-shaped noise, syllable-rate gated."""
    out = np.zeros(n)
    t = np.arange(n) / SR
    for _ in range(4):
        x = rng.standard_normal(n)
        f1 = rng.uniform(400, 900)
        bb, aa = signal.butter(2, [f1 / (SR / 2), min(0.95, 3 * f1 / (SR / 2))], "band")
        x = signal.lfilter(bb, aa, x)
        rate = rng.uniform(3, 6)
        gate = 0.5 + 0.5 * np.sin(2 * np.pi * rate * t + rng.uniform(0, 6.3))
        out += x * gate ** 2
    return out


def resonator(x, f, bw, sr):
    r = math.exp(-math.pi * bw / sr)
    th = 2 * math.pi * f / sr
    a = [1.0, -2 * r * math.cos(th), r * r]
    return signal.lfilter([1 - r], a, x)


def voice(parts, rng):
    """parts: (onset, dur, key) in query time. Returns 16-kHz float audio."""
    lead = rng.uniform(0.15, 0.45)
    end = parts[-1][0] + parts[-1][1] + 0.3
    n = int((lead + end) * SR)
    t = np.arange(n) / SR
    keys = np.array([k for _, _, k in parts], dtype=float)
    register = math.exp(rng.uniform(math.log(110), math.log(260)))
    shift = 12 * math.log2(register / 440.0) + 69 - float(np.median(keys))  # semitones
    style = rng.choice(["hum", "la"])

    # Legato: a note runs to the next onset unless a rest of more than 150 ms
    # follows; about every 3 to 5 s the singer breathes (a pause of 0.25-0.4 s).
    ends = []
    next_breath = rng.uniform(3, 5)
    for i, (o, d, k) in enumerate(parts):
        nxt = parts[i + 1][0] if i + 1 < len(parts) else o + d
        e = nxt if nxt - (o + d) < 0.15 else o + d
        if i + 1 < len(parts) and nxt > next_breath and nxt - o > 0.5:
            e = min(e, nxt - rng.uniform(0.25, 0.4))
            next_breath = nxt + rng.uniform(3, 5)
        ends.append(max(e, o + 0.08))

    cents = np.zeros(n)
    env = np.zeros(n)
    vib_rate = rng.uniform(4.5, 6.5)
    vib_depth = rng.uniform(15, 45)
    for (o, d, k), e in zip(parts, ends):
        a, b = int((lead + o) * SR), min(n, int((lead + e) * SR))
        if b <= a:
            continue
        c = 100 * (k + shift - 69) + rng.normal(0, 20)
        cents[a:b] = c
        tt = (np.arange(b - a)) / SR
        fade = np.clip((tt - 0.25) / 0.2, 0, 1)
        cents[a:b] += vib_depth * fade * np.sin(2 * np.pi * vib_rate * tt + rng.uniform(0, 6.3))
        att = np.clip(tt / rng.uniform(0.02, 0.04), 0, 1)
        rel = np.clip((b - a - np.arange(b - a)) / (0.03 * SR), 0, 1)
        level = 10 ** (rng.uniform(-3, 3) / 20)
        e_note = att * rel * level
        if style == "la" and o > 0:
            e_note *= 1 - 0.85 * np.exp(-((tt - 0.02) / 0.02) ** 2)  # the "l" at each onset
        env[a:b] = np.maximum(env[a:b], e_note)
    # Hold the pitch through pauses (so glides start from the last note).
    voiced = env > 0
    idx = np.where(voiced, np.arange(n), 0)
    np.maximum.accumulate(idx, out=idx)
    first = np.argmax(voiced)
    cents = np.where(np.arange(n) < first, cents[first], cents[idx])
    # Glides: a one-pole smoother of 25 ms, then drift and jitter.
    alpha = 1 - math.exp(-1 / (0.025 * SR))
    cents = signal.lfilter([alpha], [1, alpha - 1], cents, zi=[cents[0] * (1 - alpha)])[0]
    drift = rng.uniform(-4, 4) * t + 20 * np.sin(2 * np.pi * t / rng.uniform(4, 9) + rng.uniform(0, 6.3))
    jitter = signal.lfilter([0.02], [1, -0.98], rng.standard_normal(n)) * 15
    f0 = 440 * 2 ** ((cents + drift + jitter) / 1200)

    phase = 2 * np.pi * np.cumsum(f0) / SR
    src = np.zeros(n)
    kmax = int(3800 / f0.max())
    for k in range(1, kmax + 1):
        amp = k ** -1.1 * (1 + 0.05 * rng.standard_normal())
        src += amp * np.sin(k * phase) * (k * f0 < 3900)
    if style == "hum":
        formants = [(280, 70, 1.0), (1000, 150, 0.25), (2300, 200, 0.12)]
    else:
        formants = [(rng.uniform(650, 800), 90, 1.0), (1200, 120, 0.5), (2600, 170, 0.25)]
    out = np.zeros(n)
    for f, bw, g in formants:
        out += g * resonator(src, f, bw, SR)
    out /= np.sqrt(np.mean(out ** 2)) + 1e-12
    # Breath: aspiration while voicing, and a noisy intake in each pause.
    hb, ha = signal.butter(2, [800 / (SR / 2), 5000 / (SR / 2)], "band")
    asp = signal.lfilter(hb, ha, rng.standard_normal(n))
    asp /= np.sqrt(np.mean(asp ** 2))
    smooth_env = signal.lfilter([0.01], [1, -0.99], env)
    gap = (smooth_env < 0.05) & (t > lead) & (t < lead + parts[-1][0])
    breath = asp * (0.06 * smooth_env + 0.08 * gap)
    y = out * env + breath
    meta = {"shift": shift, "style": style}
    return y, env > 0.05, meta


def mix_noise(y, active, snr_db, rng):
    p_sig = np.mean(y[active] ** 2)
    nz = pink(len(y), rng)
    nz /= np.sqrt(np.mean(nz ** 2))
    bb = babble(len(y), rng)
    bb /= np.sqrt(np.mean(bb ** 2))
    noise = (nz + bb) / math.sqrt(2)
    return y + noise * math.sqrt(p_sig / 10 ** (snr_db / 10))


def write(path, x, sr):
    peak = np.max(np.abs(x)) + 1e-12
    x = x / peak * 0.7
    wavfile.write(path, sr, np.round(x * 32767).astype(np.int16))


def phone(y, active, rng):
    y = mix_noise(y, active, 30, rng)
    b, a = signal.butter(4, [300 / (SR / 2), 3400 / (SR / 2)], "band")
    y = signal.lfilter(b, a, y)
    y = signal.resample_poly(y, 1, 2)
    y = y / (np.max(np.abs(y)) + 1e-12) * 0.7
    mu = 255.0
    comp = np.sign(y) * np.log1p(mu * np.abs(y)) / math.log1p(mu)
    comp = np.round(comp * 127) / 127  # 8-bit mu-law
    return np.sign(comp) * ((1 + mu) ** np.abs(comp) - 1) / mu


def make_query(job):
    qid, melody_path, melody_file, seed, out = job
    rng = np.random.default_rng(seed)
    prng = random.Random(seed)
    notes = melody_notes(melody_path)
    ex = excerpt(notes, prng)
    if ex is None:
        return []
    start, tempo, parts, length = ex
    y, active, meta = voice(parts, rng)
    rows = []
    for cond in CONDITIONS:
        d = os.path.join(out, "queries", cond)
        path = os.path.join(d, f"{qid}.wav")
        if cond == "clean":
            write(path, y, SR)
        elif cond == "phone":
            write(path, phone(y, active, rng), SR // 2)
        else:
            write(path, mix_noise(y, active, 20 if cond == "snr20" else 10, rng), SR)
        rows.append([os.path.join("queries", cond, f"{qid}.wav"), melody_file, cond,
                     f"{start:.2f}", f"{tempo:.3f}", f"{meta['shift']:.2f}", f"{length:.2f}",
                     meta["style"]])
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("melodies")
    ap.add_argument("out")
    ap.add_argument("--per-melody", type=int, default=2)
    ap.add_argument("--seed", type=int, default=1700)
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS", "4")))
    ap.add_argument("--only", default="", help="comma-separated melody files (default: all)")
    args = ap.parse_args()
    with open(os.path.join(args.melodies, "melodies.tsv")) as f:
        files = [r["file"] for r in csv.DictReader(f, delimiter="\t") if r["kind"] != "decoy"]
    if args.only:
        keep = set(args.only.split(","))
        files = [f for f in files if f in keep]
    for cond in CONDITIONS:
        os.makedirs(os.path.join(args.out, "queries", cond), exist_ok=True)
    jobs = []
    for i, mf in enumerate(files):
        for q in range(args.per_melody):
            qid = f"{os.path.splitext(mf)[0]}_q{q + 1}"
            jobs.append((qid, os.path.join(args.melodies, mf), mf, args.seed * 1000 + i * 10 + q,
                         args.out))
    rows = []
    with ProcessPoolExecutor(max_workers=max(1, args.jobs)) as ex:
        for r in ex.map(make_query, jobs):
            rows.extend(r)
    with open(os.path.join(args.out, "details.tsv"), "w") as f:
        f.write("# audio\texpected\tcondition\tstart_s\ttempo\tshift_semitones\tlength_s\tstyle\n")
        for r in rows:
            f.write("\t".join(r) + "\n")
    # The query list of `sarnovi eval`: the humming records that `sarnovi hum`
    # makes of each audio file (hums/CONDITION/ID.hum), by length and condition.
    with open(os.path.join(args.out, "queries.tsv"), "w") as f:
        f.write("# records\texpected\tlength\tcondition\n")
        for r in rows:
            hum = r[0].replace("queries/", "hums/", 1)[:-4] + ".hum"
            length = float(r[6])
            cls = "5-8" if length < 8 else "8-11" if length < 11 else "11-15"
            f.write(f"{hum}\t{r[1]}\t{cls}\t{r[2]}\n")
    print(f"{len(rows)} queries ({len(rows) // len(CONDITIONS)} voices) in {args.out}")


if __name__ == "__main__":
    sys.exit(main())
