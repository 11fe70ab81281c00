#!/usr/bin/env python3
"""Checks the dynamic symbols of libSarnoviClient.so.

1. The exported JNI symbols are exactly the 16 native methods of SarnoviClientSessionWrapper.
2. Every name that other native code may use is exported: the MD5 and HMAC-MD5 family and
   gen_sig as plain, unmangled C names exactly as listed; the other functions and data of the
   list under their names (C++ functions by their demangled name).
3. Every exported symbol matches a global pattern of jni/exports.map (C names as they are,
   C++ names demangled), so nothing else leaks out of the library.
4. With READELF given: every LOAD segment is aligned to at least 16 KB, as devices with
   16 KB pages require.
4. Each of the 16 names is written out in full in jni/sarnovi_jni.cpp (beside the
   export map), so that grep and ctags find the definitions.

usage: check_exports.py LIB EXPORTS_MAP [NM [READELF]]
"""
import fnmatch
import os
import re
import subprocess
import sys

PREFIX = "Java_com_zelvaron_musicclient_nativemethod_SarnoviClientSessionWrapper_"
METHODS = [
    "native_sarnoviclient_init", "native_sarnoviclient_finalizer",
    "native_sarnoviclient_set_type", "native_sarnoviclient_set_config",
    "native_sarnoviclient_resume", "native_sarnoviclient_stop",
    "native_sarnoviclient_encode", "native_sarnoviclient_get_all_wav_data_len",
    "native_sarnoviclient_get_all_wav_data", "native_resample", "native_gen_sig",
    "native_gen_nice_matrix", "native_nice_enc", "native_nice_dec",
    "native_sarnoviclient_set_log_status", "native_split_fd",
]
EXPECTED = sorted(PREFIX + m.replace("_", "_1") for m in METHODS)

# Exported under exactly these unmangled names.
UNMANGLED = [
    "md5_starts", "md5_update", "md5_finish", "md5", "md5_file",
    "md5_hmac_starts", "md5_hmac_update", "md5_hmac_finish", "md5_hmac_reset", "md5_hmac",
    "gen_sig",
    "default_setting", "_is_log",
    "pitch_create", "pitch_do", "pitch_reset", "pitch_destroy",
]
# Exported by name; C++ linkage allowed (matched on the demangled function name).
BY_NAME = [
    "set_is_log", "gen_nice_matrix",
    "preprocessing", "preprocessing_db", "resample", "PrepareMono", "PrepareMono_db",
    "AdjustByteOrder", "Stereo2Mono", "GetCrossCorrelation", "LPlusR", "LMinusR",
    "RemoveSilence", "RemoveDCOffset", "Normalize", "ConvertSampleRate",
    "aflibConverter::aflibConverter", "aflibConverter::initialize", "aflibConverter::resample",
    "gf_mult", "gf_exp7", "perm32", "init_sp_box", "schedule_build", "set_key", "round_func",
    "encrypt_one_block", "decrypt_one_block", "bin_to_hex", "do_bin_to_hex", "hex_to_bin",
    "encrypt", "decrypt", "nice_encrypt", "nice_decrypt",
]


def defined_dynamic(nm, lib):
    args = [nm, "-D", "--defined-only", lib]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            names.append(parts[2].split("@")[0])
    return names


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names) + "\n", check=True,
                         capture_output=True, text=True).stdout.splitlines()
    assert len(out) == len(names)
    return out


def map_patterns(path):
    text = re.sub(r"/\*.*?\*/", "", open(path).read(), flags=re.S)
    body = text[text.index("global:") + len("global:"):text.index("local:")]
    c_pats, cxx_pats = [], []
    cxx = re.search(r'extern\s+"C\+\+"\s*\{(.*?)\}', body, flags=re.S)
    if cxx:
        cxx_pats = [p.strip().strip('"') for p in cxx.group(1).split(";") if p.strip()]
        body = body[:cxx.start()] + body[cxx.end():]
    c_pats = [p.strip() for p in body.split(";") if p.strip()]
    return c_pats, cxx_pats


def main():
    lib, mapfile = sys.argv[1], sys.argv[2]
    nm = sys.argv[3] if len(sys.argv) > 3 else "nm"
    ok = True
    raw = defined_dynamic(nm, lib)
    demangled = demangle(raw)
    jni = sorted(n for n in raw if n.startswith("Java_"))
    if jni != EXPECTED:
        ok = False
        for n in sorted(set(EXPECTED) - set(jni)):
            print("missing JNI export:", n)
        for n in sorted(set(jni) - set(EXPECTED)):
            print("unexpected JNI export:", n)
    for n in UNMANGLED:
        if n not in raw:
            ok = False
            print("not exported under its plain C name:", n)
    functions = {d.split("(")[0] for d in demangled}
    for n in BY_NAME:
        if n not in functions:
            ok = False
            print("not exported:", n)
    c_pats, cxx_pats = map_patterns(mapfile)
    for r, d in zip(raw, demangled):
        if any(fnmatch.fnmatchcase(r, p) for p in c_pats):
            continue
        if any(fnmatch.fnmatchcase(d, p) for p in cxx_pats):
            continue
        ok = False
        print("exported but not in exports.map:", d if d != r else r)
    if len(sys.argv) > 4:
        out = subprocess.run([sys.argv[4], "-lW", lib], check=True, capture_output=True,
                             text=True).stdout
        aligns = [int(l.split()[-1], 16) for l in out.splitlines() if l.strip().startswith("LOAD")]
        if not aligns or min(aligns) < 0x4000:
            ok = False
            print("LOAD segments not aligned to 16 KB:", [hex(a) for a in aligns])
    source = os.path.join(os.path.dirname(os.path.abspath(mapfile)), "sarnovi_jni.cpp")
    text = open(source).read()
    for n in EXPECTED:
        if not re.search(r"\b%s\(" % re.escape(n), text):
            ok = False
            print("not written out in full in %s: %s" % (source, n))
    print("%d JNI exports, %d exports in all: %s" % (len(jni), len(raw), "ok" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
