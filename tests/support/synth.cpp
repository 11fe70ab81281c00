/*
 * Builds tones, chord music, hummed melodies and noise as 16-bit samples, and writes samples out
 * as WAV. det_sin and det_exp2 supply waveforms and pitches; the tone, music and hum generators
 * compute in double and round last through to_pcm16, while the noise takes its samples straight
 * from the integer generator. Randomness comes from an Lcg created inside each call, so equal
 * arguments give equal samples. The order of the draws is therefore part of the output: adding,
 * removing or moving one changes the random values after it.
 */
#include "tests/support/synth.h"

#include <cstdio>

namespace sarnovi::synth {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

double floor_d(double x) {
  // Exact floor for |x| < 2^52 without libm.
  auto i = static_cast<int64_t>(x);
  // The cast truncates toward zero, which is one too high for negative fractions: -2.5 becomes -2,
  // and the comparison then takes it to -3.
  double d = static_cast<double>(i);
  return d > x ? d - 1.0 : d;
}

}  // namespace

double det_sin(double x) {
  // Reduce to [-pi, pi], then to [-pi/2, pi/2], then a Taylor series.
  double k = floor_d(x / kTwoPi + 0.5);
  double r = x - k * kTwoPi;
  // sin(pi - r) equals sin(r), so folding keeps the value while bringing r near 0, where the
  // series converges fast: 3.0 becomes about 0.1416.
  if (r > kPi / 2) r = kPi - r;
  if (r < -kPi / 2) r = -kPi - r;
  double r2 = r * r;
  double term = r;
  double sum = r;
  // Each term comes from the one before: -r^3/6, then r^5/120. At r = pi/2 the first term left out
  // is about 5e-21, far below double precision.
  for (int n = 1; n <= 11; ++n) {
    term = -term * r2 / ((2.0 * n) * (2.0 * n + 1.0));
    sum = sum + term;
  }
  return sum;
}

double det_exp2(double x) {
  double k = floor_d(x);
  double f = (x - k) * 0.6931471805599453;  // ln 2
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 20; ++n) {
    term = term * f / n;
    sum = sum + term;
  }
  // The series only covers the fraction; doubling or halving puts the whole part back. For x =
  // -0.75, k is -1, the series gives 2^0.25 = 1.189 and one halving gives 0.595.
  auto ik = static_cast<int>(k);
  while (ik > 0) {
    sum = sum * 2.0;
    --ik;
  }
  while (ik < 0) {
    sum = sum * 0.5;
    ++ik;
  }
  return sum;
}

double midi_hz(double midi) { return 440.0 * det_exp2((midi - 69.0) / 12.0); }

int16_t to_pcm16(double v) {
  // Halves round away from zero because the cast below truncates: 2.5 gives 3 and -2.5 gives -3.
  // The limits are tested first, since casting a double that does not fit the integer type is
  // undefined.
  double r = v >= 0 ? v + 0.5 : v - 0.5;
  if (r >= 32767.0) return 32767;
  if (r <= -32768.0) return -32768;
  return static_cast<int16_t>(static_cast<int32_t>(r));
}

std::vector<int16_t> tone(double hz, double amplitude, size_t n, double rate) {
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = to_pcm16(amplitude * det_sin(kTwoPi * hz * i / rate));
  return out;
}

