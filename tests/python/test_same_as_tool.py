"""Every call of the package against the sarnovi tool on the same input:
the bytes (and texts) must be equal."""

import json
import os

import numpy as np
import pytest

import sarnovi
from conftest import read_wav, write_wav

ALL = ["stereo44k", "mono8k_long", "three22k", "hum16k"]


@pytest.mark.parametrize("name", ALL)
def test_landmark_print_equals_tool_print(name, wavs, run, tmp_path):
    path, pcm, rate = wavs[name]
    out = tmp_path / "t.print"
    run("print", path, "-o", out)
    p = sarnovi.landmark_print(pcm, rate=rate)
    assert bytes(p) == out.read_bytes()
    # The same print from 1-D interleaved samples with an explicit channel count.
    flat = np.ascontiguousarray(pcm).reshape(-1)
    channels = 1 if pcm.ndim == 1 else pcm.shape[1]
    assert sarnovi.landmark_print(flat, rate=rate, channels=channels) == p


@pytest.mark.parametrize(
    "args,kwargs",
    [
        (["--seconds", "3"], {"seconds": 3}),
        (["--config", "30,10,4,5,6,7,0"], {"config": (30, 10, 4, 5, 6, 7, 0)}),
        (["--config", "20,5,9,9,9,9,0"], {"config": "20,5,9,9,9,9,0"}),
        (["--config", "freqRange=20,bandQuota0=3"], {"config": "freqRange=20,bandQuota0=3"}),
    ],
)
def test_landmark_print_options_equal_tool(args, kwargs, wavs, run, tmp_path):
    path, pcm, rate = wavs["stereo44k"]
    out = tmp_path / "t.print"
    run("print", path, "-o", out, *args)
    assert bytes(sarnovi.landmark_print(pcm, rate=rate, **kwargs)) == out.read_bytes()


def test_print_records_and_helpers_decode_the_bytes(wavs):
    path, pcm, rate = wavs["stereo44k"]
    p = sarnovi.landmark_print(pcm, rate=rate)
    raw = bytes(p)
    # Decoded here by hand from the byte layout: u16 bin, u16 frame, f32 energy, little-endian.
    freq = np.array([int.from_bytes(raw[i:i + 2], "little") for i in range(0, len(raw), 8)])
    frame = np.array([int.from_bytes(raw[i + 2:i + 4], "little") for i in range(0, len(raw), 8)])
    energy = np.frombuffer(raw, dtype="<f4")[1::2]
    assert np.array_equal(p.freq, freq) and np.array_equal(p.frame, frame)
    assert np.array_equal(p.energy, energy)
    assert np.array_equal(p.time_ms, frame * 20)
    assert np.array_equal(p.freq_hz, freq * 3.90625)
    assert len(p) == len(raw) // 8 and p.records.dtype == sarnovi.PRINT_DTYPE
    assert not p.records.flags.owndata  # a view of the bytes, no copy


@pytest.mark.parametrize("name", ALL)
def test_resample_equals_tool_resample(name, wavs, run, tmp_path):
    path, pcm, rate = wavs[name]
    out = tmp_path / "r.wav"
    run("resample", path, "-o", out)
    want, want_rate = read_wav(out)
    got = sarnovi.resample(pcm, rate)
    assert want_rate == 8000 and got.dtype == np.int16
    assert got.tobytes() == want.tobytes()


@pytest.mark.parametrize("args,kwargs", [([], {}), (["--type", "0", "--block", "3000"],
                                                    {"type": "landmark_and_humming", "block_bytes": 3000})])
