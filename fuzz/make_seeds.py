#!/usr/bin/python3
"""Writes the seed inputs of the fuzz targets into fuzz/seeds/<target>/.

Each seed follows the input layout that its harness (fuzz/fuzz_<target>.cpp)
reads: a few header bytes selecting modes, rates and settings, then PCM or
text. The audio is synthetic (tones, a hummed-like harmonic signal, noise,
silence, full scale), so the seeds start the fuzzer inside the interesting
paths instead of at the first length check. Run from anywhere:
    /usr/bin/python3 fuzz/make_seeds.py
"""
import os
import struct

import numpy as np

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def put(target, name, data):
    d = os.path.join(ROOT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(bytes(data))


def pcm(x):
    return np.clip(np.round(x), -32768, 32767).astype("<i2").tobytes()


def tone(hz, n, rate=8000.0, amp=10000.0):
    t = np.arange(n) / rate
    return amp * np.sin(2 * np.pi * hz * t)


def hum(n, rate=8000.0, f0=220.0, amp=9000.0):
    t = np.arange(n) / rate
    x = sum(amp / k * np.sin(2 * np.pi * f0 * k * t) for k in range(1, 6))
    x[n // 2: n // 2 + int(0.3 * rate)] = 0.0  # a pause
    return x


def music(n, rate=8000.0, seed=1):
    rng = np.random.default_rng(seed)
    t = np.arange(n) / rate
    x = np.zeros(n)
    for hz in (262.0, 330.0, 392.0, 1175.0, 2349.0, 3136.0):
        x += 2500.0 * np.sin(2 * np.pi * hz * t) * (0.6 + 0.4 * np.sin(2 * np.pi * 0.7 * t))
    x += 800.0 * rng.standard_normal(n)
    return x


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def i32(v):
    return struct.pack("<i", v)


def f32(v):
    return struct.pack("<f", v)


def f64(v):
    return struct.pack("<d", v)


def pitch():
    # mode, repeat-1, first-call samples, pcm
    put("pitch", "hum_8k", u8(0) + u8(3) + u16(3000) + pcm(hum(4000)))
    put("pitch", "tone_reset", u8(2) + u8(1) + u16(900) + pcm(tone(150.0, 4000)))
    put("pitch", "rate16k", u8(1) + f32(16000.0) + f32(10.0) + u8(1) + u16(0) +
        pcm(hum(8000, 16000.0)))
    put("pitch", "rate_odd", u8(1) + f32(11025.0) + f32(7.5) + u8(0) + u16(100) +
        pcm(tone(440.0, 6000, 11025.0)))
    put("pitch", "short", u8(0) + u8(0) + u16(10) + pcm(tone(200.0, 700)))
    put("pitch", "silence", u8(0) + u8(7) + u16(0) + bytes(4000))


def conditioning():
    # entry, rate index (or 0xFF + u32), channel selector, flag, width selector,
    # repeat-1, cut, pcm
    mono = pcm(music(8000))
    stereo = np.empty(2 * 4000)
    stereo[0::2] = tone(440.0, 4000, 44100.0)
    stereo[1::2] = -stereo[0::2]
    st = pcm(stereo)
    be = np.clip(np.round(music(6000, 16000.0)), -32768, 32767).astype(">i2").tobytes()
    dc = pcm(music(8000) * 0.3 + 900.0)
    put("conditioning", "pre_8k_dc", u8(0) + u8(4) + u8(1) + u8(1) + u8(0) + u8(3) + u32(0) + dc)
    put("conditioning", "pre_44k_stereo_inv", u8(0) + u8(5) + u8(0) + u8(1) + u8(0) + u8(1) +
        u32(0) + st)
    put("conditioning", "db_16k_be", u8(1) + u8(11) + u8(1) + u8(0) + u8(0) + u8(0) + u32(0) + be)
    put("conditioning", "db_silence", u8(1) + u8(4) + u8(1) + u8(1) + u8(0) + u8(0) + u32(0) +
        bytes(2000) + pcm(tone(300.0, 800)) + bytes(2000))
    put("conditioning", "res_48k", u8(2) + u8(13) + u8(1) + u8(1) + u8(0) + u8(0) + u32(0) + mono)
    put("conditioning", "res_stereo_odd", u8(2) + u8(12) + u8(0) + u8(1) + u8(0) + u8(0) +
        u32(0x40000007) + st)
    put("conditioning", "res_be_96k", u8(2) + u8(6) + u8(1) + u8(0) + u8(0) + u8(0) + u32(0) + be)
    put("conditioning", "res_rate0", u8(2) + u8(0) + u8(1) + u8(1) + u8(0) + u8(0) + u32(0) +
        mono[:800])
    put("conditioning", "res_181", u8(2) + u8(2) + u8(1) + u8(1) + u8(0) + u8(0) + u32(0) +
        mono[:400])
    put("conditioning", "res_300k", u8(2) + u8(8) + u8(1) + u8(1) + u8(0) + u8(0) + u32(0) + mono)
    put("conditioning", "res_192k_stereo", u8(2) + u8(7) + u8(0) + u8(1) + u8(0) + u8(0) +
        u32(0) + st)
    put("conditioning", "pre_3ch", u8(0) + u8(4) + u8(3) + u16(3) + u8(1) + u8(0) + u8(0) +
        u32(0) + mono[:600])
    put("conditioning", "full_scale", u8(0) + u8(4) + u8(1) + u8(1) + u8(0) + u8(0) + u32(0) +
        pcm(np.sign(tone(100.0, 4000)) * 32768.0))


def converter():
    # mode, factor bytes, channels, [volume], per call: in count, out count, samples
    src = pcm(tone(440.0, 2000, 44100.0))
    put("converter", "44k_to_8k", u8(0) + u32(44099) + u8(0) + u16(1000) + u32(182) + src)
    put("converter", "16k_to_8k_two_calls", u8(0x40) + u32(15999) + u8(0) + u16(500) + u32(250) +
        src[:1000] + u16(500) + u32(250) + src[1000:2000])
    put("converter", "up_3x_stereo", u8(2) + u16(3 * 4096 - 1) + u8(1) + u16(400) + u32(1200) +
        src[:1600])
    put("converter", "unity_fast", u8(0x23) + u8(0) + u16(800) + u32(800) + src[:1600])
    put("converter", "any_double", u8(1) + f64(0.03) + u8(0) + u16(1000) + u32(40) + src)
    put("converter", "volume", u8(0x13) + u8(0) + u8(200) + u16(1000) + u32(1000) + src)


def cipher():
    # mode, key length, key, text
    key16 = b"sixteen-byte-key"
    put("cipher", "dec_hex", u8(0) + u8(16) + key16 + b"0506070801020304A1B2C3D4E5F60718")
    put("cipher", "dec_odd_lower", u8(8) + u8(8) + b"8bytekey" + b"0a1B2c3D4e5F6g7H8")
    put("cipher", "hex_only", u8(1) + u8(0) + b"00FF7Fz9AaBb1")
    put("cipher", "roundtrip_k5", u8(2) + u8(5) + b"k5key" + b"0102030405060708")
    put("cipher", "roundtrip_k100", u8(2) + u8(100) + bytes(range(1, 101)) +
        b'{"query":"x","n":12345} and more text')
    put("cipher", "roundtrip_zero", u8(2) + u8(24) + b"twenty-four-byte-key-abc" + b"ab\0cd")


def md5_sig():
    # mode, piece size, [key length, key], message
    put("md5_sig", "rfc_abc", u8(2) + u8(1) + b"abc")
    put("md5_sig", "pieces_63", u8(2) + u8(63) + bytes(range(256)) * 2)
    put("md5_sig", "hmac_16", u8(5) + u8(0) + u8(16) + bytes([0x0B] * 16) + b"Hi There")
    put("md5_sig", "hmac_80", u8(5) + u8(0) + u8(80) + bytes([0xAA] * 80) +
        b"Test Using Larger Than Block-Size Key - Hash Key First")
    put("md5_sig", "sig_text", u8(8) + u8(0) + b'{"q":"sig","t":1700000000}')
    put("md5_sig", "sig_empty", u8(8) + u8(0))
    put("md5_sig", "sig_nul", u8(8) + u8(0) + b"abc\0def")
    put("md5_sig", "all", u8(15) + u8(64) + u8(65) + bytes(range(65)) + bytes(120))


def gen_nice_matrix():
    # seven setting selectors, spare flag, length selector (bit 0: log), pcm
    d = bytes([0] * 7)  # every setting at its default
    m2 = pcm(music(16000))
    put("gen_nice_matrix", "default_15s", d + u8(0) + u8(5 << 1) + m2)
    put("gen_nice_matrix", "default_asis_log", d + u8(0) + u8(1) + pcm(music(9000)))
    put("gen_nice_matrix", "small_ranges", bytes([128 + 36, 128 + 24, 128 + 19, 128 + 20,
                                                  128 + 21, 128 + 22, 0]) + u8(7) + u8(3 << 1) +
        m2)
    put("gen_nice_matrix", "negative", bytes([128 + 2, 128 + 2, 128 + 2, 0, 0, 0, 0]) + u8(0) +
        u8(3 << 1) + m2)
    put("gen_nice_matrix", "huge", bytes([128 + 8, 128 + 8, 128 + 8, 128 + 9, 128 + 7, 128 + 8,
                                          128 + 7]) + u8(255) + u8(6 << 1) + m2)
    put("gen_nice_matrix", "edges_1024", bytes([128 + 5, 128 + 6, 128 + 4, 128 + 3, 128 + 1,
                                                128 + 0, 0]) + u8(0) + u8(2 << 1) + m2)
    put("gen_nice_matrix", "silence", d + u8(0) + u8(3 << 1) + bytes(8000))
    put("gen_nice_matrix", "short_3999", d + u8(0) + u8(1 << 1) + m2)
    put("gen_nice_matrix", "full_scale", d + u8(0) + u8(4 << 1) +
        pcm(np.sign(tone(700.0, 8000)) * 32768.0))


def session():
    # u16 pool length, pool, then operations (see fuzz_session.cpp)
    pool = pcm(hum(16000))
    def resume(nbytes, mult=0, mode=5, code=0x04):
        return u8(code) + u16(nbytes) + u8(mult) + u8(mode)
    head = u16(len(pool)) + pool
    ops = u8(0x00) + u8(0x02) + u8(0)  # init, set_type 0
    ops += b"".join(resume(16000) for _ in range(6))
    ops += u8(0x07) + u8(0x08) + u8(0) + u8(0x09) + u8(0) + u8(0x0A) + u8(0x01)
    put("session", "type0_6s", head + ops)
    cfg = u8(0x03) + u8(3) + bytes([0] * 8)  # set_config, 8 values of 0 (edge list index 0)
    ops = u8(0x00) + cfg + u8(0x0B) + u8(1) + u8(0x02) + u8(2) + resume(60000, 3, 5)
    ops += u8(0x08) + u8(6) + u8(0x09) + u8(0) + u8(0x02) + u8(0) + u8(0x08) + u8(5)
    ops += u8(0x07) + u8(0x09) + u8(0) + u8(0x89) + u8(3) + u8(0) + u8(0x01)
    put("session", "type2_15s_log", head + ops)
    ops = u8(0x00) + resume(60000, 3, 0) + resume(4097, 0, 5) + resume(1, 0, 2) + \
        resume(100, 0, 3) + resume(0, 0, 4) + resume(200, 0, 5, 0x84)
    ops += u8(0x21) + u8(0x22) + u8(3) + u8(0x24) + u16(10) + u8(0) + u8(5) + u8(0x27) + \
        u8(0x28) + u8(0) + u8(0x2A) + u8(0x23) + u8(3)
    ops += u8(0x03) + u8(2) + bytes([0] * 7) + u8(0x03) + u8(4) + bytes([0] * 9) + \
        u8(0x83) + u8(0x83)
    ops += u8(0x10) + u8(0x12) + u8(0) + resume(24000, 1, 5, 0x14) + u8(0x17) + u8(0x18) + \
        u8(0) + u8(0x11) + u8(0x01)
    put("session", "edges_two_sessions", head + ops)
    ops = u8(0x40) + u8(0) + u8(0x00) + u8(0x02) + u8(0) + resume(16000, 2, 5, 0x44) + u8(1)
    ops += u8(0x48) + u8(1) + u8(0) + u8(0x4A) + u8(0) + u8(0x43) + u8(0) + u8(3) + \
        bytes([0] * 8) + u8(0x01)
    put("session", "jni_failures", head + ops)
    ops = u8(0x0C) + u16(32000) + u8(6) + u8(1) + u8(200) + i32(44100) + u8(1) + u8(1)
    ops += u8(0x0C) + u16(6000) + u8(0) + u8(0) + u8(1) + u8(0)
    ops += u8(0x0D) + u16(16000) + u8(1) + u8(6) + u8(2) + bytes([0] * 7)
    ops += u8(0x0D) + u16(9000) + u8(0) + u8(0) + u8(1) + bytes([0])
    ops += u8(0x0E) + u16(100) + u8(3) + u8(16) + u8(6) + u8(6)
    ops += u8(0x8E) + u16(64) + u8(0) + u8(8) + u8(6) + u8(1)
    put("session", "one_shots", head + ops)


def split_fd():
    # mode, limit, print
    def rec(freq, frame, energy=1.0):
        return u16(freq) + u16(frame) + f32(energy)
    p3 = rec(100, 10) + rec(200, 40) + rec(300, 60)
    put("split_fd", "three_1000ms", u8(1) + u16(50) + p3)
    put("split_fd", "three_150ms", u8(3) + u8(149) + p3)
    put("split_fd", "twenty_bytes", u8(0) + i32(5000) + p3[:20])
    put("split_fd", "all_within", u8(2 | 0x80) + p3 + rec(1, 65535))
    put("split_fd", "null_array", u8(0x20) + i32(1000) + p3)
    put("split_fd", "jni_fail", u8(0x40 | 1) + u16(50) + p3)
    put("split_fd", "negative_limit", u8(0) + i32(-20) + p3)


def rfft_q15_lanes():
    # Layout of fuzz_rfft_q15_lanes.cpp: u16 outputs, then per frame a kind
    # byte (0 raw, 1 tracker spectrum, 2 single bins, 3 noise) and a scale
    # byte, then the kind's values.
    rng = np.random.default_rng(19)

    def spectrum(samples, shift, long_frame=False):
        return u8(1) + u8(shift) + u8(1 if long_frame else 0) + pcm(samples)

    noise = spectrum(rng.uniform(-32767, 32767, 512), 13, True)        # full scale
    square = spectrum(np.where((np.arange(240) // 9) % 2, 32767.0, -32767.0), 13)
    tone_frame = spectrum(32767.0 * np.sin(0.3 * np.arange(240)), 13)
    # Two mirrored bins of 2^45 each: the sum at the lanes' bound 2^46.
    bins = u8(2) + u8(14) + u8(0) + u16(100) + u32(1 << 31)
    put("rfft_q15_lanes", "tracker_loud", u16(123) + noise + square + tone_frame + bins)
    put("rfft_q15_lanes", "noise_spectra", u16(1024) + b"".join(
        u8(3) + u8(bits) + u32(7 * bits + 1) for bits in (12, 30, 37, 39)))
    put("rfft_q15_lanes", "raw_signed", u16(128) + u8(0) + u8(23) + b"".join(
        i32(int(v)) for v in rng.integers(-2**31, 2**31, 1000)))


def acf_lanes():
    # Layout of fuzz_acf_lanes.cpp: u16 frame length - 1, u16 lags - 1, u8
    # frames - 1, then per frame a kind byte (0 raw, 1 tone, 2 square, 3
    # noise, 4 silence), a level byte (full range / 2^level) and the kind's
    # values.
    rng = np.random.default_rng(23)
    tone_frame = u8(1) + u8(0) + u16(9000)
    square = u8(2) + u8(0) + u8(7)
    noise = u8(3) + u8(0) + u32(12345)
    quiet = u8(3) + u8(12) + u32(777)
    silence = u8(4) + u8(0)
    raw = u8(0) + u8(3) + b"".join(i32(int(v)) for v in rng.integers(-2**31, 2**31, 240))
    put("acf_lanes", "tracker_mix",
        u16(239) + u16(122) + u8(6) + tone_frame + square + noise + quiet + silence + raw)
    put("acf_lanes", "long_frames", u16(399) + u16(159) + u8(4) + noise + tone_frame + quiet + square)
    put("acf_lanes", "quarter_edge", u16(255) + u16(127) + u8(2) + square + noise)


if __name__ == "__main__":
    pitch()
    conditioning()
    converter()
    cipher()
    md5_sig()
    gen_nice_matrix()
    session()
    split_fd()
    rfft_q15_lanes()
    acf_lanes()