std::vector<int16_t> music_like(double seconds, double rate, uint32_t seed, double peak) {
  const auto n = static_cast<size_t>(seconds * rate);
  std::vector<double> acc(n, 0.0);
  Lcg rng(seed);
  const double chord_s = 0.5;
  const auto chord_len = static_cast<size_t>(chord_s * rate);
  static const int kScale[] = {0, 2, 4, 5, 7, 9, 11};
  // The step is chord_len, so rate must be at least 2 for the loop to advance.
  for (size_t start = 0; start < n; start += chord_len) {
    int root = 57 + kScale[rng.next() % 7];
    // The second note is a major or minor third, 4 or 3 semitones up. Braced initialisers are
    // evaluated left to right, which fixes the order of the two draws.
    int notes[4] = {root, root + 4 - static_cast<int>(rng.next() % 2), root + 7,
                    root + 12 + kScale[rng.next() % 7]};
    for (int v = 0; v < 4; ++v) {
      double f = midi_hz(notes[v]);
      double a = (v == 3 ? 0.35 : 0.25) * (0.6 + 0.4 * rng.uniform());
      double phase0 = kTwoPi * rng.uniform();
      for (size_t i = start; i < n && i < start + chord_len; ++i) {
        double t = (i - start) / rate;
        double env = 1.0 / (1.0 + 6.0 * t);
        double s = 0.0;
        // Harmonics stop below half the sample rate so that none fold back as false tones. The
        // highest note, 91 (1568 Hz), gets two harmonics at 8000 Hz.
        for (int h = 1; h <= 6 && f * h < rate / 2; ++h)
          s += det_sin(phase0 * h + kTwoPi * f * h * (i / rate)) / h;
        acc[i] += a * env * s;
      }
    }
    // Bass note and a noise burst at the chord change.
    double fb = midi_hz(root - 24);
    for (size_t i = start; i < n && i < start + chord_len; ++i) {
      double t = (i - start) / rate;
      acc[i] += 0.3 * det_sin(kTwoPi * fb * (i / rate)) / (1.0 + 3.0 * t);
      // A draw is made only during the first 30 ms of a chord, so the number of draws depends on
      // the rate.
      if (t < 0.03) acc[i] += 0.4 * (1.0 - t / 0.03) * rng.symmetric();
    }
  }
  double mx = 0.0;
  for (size_t i = 0; i < n; ++i) {
    acc[i] += 0.002 * rng.symmetric();
    double a = acc[i] < 0 ? -acc[i] : acc[i];
    if (a > mx) mx = a;
  }
  std::vector<int16_t> out(n);
  // The gain maps the loudest sample, noise floor included, to peak. An empty or silent buffer
  // gets gain 0 instead of a division by zero.
  double g = mx > 0 ? peak / mx : 0.0;
  for (size_t i = 0; i < n; ++i) out[i] = to_pcm16(acc[i] * g);
  return out;
}

std::vector<std::vector<int>> default_melody() {
  return {{60, 62, 64, 65, 67}, {67, 65, 64, 62}, {64, 64, 67, 69, 67}, {65, 64, 62, 60, 60}};
}

Hum hummed_melody(const std::vector<std::vector<int>>& phrases, const HumOptions& opt) {
  Hum h;
  h.rate = opt.rate;
  // The fallback also keeps the modulo by pauses.size() below from dividing by zero.
  std::vector<double> pauses = opt.pause_s.empty() ? std::vector<double>{0.45} : opt.pause_s;
  Lcg rng(opt.seed);
  double t = opt.lead_s;
  struct Seg {
    double start, end, midi, phrase_start, phrase_end;
  };
  std::vector<Seg> segs;
  for (size_t p = 0; p < phrases.size(); ++p) {
    h.phrase_start_s.push_back(t);
    const double ps = t, pe = t + opt.note_s * phrases[p].size();
    for (int m : phrases[p]) {
      // Every note carries the bounds of its phrase, so the fades below act at phrase edges and
      // not between notes.
      segs.push_back({t, t + opt.note_s, static_cast<double>(m), ps, pe});
      t += opt.note_s;
    }
    h.phrase_end_s.push_back(t);
    h.phrase_notes.push_back(phrases[p]);
    t += pauses[p % pauses.size()];
  }
  const auto n = static_cast<size_t>(t * opt.rate);
  h.pcm.assign(n, 0);
  std::vector<double> inst_f0(n, 0.0);
  double phase = 0.0;
  size_t si = 0;
  for (size_t i = 0; i < n; ++i) {
    double ts = i / opt.rate;
    while (si < segs.size() && ts >= segs[si].end) ++si;
    // Drawn for every sample, pauses included, so the noise does not depend on the notes.
    double v = opt.noise * rng.symmetric();
    if (si < segs.size() && ts >= segs[si].start) {
      const Seg& s = segs[si];
      double vib = opt.vibrato_semitones * det_sin(kTwoPi * opt.vibrato_hz * (ts - s.start));
      double f = midi_hz(s.midi + vib);
      inst_f0[i] = f;
      // Accumulating the phase keeps the wave continuous when vibrato or a new note changes f.
      // Taking off a full turn does not alter any whole-number harmonic.
      phase += kTwoPi * f / opt.rate;
      if (phase > kTwoPi) phase -= kTwoPi;
      // Attack and release of 30 ms at the phrase edges so phrases do not click.
      double a = 1.0, into = ts - s.phrase_start, left = s.phrase_end - ts;
      if (into < 0.03) a = into / 0.03;
      if (left < 0.03 && left / 0.03 < a) a = left / 0.03;
      double src = 0.0;
      for (int k = 1; k <= 10 && f * k < opt.rate / 2; ++k) src += det_sin(phase * k) / k;
      // With ten harmonics the sum peaks near 1.7, so 0.55 keeps the voice just under the set
      // amplitude.
      v += opt.amplitude * 0.55 * a * src;
    }
    h.pcm[i] = to_pcm16(v);
  }
  const size_t hop = static_cast<size_t>(opt.rate / 100.0);
  // At 8000 Hz the hop is 80, so f0 is sampled at 40, 120, 200 and so on.
  for (size_t c = hop / 2; c < n; c += hop) h.f0.push_back(inst_f0[c]);
  return h;
}

