// Deterministic synthetic audio for tests, benchmarks and the bundled sample.
//
// Only +, -, * and / on doubles are used (no libm), and the build forbids FP
// contraction, so every IEEE-754 target produces the same samples bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sarnovi_synth {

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

// Frequency of a MIDI note number.
double midi_hz(double midi);

// Interleaves two mono channels of equal length.
std::vector<int16_t> interleave(const std::vector<int16_t>& l, const std::vector<int16_t>& r);

// Writes 16-bit PCM WAV. Returns false on an I/O error.
bool write_wav(const std::string& path, const std::vector<int16_t>& interleaved, int rate,
               int channels);

// Little-endian byte image of samples.
std::vector<uint8_t> to_le_bytes(const std::vector<int16_t>& s);

}  // namespace sarnovi_synth