def test_hum_equals_tool_hum(args, kwargs, wavs, run, tmp_path):
    path, pcm, rate = wavs["hum16k"]
    out = tmp_path / "h.hum"
    r = run("hum", path, "-o", out, *args)
    h = sarnovi.hum(pcm, rate=rate, **kwargs)
    assert len(h.records) >= 2
    assert h.data == out.read_bytes() and h.records.tobytes() == h.data
    # The tool's phrase report, rebuilt from the phrases.
    parts = []
    for ph in h.phrases:
        s = f"{ph.time_ms} ms "
        s += (f"-> record {ph.record} ({ph.time_ms}-{ph.end_ms} ms)" if ph.state == "record"
              else ph.state)
        parts.append(s)
    n = len(h.records)
    line = (f"{path}: {len(h.phrases)} phrase starts: " + ", ".join(parts)
            + f"; {n} record" + ("" if n == 1 else "s"))
    assert line in r.stderr.decode()


def test_session_fed_as_the_tool_feeds_gives_its_queries(wavs, run, tmp_path):
    path, pcm, rate = wavs["hum16k"]
    hum_file, print_file = tmp_path / "h.hum", tmp_path / "p.print"
    run("hum", path, "-o", hum_file, "--type", "0")
    run("print", path, "-o", print_file)
    audio = sarnovi.resample(pcm, rate)
    with sarnovi.Session("landmark_and_humming") as s:
        # One call of the whole take runs the scheduler at the same 2048-sample
        # boundaries as the tool's 4096-byte blocks.
        assert s.feed(audio)
        s.stop()
        assert s.humming().tobytes() == hum_file.read_bytes()
        assert s.humming().shape == (0, 130)  # all handed out
        assert bytes(s.landmark()) == print_file.read_bytes()
    # Block by block, as an app records.
    with sarnovi.Session("humming") as s:
        for i in range(0, audio.size, 2048):
            assert s.feed(audio[i:i + 2048])
        s.stop()
        assert s.humming().tobytes() == hum_file.read_bytes()
        assert s.sample_count == audio.size
        assert np.array_equal(s.samples, audio)


def test_session_landmark_seconds_prints_the_last_seconds_of_the_take(wavs, run, tmp_path):
    path, pcm, rate = wavs["stereo44k"]
    take = sarnovi.resample(pcm, rate)
    with sarnovi.Session() as s:
        assert s.type == "landmark"
        s.feed(take)
        got = bytes(s.landmark(seconds=4))
    # The session cuts its take; the tool prints a file that holds that cut.
    cut = write_wav(tmp_path / "cut.wav", take[-4 * 8000:], 8000)
    out = tmp_path / "p.print"
    run("print", cut, "-o", out)
    assert got == out.read_bytes()


def test_session_refuses_beyond_fifteen_seconds(wavs):
    _, pcm, rate = wavs["mono8k_long"]
    audio = sarnovi.resample(pcm, rate)
    with sarnovi.Session("landmark") as s:
        assert s.feed(audio[:120000])
        assert not s.feed(audio[120000:120001])
        assert s.sample_count == 120000


@pytest.fixture(scope="module")
def plot_data(wavs, run, tmp_path_factory):
    path, pcm, rate = wavs["hum16k"]
    d = tmp_path_factory.mktemp("plot")
    run("plot", path, "-o", d / "p.png", "--data", d / "p.json")
    return json.loads((d / "p.json").read_text()), pcm, rate


def test_pitch_contour_equals_the_tools_plot_data(plot_data):
    data, pcm, rate = plot_data
    c = sarnovi.pitch_contour(pcm, rate=rate)
    assert c.dtype == np.float32
    # The tool writes round(v * 100) / 100: the product in float, half away from zero.
    scaled = (c * np.float32(100)).astype(np.float64)
    rounded = np.trunc(scaled + np.copysign(0.5, scaled)) / 100.0
    assert rounded.tolist() == data["pitch"]["hz"]
    assert np.all((c == 0) | ((c > 60) & (c < 700)))