Hum hummed_take_15s(const HumOptions& opt, int transpose) {
  std::vector<std::vector<int>> phrases;
  const auto m = default_melody();
  // 4 phrases of 4..5 notes at 0.40 s plus 0.45 s pauses take about 9.5 s.
  for (int i = 0; i < 8; ++i) {
    std::vector<int> p = m[static_cast<size_t>(i) % m.size()];
    for (int& note : p) note += transpose;
    phrases.push_back(p);
  }
  Hum h = hummed_melody(phrases, opt);
  const size_t n = static_cast<size_t>(15.0 * opt.rate);
  // Only pcm and f0 are fitted to 15 s. The phrase lists keep their full times: with default
  // options the eighth phrase starts at 16.85 s, past the end of the audio.
  h.pcm.resize(n, 0);
  h.f0.resize(n / static_cast<size_t>(opt.rate / 100.0), 0.0);
  return h;
}

std::vector<int16_t> session_take_15s() {
  HumOptions o;
  o.lead_s = 0.3;
  o.pause_s = {0.35, 0.55, 0.45};
  std::vector<std::vector<int>> phrases;
  const auto m = default_melody();
  for (int i = 0; i < 8; ++i) phrases.push_back(m[static_cast<size_t>(i) % m.size()]);
  std::vector<int16_t> pcm = hummed_melody(phrases, o).pcm;
  // The length relies on the default rate of 8000. The eight phrases and pauses run for about 19
  // s, so this cuts inside the seventh phrase.
  pcm.resize(static_cast<size_t>(15 * 8000), 0);
  return pcm;
}

std::vector<int16_t> clipped_master(double seconds, double rate, uint32_t seed) {
  return music_like(seconds, rate, seed, 65534.0);
}

std::vector<int16_t> full_scale_noise(size_t n, uint32_t seed) {
  std::vector<int16_t> out(n);
  Lcg rng(seed);
  // The upper 16 bits are used because the low bits of such a generator repeat with short periods.
  for (auto& v : out) v = static_cast<int16_t>(static_cast<int32_t>(rng.next() >> 16) - 32768);
  return out;
}

std::vector<NamedTake> worst_case_takes() {
  const size_t n = 15 * 8000;
  std::vector<NamedTake> t;
  t.push_back({"hum_take", hummed_take_15s().pcm});
  t.push_back({"clipped_master", clipped_master(15.0, 8000.0, 2)});
  t.push_back({"tone", tone(440.0, 30000.0, n, 8000.0)});
  t.push_back({"noise", full_scale_noise(n, 3)});
  return t;
}

std::vector<int16_t> interleave(const std::vector<int16_t>& l, const std::vector<int16_t>& r) {
  // The left channel sets the length: a shorter right one is filled with zeros, and a longer one
  // is cut.
  std::vector<int16_t> out(2 * l.size());
  for (size_t i = 0; i < l.size(); ++i) {
    out[2 * i] = l[i];
    out[2 * i + 1] = i < r.size() ? r[i] : 0;
  }
  return out;
}

std::vector<uint8_t> to_le_bytes(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(2 * s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Going through unsigned makes the bytes independent of the host: -2 is 0xFFFE and is stored
    // as FE FF.
    auto u = static_cast<uint16_t>(s[i]);
    b[2 * i] = static_cast<uint8_t>(u & 0xff);
    b[2 * i + 1] = static_cast<uint8_t>(u >> 8);
  }
  return b;
}

static void put_u32(FILE* f, uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  fwrite(b, 1, 4, f);
}
static void put_u16(FILE* f, uint16_t v) {
  unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  fwrite(b, 1, 2, f);
}

bool write_wav(const std::string& path, const std::vector<int16_t>& s, int rate, int channels) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const auto data_bytes = static_cast<uint32_t>(2 * s.size());
  fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data header make 36.
  put_u32(f, 36 + data_bytes);
  fwrite("WAVEfmt ", 1, 8, f);
  put_u32(f, 16);
  put_u16(f, 1);
  put_u16(f, static_cast<uint16_t>(channels));
  put_u32(f, static_cast<uint32_t>(rate));
  put_u32(f, static_cast<uint32_t>(rate * channels * 2));
  put_u16(f, static_cast<uint16_t>(channels * 2));
  put_u16(f, 16);
  fwrite("data", 1, 4, f);
  put_u32(f, data_bytes);
  std::vector<uint8_t> b = to_le_bytes(s);
  bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  // fclose comes first so the file is closed even after a short write; it can also fail itself
  // while flushing buffered data.
  return std::fclose(f) == 0 && ok;
}

}  // namespace sarnovi::synth
