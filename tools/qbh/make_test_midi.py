#!/usr/bin/python3
"""Writes the small MIDI files of tests/data/melody (see its README):
bad files made with mido; the good ones are copied from make_melodies.py's
output (tune001 Twinkle, tune004 Ode to Joy, with a drum track added to one).
  make_test_midi.py MELODY_DIR OUT_DIR"""
import os
import shutil
import sys

import mido


def track(*msgs):
    t = mido.MidiTrack()
    t.extend(msgs)
    t.append(mido.MetaMessage("end_of_track", time=0))
    return t


def main():
    src, out = sys.argv[1], sys.argv[2]
    shutil.copy(os.path.join(src, "tune001.mid"), os.path.join(out, "twinkle.mid"))
    # Ode to Joy with a busy drum track and a bass line: the melody must win.
    ode = mido.MidiFile(os.path.join(src, "tune004.mid"))
    drums = [mido.Message("note_on", channel=9, note=36, velocity=100, time=0 if i == 0 else 120)
             for i in range(400)]
    ode.tracks.append(track(mido.MetaMessage("track_name", name="Drums", time=0), *drums))
    bass = []
    for i in range(60):
        bass.append(mido.Message("note_on", channel=1, note=36 + (i % 5), velocity=90, time=0))
        bass.append(mido.Message("note_off", channel=1, note=36 + (i % 5), velocity=0, time=480))
    ode.tracks.append(track(mido.MetaMessage("track_name", name="Bass", time=0), *bass))
    ode.save(os.path.join(out, "ode_band.mid"))

    m = mido.MidiFile(type=1)
    m.tracks.append(track(mido.MetaMessage("track_name", name="Nothing", time=0)))
    m.save(os.path.join(out, "no_notes.mid"))

    m = mido.MidiFile(type=1)
    hits = []
    for i in range(32):
        hits.append(mido.Message("note_on", channel=9, note=38, velocity=100, time=240))
        hits.append(mido.Message("note_off", channel=9, note=38, velocity=0, time=240))
    m.tracks.append(track(*hits))
    m.save(os.path.join(out, "drums_only.mid"))

    m = mido.MidiFile(type=1)
    notes = []
    for k in (60, 62, 64, 65, 67):
        notes.append(mido.Message("note_on", note=k, velocity=90, time=0))
        notes.append(mido.Message("note_off", note=k, velocity=0, time=480))
    m.tracks.append(track(mido.MetaMessage("set_tempo", tempo=16000000, time=0), *notes))
    m.save(os.path.join(out, "slow_tempo.mid"))  # 3.75 BPM

    data = open(os.path.join(src, "tune004.mid"), "rb").read()
    open(os.path.join(out, "truncated.mid"), "wb").write(data[: len(data) * 2 // 3])


if __name__ == "__main__":
    main()
