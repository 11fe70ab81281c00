"""The reference matcher's index and match calls against `sarnovi index` and
`sarnovi match` on the same files (SQLite indexes)."""

import json

import numpy as np
import pytest

import sarnovi
from conftest import music, write_wav

pytestmark = pytest.mark.skipif(not sarnovi.HAS_MATCHER, reason="built without the matcher")


@pytest.fixture(scope="module")
def songs(tmp_path_factory):
    d = tmp_path_factory.mktemp("songs")
    files = []
    for i in range(3):
        files.append(write_wav(d / f"song{i}.wav", music(40.0, 22050, 200 + i, channels=2), 22050))
    query_pcm = sarnovi.read_audio(files[1])[0][22050 * 12:22050 * 22]
    query = write_wav(d / "query.wav", query_pcm, 22050)
    return files, query


@pytest.fixture(scope="module")
def tool_index(songs, run, tmp_path_factory):
    files, _ = songs
    db = tmp_path_factory.mktemp("ix") / "tool.db"
    run("index", "add", db, *files, "-j", "1")
    return db


def _tool_json(run, *args):
    return json.loads(run(*args).stdout)


def test_add_file_indexes_as_the_tool_does(songs, tool_index, run, tmp_path):
    files, _ = songs
    db = tmp_path / "py.db"
    with sarnovi.Index(db, write=True, create=True) as ix:
        for f in files:
            r = ix.add_file(str(f))
            assert r["added"] and r["name"] == str(f)
        assert not ix.add_file(str(files[0]))["added"]  # the same content once
        mine = ix.list()
        assert ix.stats()["references"] == 3
    theirs = _tool_json(run, "index", "list", tool_index, "--json")
    assert [(r["name"], r["digest"], r["hashes"]) for r in mine] == [
        (r["reference"], r["digest"], r["hashes"]) for r in theirs]
    assert _tool_json(run, "index", "list", db, "--json") == theirs
    stats = {k: v for k, v in _tool_json(run, "index", "stats", db, "--json").items()}
    with sarnovi.Index(tool_index) as ix:
        s = ix.stats()
    assert (s["references"], s["hashes"], s["hop_s"], s["fanout"]) == (
        stats["references"], stats["hashes"], stats["hop_s"], stats["fanout"])


def _rounded(c):
    return {"reference": c["reference"], "score": c["score"],
            "offset_s": round(c["offset_s"] * 100.0) / 100.0,
            "speed": round(c["speed"] * 10000.0) / 10000.0,
            "confidence": round(c["confidence"] * 1000.0) / 1000.0}


@pytest.mark.parametrize("kind", ["audio", "print"])
def test_match_equals_tool_match(kind, songs, tool_index, run, tmp_path):
    files, query = songs
    pcm, rate = sarnovi.read_audio(query)
    if kind == "print":
        q = tmp_path / "q.print"
        sarnovi.landmark_print(pcm, rate=rate).save(q)
        with sarnovi.Index(tool_index) as ix:
            got = ix.match(sarnovi.read_print(q), top=3)
    else:
        q = query
        with sarnovi.Index(tool_index) as ix:
            got = ix.match(pcm, rate=rate, top=3)
    want = _tool_json(run, "match", tool_index, q, "--json", "--top", "3")
    assert got["matched"] == want["match"] and got["threshold"] == want["threshold"]
    assert got["query_hashes"] == want["query_hashes"]
    assert [_rounded(c) for c in got["candidates"]] == want["candidates"]
    assert got["candidates"][0]["reference"] == str(files[1])
    assert abs(got["candidates"][0]["offset_s"] - 12.0) < 0.05


def test_index_errors(songs, tool_index, tmp_path):
    files, _ = songs
    with pytest.raises(OSError, match="no such index"):
        sarnovi.Index(tmp_path / "missing.db")
    with pytest.raises(ValueError, match="create=True needs write=True"):
        sarnovi.Index(tmp_path / "x.db", create=True)
    pcm, rate = sarnovi.read_audio(files[0])
    with sarnovi.Index(tmp_path / "n.db", write=True, create=True) as ix:
        ix.add("a", pcm, rate=rate)
        with pytest.raises(ValueError):
            ix.add("a", pcm[: len(pcm) // 2], rate=rate)  # the name holds other content
        with pytest.raises(ValueError, match="int16"):
            ix.add("b", pcm.astype(np.float32), rate=rate)
        with pytest.raises(ValueError, match="top"):
            ix.match(pcm, rate=rate, top=0)
        with pytest.raises(ValueError, match="print"):
            ix.match(b"1234567", top=1)
        assert ix.remove("a") and not ix.remove("a")
    with pytest.raises(ValueError, match="closed"):
        ix.list()
    with sarnovi.Index(tool_index) as ro:
        with pytest.raises(ValueError, match="opened for reading"):
            ro.add("c", pcm, rate=rate)
        with pytest.raises(ValueError, match="opened for reading"):
            ro.remove(str(files[0]))
        assert len(ro.list()) == 3
