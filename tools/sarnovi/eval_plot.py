#!/usr/bin/env python3
"""Picture of a recognition report (the JSON of `sarnovi eval`): top-1 rate
by condition, one line per query length, and the false-positive rate."""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def length_key(s):
    try:
        return (0, float(s))
    except ValueError:
        return (1, s)


ORDER = ["clean", "white", "babble", "telephone", "reverb", "gain_dc"]


def condition_key(c):
    """clean, then noise from the highest SNR down, then the rest by name."""
    name = c.rstrip("0123456789")
    snr = c[len(name):]
    group = ORDER.index(name) if name in ORDER else len(ORDER)
    return (group, -(float(snr)) if snr else 0.0, c)


def main():
    if len(sys.argv) != 3:
        print("usage: eval_plot.py REPORT.json PICTURE", file=sys.stderr)
        return 1
    with open(sys.argv[1]) as f:
        rep = json.load(f)
    cells = rep.get("by_length_condition", [])
    conds = []
    for c in cells:
        if c.get("members") and c["condition"] not in conds:
            conds.append(c["condition"])
    conds.sort(key=condition_key)
    lengths = sorted({c["length"] for c in cells if c.get("members")}, key=length_key)
    fig, ax = plt.subplots(figsize=(max(7, 0.75 * len(conds) + 3), 4.5))
    for ln in lengths:
        ys = []
        for cond in conds:
            v = [c for c in cells if c["length"] == ln and c["condition"] == cond and c.get("members")]
            ys.append(100.0 * v[0]["top1"] if v else float("nan"))
        ax.plot(range(len(conds)), ys, marker="o", label=f"{ln} s" if ln else "all")
    ax.set_xticks(range(len(conds)))
    ax.set_xticklabels([c or "-" for c in conds], rotation=35, ha="right")
    ax.set_ylim(0, 101)
    ax.set_ylabel("top-1 (%)")
    allr = rep.get("all", {})
    fp = allr.get("false_positive_rate")
    title = f"{rep.get('kind', '')}: top-1 by condition and query length"
    if fp is not None:
        title += f"; false positives {100.0 * fp:.2f}% of {allr.get('nonmembers', 0)} non-members"
    ax.set_title(title, fontsize=10)
    ax.grid(True, alpha=0.3)
    ax.legend(title="query", fontsize=8)
    fig.tight_layout()
    fig.savefig(sys.argv[2], dpi=110)
    return 0


if __name__ == "__main__":
    sys.exit(main())