def test_spectrogram_equals_the_tools_plot_data(plot_data):
    data, pcm, rate = plot_data
    sg = sarnovi.spectrogram(pcm, rate=rate)
    assert sg.shape == (data["spectrogram"]["frames"], 1024)
    # lround(max(db, -1000) * 10) in float, as the tool stores tenths of a dB.
    v = (np.maximum(sg, np.float32(-1000)) * np.float32(10)).astype(np.float64)
    db10 = np.trunc(v + np.copysign(0.5, v)).astype(np.int64)
    assert db10.reshape(-1).tolist() == data["spectrogram"]["db10"]
    p = sarnovi.landmark_print(pcm, rate=rate)
    assert [r["freq"] for r in data["print"]] == p.freq.tolist()
    # Every record is a peak of this spectrogram: its value is the largest in its bin's +-1 neighbourhood.
    for f, t in zip(p.freq, p.frame):
        assert sg[t, f] >= sg[t, max(f - 1, 0)] and sg[t, f] >= sg[t, min(f + 1, 1023)]


def test_hum_phrases_equal_the_tools_plot_data(plot_data):
    data, pcm, rate = plot_data
    h = sarnovi.hum(pcm, rate=rate)
    assert [(p["time_ms"], p["state"], p["record"], p["end_ms"]) for p in data["phrases"]] == [
        tuple(p) for p in h.phrases]


@pytest.fixture(scope="module")
def query_files(wavs, run, tmp_path_factory):
    d = tmp_path_factory.mktemp("q")
    run("print", wavs["stereo44k"][0], "-o", d / "s.print")
    run("hum", wavs["hum16k"][0], "-o", d / "h.hum")
    return d / "s.print", d / "h.hum"


@pytest.mark.parametrize("json_lines", [False, True])
def test_show_equals_tool_show(json_lines, query_files, run):
    for f in query_files:
        args = ["show", f] + (["--json"] if json_lines else [])
        want = run(*args).stdout.decode()
        assert sarnovi.show(f, json=json_lines) == want
        assert sarnovi.show(str(f), json=json_lines) == want


def test_read_and_write_the_tools_files(query_files, tmp_path):
    pf, hf = query_files
    p = sarnovi.read_print(pf)
    assert bytes(p) == pf.read_bytes()
    h = sarnovi.read_hum(hf)
    assert h.shape[1] == 130 and h.tobytes() == hf.read_bytes()
    sarnovi.write_print(tmp_path / "c.print", p)
    sarnovi.write_hum(tmp_path / "c.hum", h)
    p.save(tmp_path / "d.print")
    assert (tmp_path / "c.print").read_bytes() == pf.read_bytes()
    assert (tmp_path / "d.print").read_bytes() == pf.read_bytes()
    assert (tmp_path / "c.hum").read_bytes() == hf.read_bytes()
    assert not [x for x in os.listdir(tmp_path) if ".tmp-" in x]


@pytest.mark.parametrize("limit", [1, 20, 999, 2000, 100000])
def test_split_equals_tool_split(limit, query_files, run, tmp_path):
    pf, _ = query_files
    out = tmp_path / "s.print"
    run("split", pf, "--limit", limit, "-o", out)
    assert bytes(sarnovi.read_print(pf).split(limit)) == out.read_bytes()


KEY = b"my key material"


@pytest.mark.parametrize("data", [b"q=landmark&len=1840", b"12345678", b"x" * 1000, "caf\u00e9"])
def test_encrypt_decrypt_equal_tool(data, run, tmp_path):
    key_file = tmp_path / "key.txt"
    key_file.write_bytes(KEY + b"\n")
    plain = data.encode() if isinstance(data, str) else data
    want = run("encrypt", "--key-file", key_file, input=plain).stdout.decode()
    got = sarnovi.encrypt(data, KEY)
    assert got + "\n" == want
    assert sarnovi.decrypt(got, KEY) == plain
    assert run("decrypt", "--key-file", key_file, input=want.encode()).stdout == plain
    assert sarnovi.decrypt(want, KEY) == plain  # the tool's line end is ignored


