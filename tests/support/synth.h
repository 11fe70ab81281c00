// Deterministic synthetic audio for tests, benchmarks and the bundled sample.
//
// Only +, -, * and / on doubles are used (no libm), and the build forbids FP
// contraction, so every IEEE-754 target produces the same samples bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sarnovi::synth {

// sin(x) for any finite x, to within a few ulp, from basic operations only.
double det_sin(double x);
inline double det_cos(double x) { return det_sin(x + 1.5707963267948966); }

// 2^x from basic operations only (for semitone arithmetic).
double det_exp2(double x);

// Linear congruential generator (Numerical Recipes constants).
struct Lcg {
  uint32_t state;
  explicit Lcg(uint32_t seed) : state(seed) {}
  uint32_t next() { return state = state * 1664525u + 1013904223u; }
  double uniform() { return (next() >> 8) * (1.0 / 16777216.0); }  // [0, 1)
  double symmetric() { return 2.0 * uniform() - 1.0; }             // [-1, 1)
};

// Rounds and clips to 16 bits.
int16_t to_pcm16(double v);

// A pure tone, amplitude in sample units.
std::vector<int16_t> tone(double hz, double amplitude, size_t n, double rate);

// Music-like audio: changing chords of harmonic notes with decaying
// envelopes, a bass line, percussive noise bursts and a low noise floor.
// Peaks reach about `peak` sample units.
std::vector<int16_t> music_like(double seconds, double rate, uint32_t seed, double peak = 20000.0);

// A hummed melody: phrases of notes (MIDI numbers) separated by pauses.
struct Hum {
  std::vector<int16_t> pcm;
  double rate = 8000.0;
  std::vector<double> f0;  // true f0 at the centre of every 10 ms frame, 0 in pauses
  std::vector<double> phrase_start_s;
  std::vector<double> phrase_end_s;
  std::vector<std::vector<int>> phrase_notes;
};

struct HumOptions {
  double rate = 8000.0;
  double note_s = 0.40;         // length of each note
  double lead_s = 0.50;         // silence before the first phrase
  std::vector<double> pause_s;  // pause after each phrase (cycled); default 0.45 s
  double amplitude = 12000.0;   // peak of the harmonic source
  double vibrato_hz = 5.5;
  double vibrato_semitones = 0.15;
  double noise = 30.0;  // white noise floor, sample units
  uint32_t seed = 7;
};

Hum hummed_melody(const std::vector<std::vector<int>>& phrases, const HumOptions& opt = {});

// A fixed melody of four phrases used throughout the tests.
std::vector<std::vector<int>> default_melody();

// The hummed take of the benchmarks: the default melody's four phrases cycled
// (eight phrases), then cut or padded with silence to exactly 15 s.
Hum hummed_take_15s(const HumOptions& opt = {}, int transpose = 0);

// The hummed take of the session benchmarks: the default melody's phrases
// cycled with pauses of 0.35, 0.55 and 0.45 s after a 0.3 s lead, padded with
// silence to 15 s (a session's whole capture buffer).
std::vector<int16_t> session_take_15s();

// Worst-case inputs (where the library's time goes; the conditioning chain
// raises every take to full scale, so loud input is the common case):
// music_like driven to twice full scale and clipped at 16 bits, as dense
// modern masters and a phone held close to a speaker are.
std::vector<int16_t> clipped_master(double seconds, double rate, uint32_t seed);

// White noise over the whole 16-bit range, -32768 and 32767 included.
std::vector<int16_t> full_scale_noise(size_t n, uint32_t seed);

// The worst-case takes of the benchmarks (bench/compare) and of the cross-CPU
// digest list, 15 s each at 8000 Hz, in this order: "hum_take"
// (hummed_take_15s), "clipped_master" (clipped_master, seed 2), "tone"
// (440 Hz at amplitude 30000, also the continuous-tone session) and "noise"
// (full_scale_noise, seed 3).
struct NamedTake {
  std::string name;
  std::vector<int16_t> pcm;
};
std::vector<NamedTake> worst_case_takes();

// Frequency of a MIDI note number.
double midi_hz(double midi);

// Interleaves two mono channels of equal length.
std::vector<int16_t> interleave(const std::vector<int16_t>& l, const std::vector<int16_t>& r);

// Writes 16-bit PCM WAV. Returns false on an I/O error.
bool write_wav(const std::string& path, const std::vector<int16_t>& interleaved, int rate,
               int channels);

// Little-endian byte image of samples.
std::vector<uint8_t> to_le_bytes(const std::vector<int16_t>& s);

}  // namespace sarnovi::synth
