#!/usr/bin/python3
"""Writes the melodies of the humming evaluation set as Standard MIDI Files.

  make_melodies.py OUT_DIR [--seed N]

- tunes.abc (public-domain tunes written out by hand) -> abc2midi, each tune
  repeated until it lasts at least 24 s, so that a 15-s query fits anywhere;
- a variation of each of the first 40 tunes (a third of the notes moved by a
  scale step or two, some rhythms changed): near neighbours that a matcher
  must tell apart from the tune itself;
- 40 melodies made by a random walk over a scale with rhythm patterns (and
  --decoys N more of them, for a larger index).
Files are written with mido; names are stable for a seed (melodies.tsv lists
file, title and kind).
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

import mido

MIN_SECONDS = 24.0
TPB = 480


def abc_tunes(path):
    text = open(path, encoding="utf-8").read()
    blocks = re.split(r"\n(?=X:)", text)
    tunes = []
    for b in blocks:
        b = "\n".join(l for l in b.splitlines() if not l.startswith("%")).strip()
        if b.startswith("X:"):
            tunes.append(b)
    return tunes


def notes_of(mid):
    """(start_tick, end_tick, key) of every note, and the first tempo."""
    tempo = 500000
    out = []
    for track in mid.tracks:
        t = 0
        open_ = {}
        for msg in track:
            t += msg.time
            if msg.type == "set_tempo":
                tempo = msg.tempo
            elif msg.type == "note_on" and msg.velocity > 0:
                open_.setdefault(msg.note, []).append(t)
            elif msg.type in ("note_off", "note_on") and open_.get(msg.note):
                out.append((open_[msg.note].pop(0), t, msg.note))
    out.sort()
    return out, tempo


def write_midi(path, title, notes, tempo):
    """notes: (start_tick, end_tick, key) at TPB ticks per quarter note."""
    mid = mido.MidiFile(type=1, ticks_per_beat=TPB)
    meta = mido.MidiTrack()
    meta.append(mido.MetaMessage("track_name", name=title, time=0))
    meta.append(mido.MetaMessage("set_tempo", tempo=int(tempo), time=0))
    meta.append(mido.MetaMessage("end_of_track", time=0))
    mid.tracks.append(meta)
    tr = mido.MidiTrack()
    events = []
    for s, e, k in notes:
        events.append((s, 1, k))
        events.append((e, 0, k))
    events.sort()
    t = 0
    for tick, on, k in events:
        tr.append(mido.Message("note_on" if on else "note_off", note=k, velocity=90 if on else 0,
                               time=tick - t, channel=0))
        t = tick
    tr.append(mido.MetaMessage("end_of_track", time=0))
    mid.tracks.append(tr)
    mid.save(path)


def seconds(notes, tempo, tpb):
    return max(e for _, e, _ in notes) * tempo / 1e6 / tpb if notes else 0.0


def repeat(notes, times):
    span = max(e for _, e, _ in notes)
    # Round the span up to a whole quarter note so that repeats keep the beat.
    span = (span + TPB - 1) // TPB * TPB
    return [(s + r * span, e + r * span, k) for r in range(times) for s, e, k in notes]


def rescale(notes, tpb):
    return [(s * TPB // tpb, e * TPB // tpb, k) for s, e, k in notes]


MAJOR = [0, 2, 4, 5, 7, 9, 11]


def vary(notes, rng):
    """Moves about a third of the notes by one or two scale steps and lengthens
    or shortens some pairs of notes against each other."""
    out = [list(n) for n in notes]
    for n in out:
        if rng.random() < 0.33:
            n[2] += rng.choice([-4, -3, -2, -1, 1, 2, 3, 4])
    for i in range(0, len(out) - 1, 2):
        if rng.random() < 0.25:
            a, b = out[i], out[i + 1]
            da, db = a[1] - a[0], b[1] - b[0]
            if da == db and da >= 2 * TPB // 4:
                cut = da // 2
                a[1] = a[0] + da + cut
                b[0] = a[1]
                b[1] = b[0] + db - cut
    return [tuple(n) for n in out]


RHYTHMS = [  # in eighth notes, each pattern is one 4/4 bar
    [2, 2, 2, 2], [2, 2, 4], [4, 2, 2], [1, 1, 2, 2, 2], [3, 1, 2, 2], [2, 1, 1, 4],
    [4, 4], [2, 2, 2, 1, 1], [6, 2], [1, 1, 1, 1, 2, 2],
]


def random_melody(rng):
    tonic = rng.randint(55, 67)
    degree = 7 + rng.randint(0, 4)  # index into a 3-octave scale around the tonic
    scale = [tonic - 12 + 12 * (i // 7) + MAJOR[i % 7] for i in range(21)]
    bars = rng.randint(12, 20)
    eighth = TPB // 2
    t = 0
    notes = []
    for bar in range(bars):
        pattern = rng.choice(RHYTHMS)
        for j, d in enumerate(pattern):
            step = rng.choices([-2, -1, 0, 1, 2, -3, 3, -4, 4], [8, 20, 4, 20, 8, 3, 3, 2, 2])[0]
            if not 3 <= degree + step <= 17:
                step = -step  # turn back at the ends of the range instead of sticking there
            degree += step
            last = bar == bars - 1 and j == len(pattern) - 1
            if last:
                degree = 7
            notes.append((t, t + d * eighth - 10, scale[degree]))
            t += d * eighth
    tempo = int(60e6 / rng.randint(70, 140))
    return notes, tempo


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=17)
    ap.add_argument("--variations", type=int, default=40)
    ap.add_argument("--random", type=int, default=40)
    ap.add_argument("--decoys", type=int, default=0,
                    help="more random walks, listed as decoys (no queries are made of them)")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)
    here = os.path.dirname(os.path.abspath(__file__))
    listing = []
    tunes = []
    with tempfile.TemporaryDirectory() as tmp:
        for i, abc in enumerate(abc_tunes(os.path.join(here, "tunes.abc"))):
            title = re.search(r"^T:(.*)$", abc, re.M).group(1).strip()
            src = os.path.join(tmp, "t.abc")
            open(src, "w").write(abc + "\n")
            mid_path = os.path.join(tmp, "t.mid")
            r = subprocess.run(["abc2midi", src, "-o", mid_path, "-silent"], capture_output=True,
                               text=True)
            if r.returncode != 0 or not os.path.exists(mid_path):
                sys.exit(f"abc2midi failed on tune {i + 1} ({title}): {r.stdout}{r.stderr}")
            mid = mido.MidiFile(mid_path)
            notes, tempo = notes_of(mid)
            notes = rescale(notes, mid.ticks_per_beat)
            times = 1
            while seconds(repeat(notes, times), tempo, TPB) < MIN_SECONDS:
                times += 1
            notes = repeat(notes, times)
            name = f"tune{i + 1:03d}.mid"
            write_midi(os.path.join(args.out, name), title, notes, tempo)
            listing.append((name, title, "tune"))
            tunes.append((title, notes, tempo))
    for i in range(min(args.variations, len(tunes))):
        title, notes, tempo = tunes[i]
        name = f"vary{i + 1:03d}.mid"
        write_midi(os.path.join(args.out, name), "Variation on " + title, vary(notes, rng), tempo)
        listing.append((name, "Variation on " + title, "variation"))
    for i in range(args.random + args.decoys):
        notes, tempo = random_melody(rng)
        times = 1
        while seconds(repeat(notes, times), tempo, TPB) < MIN_SECONDS:
            times += 1
        name = f"walk{i + 1:03d}.mid"
        title = f"Random walk {i + 1}"
        write_midi(os.path.join(args.out, name), title, repeat(notes, times), tempo)
        listing.append((name, title, "random" if i < args.random else "decoy"))
    with open(os.path.join(args.out, "melodies.tsv"), "w") as f:
        f.write("file\ttitle\tkind\n")
        for row in listing:
            f.write("\t".join(row) + "\n")
    print(f"{len(listing)} melodies in {args.out}")


if __name__ == "__main__":
    main()
