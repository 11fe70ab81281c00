#!/usr/bin/env python3
"""Calibrates the matcher's "no match" threshold from the answers of
`sarnovi eval ... --answers FILE` (scored with --min-score 0 or any default):
for each score threshold, the false-positive rate on the queries whose song
is not indexed and the top-1 rate of the others, overall and by length and
condition; and the lowest threshold whose false-positive rate stays within
the target.

  scripts/matcher-calibrate.py ANSWERS.tsv [--target 0.01] [--cells 10:white10,10:telephone,5:white5]
"""
import argparse
import csv
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("answers")
    ap.add_argument("--target", type=float, default=0.01, help="largest false-positive rate")
    ap.add_argument("--cells", default="10:white10,10:telephone,5:white5,5:babble5")
    ap.add_argument("--max", type=int, default=16)
    a = ap.parse_args()
    rows = list(csv.DictReader(open(a.answers), delimiter="\t"))
    non = [r for r in rows if r["expected"] == "none"]
    mem = [r for r in rows if r["expected"] != "none"]
    if not non or not mem:
        sys.exit("need queries with and without their song in the index")
    cells = [c.split(":") for c in a.cells.split(",") if c]
    lengths = sorted({r["length"] for r in mem}, key=lambda s: float(s) if s else 0)

    def top1(rs, t):
        return 100.0 * sum(1 for r in rs if r["best"] == r["expected"] and float(r["score"]) >= t) / max(1, len(rs))

    head = ["min-score", "false+", "top-1"] + [f"{ln}s" for ln in lengths] + [f"{ln}s {c}" for ln, c in cells]
    print("\t".join(head))
    chosen = None
    for t in range(1, a.max + 1):
        fp = sum(1 for r in non if float(r["score"]) >= t) / len(non)
        if chosen is None and fp <= a.target:
            chosen = t
        cols = [str(t), f"{100 * fp:.2f}%", f"{top1(mem, t):.1f}%"]
        cols += [f"{top1([r for r in mem if r['length'] == ln], t):.1f}%" for ln in lengths]
        cols += [f"{top1([r for r in mem if r['length'] == ln and r['condition'] == c], t):.1f}%" for ln, c in cells]
        print("\t".join(cols))
    print(f"lowest threshold with false positives <= {100 * a.target:g}%: {chosen} "
          f"({len(non)} non-member queries, {len(mem)} member queries)")


if __name__ == "__main__":
    main()
