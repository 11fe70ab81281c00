#!/usr/bin/python3
"""Picture of a humming query's records over its best melody, aligned.

  sarnovi match INDEX QUERY.hum --records --json > match.json
  plot_alignment.py QUERY.hum MELODY.mid match.json OUT.png

Each record is drawn where `sarnovi match` placed it (offset, tempo) and moved
by its transposition back into the melody's key."""
import json
import struct
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import mido
import numpy as np


def main():
    hum, midi, match_json, out = sys.argv[1:5]
    data = open(hum, "rb").read()
    recs = []
    for r in range(len(data) // 520):
        v = np.array(struct.unpack("<130f", data[r * 520:(r + 1) * 520]))
        n = len(v)
        while n > 0 and v[n - 1] == 0:
            n -= 1
        recs.append(v[:n])
    q = json.load(open(match_json))[0]
    t, notes, open_ = 0.0, [], {}
    for msg in mido.MidiFile(midi):
        t += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            open_[msg.note] = t
        elif msg.type in ("note_on", "note_off") and msg.note in open_:
            notes.append((open_.pop(msg.note), t, msg.note))
    fig, ax = plt.subplots(figsize=(10, 4))
    for i, (a, b, k) in enumerate(notes):
        ax.plot([a, b], [np.log2(440) + (k - 69) / 12] * 2, color="0.6", lw=4,
                label="melody (MIDI notes)" if i == 0 else None)
    for rr, vals in zip(q["per_record"], recs):
        best = rr["results"][0]
        x = best["offset_s"] + np.arange(len(vals)) * 0.05 * best["tempo"]
        ax.plot(x, vals - best["transpose_semitones"] / 12, lw=1.2,
                label=f"record {rr['record']} ({best['melody']}, score {best['score']:.2f})")
    ax.set_xlabel("melody time (s)")
    ax.set_ylabel("log2 Hz (melody key)")
    ax.set_title(f"{q['query'].split('/')[-1]}: records over {q['results'][0]['title']}")
    ax.legend(fontsize=8, loc="upper right")
    lo = min(r["results"][0]["offset_s"] for r in q["per_record"]) - 2
    ax.set_xlim(lo, lo + 16)
    fig.tight_layout()
    fig.savefig(out, dpi=90)


if __name__ == "__main__":
    main()
