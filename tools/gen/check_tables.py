#!/usr/bin/env python3
"""Checks that every committed generated table is what its generator writes.

Each generator of tools/gen/ runs into a temporary file, which is formatted
with clang-format where its recipe says so and compared byte for byte with the
committed source. A difference means the table was edited by hand or the
generator changed without the table being regenerated.

Usage: tools/gen/check_tables.py <clang-format> [project root]
"""
import os
import subprocess
import sys
import tempfile

# (generator, output argument or None for standard output, committed file, clang-format)
TABLES = [
    ("gen_ice_sbox.py", None, "crypto/ice_sbox.cpp", False),
    ("gen_filter_tables.py", "file", "pcm/filter_tables.cpp", True),
    ("gen_twiddle.py", None, "fft/twiddle_q20.cpp", True),
    ("gen_twiddle.py --q15", None, "fft/twiddle_q15.cpp", True),
]


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    clang_format = sys.argv[1]
    root = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else
                           os.path.join(os.path.dirname(__file__), "..", ".."))
    here = os.path.join(root, "tools", "gen")
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for gen, mode, committed, formatted in TABLES:
            out = os.path.join(tmp, os.path.basename(committed))
            name, *args = gen.split()
            cmd = [sys.executable, os.path.join(here, name)] + args
            if mode == "file":
                subprocess.run(cmd + [out], check=True, cwd=root)
            else:
                with open(out, "w") as f:
                    subprocess.run(cmd, check=True, cwd=root, stdout=f)
            with open(out, "rb") as f:
                text = f.read()
            if formatted:
                text = subprocess.run([clang_format, "--assume-filename=" + committed],
                                      input=text, check=True, cwd=root,
                                      stdout=subprocess.PIPE).stdout
            with open(os.path.join(root, committed), "rb") as f:
                same = f.read() == text
            print("%-28s %s: %s" % (gen, committed, "same" if same else "DIFFERS"))
            failures += not same
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
