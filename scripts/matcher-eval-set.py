#!/usr/bin/env python3
"""Builds the matcher's evaluation set from real recorded music with a free
licence that Debian packages, and its query list for `sarnovi eval`.

  scripts/matcher-eval-set.py OUT [--per-cell 60] [--nonmember-per-cell 20] [--seed 1]

Sources (installed with apt-get when missing):
  wesnoth-1.16-music  (GPL-2+)  the references whose queries must be found
  warzone2100-music   (GPL-2+)  legacy and original soundtracks: indexed
                      beside the references as decoys; the aftermath soundtrack
                      (not indexed): queries whose song is not in the index
                      ("none"); its remake of an indexed track is left out
  colobot-common-sounds (GPL-3+), fretsonfire-songs-muldjord (CC-BY-SA 3.0,
                      the full mixes): more decoys
  espeak-ng           eight synthetic talkers mixed into babble-like noise

OUT gets: members/ and decoys/ (links to the packaged files; index them with
`sarnovi index add OUT/index.db members decoys` from OUT), queries/*.wav
(16 kHz mono, made by sox), queries.tsv (QUERY, EXPECTED or none, LENGTH,
CONDITION). Every query is cut from anywhere in a track (uniform start).

Conditions (all made with sox): clean; white noise at 20/10/5/0 dB SNR;
babble-like noise at 20/10/5/0 dB SNR; telephone (300-3400 Hz band, a
compressor, 8 kHz mu-law); reverb (room reverberation, wet and dry); gain
and DC (-20 dB and a DC offset of 3 % of full scale).
JOBS (environment) sets the number of sox processes in parallel (default 4).
"""
import argparse
import glob
import os
import random
import re
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

MEMBERS = "/usr/share/games/wesnoth/1.16/data/core/music/*.ogg"
DECOYS = [
    "/usr/share/games/warzone2100/music/albums/legacy_soundtrack/*.opus",
    "/usr/share/games/warzone2100/music/albums/original_soundtrack/*.opus",
    "/usr/share/games/warzone2100/music/menu.opus",
    "/usr/share/games/colobot/music/*.ogg",
    "/usr/share/games/fretsonfire/data/songs/muldjord/*/song.ogg",
]
NONMEMBERS = "/usr/share/games/warzone2100/music/albums/aftermath_soundtrack/*.opus"
# The aftermath album's remake of an indexed track is not a song outside the index.
NONMEMBER_EXCLUDE = re.compile(r"_enhanced")
PACKAGES = ["wesnoth-1.16-music", "warzone2100-music", "colobot-common-sounds",
            "fretsonfire-songs-muldjord", "espeak-ng", "sox", "ffmpeg"]

LENGTHS = [3, 5, 10, 15]
CONDITIONS = ["clean", "white20", "white10", "white5", "white0", "babble20", "babble10",
              "babble5", "babble0", "telephone", "reverb", "gain_dc"]
RATE = 16000

TEXTS = [
    "The committee will meet again on Thursday to discuss the budget for next year.",
    "Could you pass me the salt, please, and tell me how your trip to the coast went?",
    "Trains to the airport leave every twenty minutes from the second platform.",
    "I think we should paint the kitchen a lighter colour before the winter comes.",
    "She said the results were surprising, but nobody in the room believed her.",
    "Turn left at the bakery, walk past the old church and you will see the museum.",
    "Our team finally finished the report late last night after many long weeks.",
    "The weather forecast promises rain tomorrow morning and sunshine in the afternoon.",
]
VOICES = ["en", "en-us", "en-gb-x-rp", "de", "fr", "es", "it", "nl"]


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def ensure_packages():
    missing = [p for p in PACKAGES
               if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True,
                                 text=True).stdout.find("install ok installed") < 0]
    if missing:
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env)
        subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                       check=True, env=env)


def duration(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "csv=p=0", path], capture_output=True, text=True, check=True).stdout
    return float(out.strip())


def rms(path):
    out = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True).stderr
    m = re.search(r"RMS\s+amplitude:\s+([0-9.eE+-]+)", out)
    return float(m.group(1)) if m else 0.0


def link_set(out, sub, paths):
    d = os.path.join(out, sub)
    os.makedirs(d, exist_ok=True)
    names = []
    for p in paths:
        base = os.path.basename(p)
        parent = os.path.basename(os.path.dirname(p))
        name = base if sub == "members" else f"{parent}-{base}"
        link = os.path.join(d, name)
        if not os.path.lexists(link):
            os.symlink(p, link)
        names.append(f"{sub}/{name}")
    return names


def make_babble(out):
    path = os.path.join(out, "work", "babble.wav")
    if os.path.exists(path):
        return path
    talkers = []
    for i, (text, voice) in enumerate(zip(TEXTS, VOICES)):
        raw = os.path.join(out, "work", f"talker{i}.wav")
        # Each talker repeats its sentence at its own pace and pitch for about 70 s.
        run(["espeak-ng", "-v", voice, "-s", str(140 + 9 * i), "-p", str(30 + 6 * i), "-w", raw,
             " ".join([text] * 14)])
        padded = os.path.join(out, "work", f"talker{i}_16k.wav")
        run(["sox", raw, "-r", str(RATE), "-c", "1", padded, "pad", str(0.37 * i), "0",
             "trim", "0", "60", "norm", "-3"])
        talkers.append(padded)
    run(["sox", "-m"] + talkers + [path, "norm", "-3"])
    return path


