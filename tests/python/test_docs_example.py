"""The example of docs/python.md runs as written, on audio made here."""

import os
import re
import subprocess
import sys

import numpy as np

from conftest import REPO, humming, music, write_wav


def test_docs_example_runs(tool, tmp_path):
    text = (REPO / "docs" / "python.md").read_text()
    example = text.split("## Example", 1)[1]
    code = re.search(r"```python\n(.*?)```", example, re.S).group(1)
    (tmp_path / "example.py").write_text(code)
    left = np.concatenate([music(5.0, 44100, 7), humming(44100)])
    wav = write_wav(tmp_path / "sample.wav", np.stack([left, left // 2], axis=1), 44100)
    # The tool runs without the interpreter's preloaded sanitizer runtime (if any).
    wrapper = tmp_path / "sarnovi"
    wrapper.write_text(f'#!/bin/sh\nunset LD_PRELOAD\nexec "{tool}" "$@"\n')
    wrapper.chmod(0o755)
    env = dict(os.environ, SARNOVI_WAV=str(wav), SARNOVI_TOOL=str(wrapper), MPLBACKEND="Agg")
    r = subprocess.run([sys.executable, "example.py"], cwd=tmp_path, env=env,
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert "same bytes as" in r.stdout
    assert (tmp_path / "query.png").stat().st_size > 10000
