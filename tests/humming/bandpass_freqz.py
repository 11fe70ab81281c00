#!/usr/bin/env python3
"""Checks the tracker's band-pass coefficients with scipy.signal.

Usage: bandpass_freqz.py PATH_TO_humming_bandpass_cli

- The response (freqz, 8000 Hz) is -3 dB within 1 Hz of 50 Hz and 800 Hz,
  flat (within 0.01 dB of 0 dB) at its maximum, and at least 20 dB down at
  10 Hz and at 2000 Hz.
- The coefficients agree with a 4th-order Butterworth band-pass designed by
  scipy.signal.butter for 50..800 Hz at 8000 Hz to 1e-5 (the table's values
  are given to 15 digits; they differ from scipy's by at most 2.1e-6).
- The filter is stable (all poles inside the unit circle).
"""
import subprocess
import sys

import numpy as np
from scipy import signal


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    pairs = [tuple(float(v) for v in line.split()) for line in out.strip().splitlines()]
    b = np.array([p[0] for p in pairs])
    a = np.array([p[1] for p in pairs])
    assert len(b) == 9 and a[0] == 1.0

    w, h = signal.freqz(b, a, worN=1 << 18, fs=8000.0)
    db = 20.0 * np.log10(np.maximum(np.abs(h), 1e-300))
    ok = True

    def check(cond, what):
        nonlocal ok
        print(("ok   " if cond else "FAIL ") + what)
        ok = ok and cond

    check(abs(db.max()) < 0.01, "peak gain %.5f dB" % db.max())
    inside = np.where(db >= -3.0103)[0]
    lo, hi = w[inside[0]], w[inside[-1]]
    check(abs(lo - 50.0) < 1.0, "lower -3 dB point %.3f Hz" % lo)
    check(abs(hi - 800.0) < 1.0, "upper -3 dB point %.3f Hz" % hi)
    for f in (10.0, 2000.0):
        g = db[np.argmin(np.abs(w - f))]
        check(g < -20.0, "%.0f Hz: %.1f dB" % (f, g))

    bb, ab = signal.butter(4, [50.0, 800.0], btype="bandpass", fs=8000.0)
    check(np.max(np.abs(bb - b)) < 1e-5 and np.max(np.abs(ab - a)) < 1e-5,
          "close to scipy.signal.butter(4, [50, 800]): max diff b %.2e, a %.2e"
          % (np.max(np.abs(bb - b)), np.max(np.abs(ab - a))))
    check(np.max(np.abs(np.roots(a))) < 1.0, "poles inside the unit circle")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
