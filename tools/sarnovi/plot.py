#!/usr/bin/env python3
"""Draws what the queries of libSarnoviClient see, from the JSON of `sarnovi plot`.

Top: the landmark extractor's power spectrogram in dB with the print's
records marked by band. Bottom: the pitch tracker's contour with the phrase
starts of the humming session and the stretch of audio behind each record.
Both share one time axis in seconds.

Usage: plot.py DATA.json PICTURE.(png|svg|pdf)
"""
import json
import sys

try:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np
except ImportError as e:
    sys.stderr.write(
        "sarnovi_plot.py: %s; the plot needs matplotlib and numpy "
        "(Debian: apt-get install python3-matplotlib)\n" % e
    )
    sys.exit(3)

BAND_STYLE = [  # marker, colour, label
    ("o", "#00e5ff", "band 0 (0-996 Hz)"),
    ("s", "#76ff03", "band 1 (1000-1996 Hz)"),
    ("^", "#ffea00", "band 2 (2000-2996 Hz)"),
    ("D", "#ff4081", "band 3 (3000-3996 Hz)"),
]
BAR_FLOOR_HZ = 18.0
RECORD_COLOURS = ["#1b5e20", "#4a148c", "#0d47a1", "#bf360c", "#006064", "#3e2723"]
STATE_COLOUR = {
    "record": "#2e7d32",
    "rejected": "#c62828",
    "waiting": "#757575",
    "consumed": "#ef6c00",
}


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 1
    with open(argv[1], encoding="utf-8") as f:
        d = json.load(f)

    sg = d["spectrogram"]
    frames, bins = sg["frames"], sg["bins"]
    hop, frame_s, bin_hz = sg["hop_s"], sg["frame_s"], sg["bin_hz"]
    db = np.asarray(sg["db10"], dtype=np.float32).reshape(frames, bins).T / 10.0
    top = float(db.max())
    # Frame t covers t*hop .. t*hop + frame_s; it is drawn at its centre.
    centre = frame_s / 2.0
    t_end = max(d["shown_seconds"], (frames - 1) * hop + frame_s)

    fig, (ax1, ax2) = plt.subplots(
        2, 1, figsize=(14, 9), sharex=True, gridspec_kw={"height_ratios": [3, 2]}
    )
    n_rec = len(d["print"])
    fig.suptitle(
        "%s  -  %.2f s of audio (%.2f s shown)  -  print: %d records  -  humming: %d records"
        % (d["file"], d["seconds"], d["shown_seconds"], n_rec, d["records"]),
        fontsize=12,
    )

    im = ax1.imshow(
        db,
        origin="lower",
        aspect="auto",
        cmap="magma",
        vmin=top - 80.0,
        vmax=top,
        extent=[centre - hop / 2, centre + (frames - 0.5) * hop, 0, bins * bin_hz],
        interpolation="nearest",
    )
    # The colour bar sits outside the axes so that both panels keep one width
    # and the time axes line up.
    cb = fig.colorbar(im, cax=ax1.inset_axes([1.01, 0.0, 0.012, 1.0]))
    cb.set_label("power (dB, top 80 dB)")
    for edge in (1000, 2000, 3000):
        ax1.axhline(edge, color="white", lw=0.6, ls="--", alpha=0.6)
    counts = [0, 0, 0, 0]
    for band, (marker, colour, label) in enumerate(BAND_STYLE):
        pts = [r for r in d["print"] if r["band"] == band]
        counts[band] = len(pts)
        if not pts:
            continue
        ax1.scatter(
            [r["time"] * hop + centre for r in pts],
            [r["hz"] for r in pts],
            marker=marker,
            s=26,
            facecolors="none",
            edgecolors=colour,
            linewidths=1.3,
            label="%s: %d" % (label, len(pts)),
        )
    ax1.set_ylabel("frequency (Hz)")
    ax1.set_ylim(0, 4000)
    ax1.set_title(
        "landmark query: power spectrogram (2048-sample frames every 20 ms, drawn at their "
        "centres) and print records by band",
        fontsize=10,
    )
    if n_rec:
        # Below the panel, where the shared time axis leaves room, so that no
        # record is hidden.
        ax1.legend(loc="upper center", bbox_to_anchor=(0.5, -0.01), ncol=4, fontsize=8,
                   facecolor="#202020", labelcolor="white", framealpha=1.0, handletextpad=0.3)

    pitch = d["pitch"]
    hz = np.asarray(pitch["hz"], dtype=np.float64)
    t = np.arange(len(hz)) * pitch["step_s"] + pitch["frame_s"] / 2.0
    voiced = np.where(hz > 0, hz, np.nan)
    ax2.plot(t, voiced, ".", ms=2.5, color="#1565c0", label="pitch (voiced 10 ms frames)")
    ax2.set_yscale("log")
    # The tracker searches 65-650 Hz; the strip below 50 Hz holds the record bars.
    ax2.set_ylim(BAR_FLOOR_HZ, 900)
    ticks = [50, 100, 200, 400, 800]
    ax2.set_yticks(ticks)
    ax2.set_yticklabels([str(v) for v in ticks])
    ax2.set_ylabel("pitch (Hz)")
    ax2.set_xlabel("time (s)", labelpad=1)
    shown = set()
    for i, p in enumerate(d["phrases"]):
        colour = STATE_COLOUR.get(p["state"], "black")
        start = p["time_ms"] / 1000.0
        if p["state"] == "record" and p["end_ms"] > p["time_ms"]:
            k = p["record"]
            row = k % 4
            ax2.axvspan(start, p["end_ms"] / 1000.0, ymin=0.01 + 0.06 * row,
                        ymax=0.06 + 0.06 * row, color=RECORD_COLOURS[k % len(RECORD_COLOURS)],
                        alpha=0.85)
            ax2.text(start + 0.05, BAR_FLOOR_HZ * (900 / BAR_FLOOR_HZ) ** (0.017 + 0.06 * row),
                     "record %d: %.2f-%.2f s" % (k, start, p["end_ms"] / 1000.0), fontsize=8,
                     color="white", va="bottom")
        label = None if p["state"] in shown else "phrase start: %s" % p["state"]
        shown.add(p["state"])
        ax2.axvline(start, color=colour, lw=1.4, label=label)
        ax2.text(start + 0.04, 850, "P%d %.2f s" % (i, start), fontsize=8, color=colour,
                 va="top", rotation=90)
    ax2.set_title(
        "humming query: pitch contour, phrase starts of the session, and the audio behind each "
        "record (bar)",
        fontsize=10,
    )
    ax2.axhline(50, color="#9e9e9e", lw=0.6)
    ax2.legend(loc="upper center", bbox_to_anchor=(0.5, -0.13), ncol=5, fontsize=8,
               frameon=False)
    ax2.grid(True, which="major", axis="y", alpha=0.3)
    ax2.set_xlim(0, t_end)
    fig.subplots_adjust(left=0.06, right=0.93, top=0.91, bottom=0.11, hspace=0.26)
    fig.savefig(argv[2], dpi=110)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