def degrade(job):
    src, start, length, cond, dst, babble, babble_len, seed = job
    if os.path.exists(dst):
        return
    tmp = dst + ".clip.wav"
    run(["sox", src, "-r", str(RATE), "-c", "1", "-b", "16", tmp, "trim", f"{start:.3f}",
         f"{length}", "gain", "-3"])
    rng = random.Random(seed)
    try:
        if cond == "clean":
            os.replace(tmp, dst)
            return
        if cond.startswith("white") or cond.startswith("babble"):
            snr = float(re.sub(r"[a-z]+", "", cond))
            s = rms(tmp)
            noise = dst + ".noise.wav"
            if cond.startswith("white"):
                run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", noise, "synth",
                     str(length), "whitenoise", "gain", "-10"])
            else:
                off = rng.uniform(0, babble_len - length - 0.1)
                run(["sox", babble, noise, "trim", f"{off:.3f}", str(length)])
            n = rms(noise)
            g = (s / n) / (10 ** (snr / 20.0)) if n > 0 else 0.0
            # Mixed at half scale each, so that 0 dB does not clip.
            run(["sox", "-m", "-v", "0.5", tmp, "-v", f"{0.5 * g:.6f}", noise, "-b", "16", dst])
            os.remove(noise)
        elif cond == "telephone":
            run(["sox", tmp, "-r", "8000", "-e", "u-law", dst + ".ulaw.wav", "sinc", "300-3400",
                 "compand", "0.01,0.20", "-70,-60,-40,-25,-20,-12,0,-6", "-4", "0", "0.05"])
            run(["sox", dst + ".ulaw.wav", "-e", "signed-integer", "-b", "16", dst])
            os.remove(dst + ".ulaw.wav")
        elif cond == "reverb":
            run(["sox", tmp, dst, "gain", "-6", "reverb", "60", "50", "80", "100", "20", "0"])
        elif cond == "gain_dc":
            run(["sox", tmp, dst, "gain", "-20", "dcshift", "0.03"])
        else:
            raise ValueError(cond)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("out")
    ap.add_argument("--per-cell", type=int, default=60, help="member queries per length and condition")
    ap.add_argument("--nonmember-per-cell", type=int, default=20)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--lengths", default=",".join(map(str, LENGTHS)))
    ap.add_argument("--conditions", default=",".join(CONDITIONS))
    a = ap.parse_args()
    ensure_packages()
    out = os.path.abspath(a.out)
    os.makedirs(os.path.join(out, "work"), exist_ok=True)
    os.makedirs(os.path.join(out, "queries"), exist_ok=True)
    members = sorted(glob.glob(MEMBERS))
    decoys = sorted(sum((glob.glob(p) for p in DECOYS), []))
    nonmembers = sorted(p for p in glob.glob(NONMEMBERS) if not NONMEMBER_EXCLUDE.search(p))
    if not members or not decoys or not nonmembers:
        sys.exit("matcher-eval-set: the music packages are not installed")
    member_names = link_set(out, "members", members)
    link_set(out, "decoys", decoys)
    # The sources decoded once (16 kHz mono) for cutting the queries.
    def decoded(p):
        d = os.path.join(out, "work", os.path.basename(os.path.dirname(p)) + "-" +
                         os.path.splitext(os.path.basename(p))[0] + ".wav")
        if not os.path.exists(d):
            run(["ffmpeg", "-v", "error", "-y", "-i", p, "-ac", "1", "-ar", str(RATE), d])
        return d
    jobs = int(os.environ.get("JOBS", "4"))
    with ThreadPoolExecutor(jobs) as ex:
        mem_src = list(ex.map(decoded, members))
        non_src = list(ex.map(decoded, nonmembers))
    mem_len = [duration(p) for p in mem_src]
    non_len = [duration(p) for p in non_src]
    babble = make_babble(out)
    babble_len = duration(babble)

    rng = random.Random(a.seed)
    lines, work = [], []
    lengths = [int(x) for x in a.lengths.split(",")]
    conds = a.conditions.split(",")
    usable_m = [i for i, d in enumerate(mem_len) if d >= max(lengths) + 1]
    usable_n = [i for i, d in enumerate(non_len) if d >= max(lengths) + 1]
    k = 0
    for cond in conds:
        for length in lengths:
            for j in range(a.per_cell + a.nonmember_per_cell):
                member = j < a.per_cell
                i = rng.choice(usable_m if member else usable_n)
                total = mem_len[i] if member else non_len[i]
                start = rng.uniform(0, total - length - 0.05)
                name = f"q{k:05d}_{cond}_{length}s.wav"
                k += 1
                src = mem_src[i] if member else non_src[i]
                work.append((src, start, length, cond, os.path.join(out, "queries", name), babble,
                             babble_len, rng.randrange(1 << 30)))
                lines.append(f"queries/{name}\t{member_names[i] if member else 'none'}\t{length}\t{cond}")
    with ThreadPoolExecutor(jobs) as ex:
        list(ex.map(degrade, work))
    with open(os.path.join(out, "queries.tsv"), "w") as f:
        f.write("# query\texpected\tlength_s\tcondition\n")
        f.write("\n".join(lines) + "\n")
    print(f"{len(members)} references ({sum(mem_len) / 3600:.2f} h), {len(decoys)} decoy tracks, "
          f"{len(nonmembers)} tracks for non-member queries; {len(lines)} queries in {out}/queries.tsv")


if __name__ == "__main__":
    main()