@pytest.mark.parametrize("text", ["q=landmark&len=1840", "a", "x" * 5000, "caf\u00e9", "\U0001F3B5"])
def test_sign_equals_tool(text, run):
    want = run("sign", text.encode()).stdout.decode().strip()
    assert sarnovi.sign(text) == want
    assert sarnovi.sign(text.encode()) == want
    assert len(want) == 32


@pytest.mark.parametrize("text", [b"abc\0def", "\U0001F3B5 note".encode()])
def test_sign_signs_the_apps_bytes_as_the_tool_does(text, run):
    want = run("sign", "-", input=text).stdout.decode().strip()
    assert sarnovi.sign(text) == want == sarnovi.sign(text.decode())
    # Not the plain UTF-8 bytes: a zero is C0 80, a character above U+FFFF two surrogates.
    assert want != sarnovi.sign(text.replace(b"\0", b"").replace(b"\xf0\x9f\x8e\xb5", b""))


# Failures carry the tool's reason: the message after the name is the same.
def _reason(message: str) -> str:
    return message.split(": ", 1)[1].strip()


def test_short_audio_fails_with_the_tools_message(run, tmp_path):
    pcm = (np.sin(np.arange(3000) / 5) * 9000).astype(np.int16)
    path = write_wav(tmp_path / "short.wav", pcm, 8000)
    r = run("print", path, ok=False)
    assert r.returncode == 2
    with pytest.raises(ValueError) as e:
        sarnovi.landmark_print(pcm, rate=8000)
    tool_line = r.stderr.decode().strip().removeprefix("sarnovi: error: ")
    assert _reason(str(e.value)) == _reason(tool_line)


@pytest.mark.parametrize(
    "text",
    [b"0123456789abcdef", b"0123456789ABCDE", b"0123456789ABCDEG", b"", b"\n"],
)
def test_bad_ciphertext_fails_with_the_tools_message(text, run, tmp_path):
    key_file = tmp_path / "key.txt"
    key_file.write_bytes(KEY)
    r = run("decrypt", "--key-file", key_file, input=text, ok=False)
    assert r.returncode == 2
    with pytest.raises(ValueError) as e:
        sarnovi.decrypt(text, KEY)
    tool_line = r.stderr.decode().strip().removeprefix("sarnovi: error: ")
    assert _reason(str(e.value)) == _reason(tool_line)


@pytest.mark.parametrize(
    "content",
    [b"\x01\x00\x02\x00\x00\x00\x80\x3f" * 2, b"1234567", b"\x00\x08\x02\x00\x00\x00\x80\x3f"],
)
def test_bad_print_file_fails_with_the_tools_message(content, run, tmp_path):
    f = tmp_path / "bad.print"
    f.write_bytes(content)
    r = run("show", f, ok=False)
    with pytest.raises(ValueError) as e:
        sarnovi.read_print(f)
    assert "sarnovi: error: " + str(e.value) == r.stderr.decode().strip()


def test_split_without_records_fails_with_the_tools_message(query_files, run):
    pf, _ = query_files
    late = bytes(sarnovi.read_print(pf))[-8:]
    f = pf.parent / "late.print"
    f.write_bytes(late)
    r = run("split", f, "--limit", "10", ok=False)
    with pytest.raises(ValueError) as e:
        sarnovi.read_print(f).split(10)
    assert _reason(str(e.value)) == _reason(r.stderr.decode().strip().removeprefix("sarnovi: error: "))


@pytest.mark.parametrize("name", ALL)
def test_read_audio_reads_what_the_tool_reads(name, wavs, run, tmp_path):
    path, pcm, rate = wavs[name]
    got, got_rate = sarnovi.read_audio(path)
    assert got_rate == rate and got.dtype == np.int16 and np.array_equal(got, pcm)
    out = tmp_path / "t.print"
    run("print", path, "-o", out)
    assert bytes(sarnovi.landmark_print(got, rate=got_rate)) == out.read_bytes()
