// Quality figures next to the speed figures of peers_bench (not a timed
// test): for every rate converter, the SNR of a 1 kHz tone and the rejection
// of a 4.5-20 kHz sweep that the conversion to 8000 Hz must remove; for every
// pitch tracker, the gross pitch error and the voicing decisions on synthetic
// hummed melodies whose f0 is known.
//   ./build/bench/quality           readable tables
//   ./build/bench/quality --json    the same figures as one JSON object
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "humming/humming.h"
#include "pcm/pcm.h"
#include "tests/support/synth.h"

#ifdef SARNOVI_BENCH_AUBIO
#include <aubio/aubio.h>
#endif
#ifdef SARNOVI_BENCH_SAMPLERATE
#include <samplerate.h>
#endif
#ifdef SARNOVI_BENCH_SOXR
#include <soxr.h>
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kOutRate = 8000.0;
constexpr double kSeconds = 10.0;
constexpr double kAmplitude = 16384.0;  // -6 dBFS
constexpr double kEdgeSeconds = 0.5;    // left out at both ends (filter start-up, tails)

using Samples = std::vector<int16_t>;

// ---------------------------------------------------------------------------
// Converters: 16-bit mono at `rate` in, 16-bit mono at 8000 Hz out.

struct Converter {
  std::string name;
  std::function<Samples(const Samples&, int)> run;
};

Samples ours(const Samples& in, int rate) {
  auto* buf = new unsigned char[2 * in.size()];
  std::memcpy(buf, in.data(), 2 * in.size());
  uint32_t count = static_cast<uint32_t>(in.size()), r = static_cast<uint32_t>(rate);
  Samples out;
  if (ConvertSampleRate(buf, count, r, 2, 1, 8000) == 0) {
    const auto* s = reinterpret_cast<const int16_t*>(buf);
    out.assign(s, s + count);
  }
  delete[] buf;
  return out;
}

#ifdef SARNOVI_BENCH_SAMPLERATE
Samples src(const Samples& in, int rate, int type) {
  std::vector<float> fin(in.size()), fout(static_cast<size_t>(in.size() * kOutRate / rate) + 16);
  src_short_to_float_array(in.data(), fin.data(), static_cast<int>(in.size()));
  SRC_DATA d{};
  d.data_in = fin.data();
  d.input_frames = static_cast<long>(in.size());
  d.data_out = fout.data();
  d.output_frames = static_cast<long>(fout.size());
  d.src_ratio = kOutRate / rate;
  d.end_of_input = 1;
  if (src_simple(&d, type, 1) != 0) return {};
  Samples out(static_cast<size_t>(d.output_frames_gen));
  src_float_to_short_array(fout.data(), out.data(), static_cast<int>(out.size()));
  return out;
}
#endif

#ifdef SARNOVI_BENCH_SOXR
Samples soxr(const Samples& in, int rate, unsigned long quality) {
  Samples out(static_cast<size_t>(in.size() * kOutRate / rate) + 16);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  const soxr_quality_spec_t q = soxr_quality_spec(quality, SOXR_NO_DITHER);
  size_t done = 0;
  if (soxr_oneshot(rate, kOutRate, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done,
                   &io, &q, nullptr))
    return {};
  out.resize(done);
  return out;
}
#endif

std::vector<Converter> converters() {
  std::vector<Converter> c;
  c.push_back({"ours", ours});
#ifdef SARNOVI_BENCH_SAMPLERATE
  c.push_back(
      {"src_sinc_fastest", [](const Samples& i, int r) { return src(i, r, SRC_SINC_FASTEST); }});
  c.push_back({"src_sinc_medium",
               [](const Samples& i, int r) { return src(i, r, SRC_SINC_MEDIUM_QUALITY); }});
#endif
#ifdef SARNOVI_BENCH_SOXR
  c.push_back({"soxr_quick", [](const Samples& i, int r) { return soxr(i, r, SOXR_QQ); }});
  c.push_back({"soxr_low", [](const Samples& i, int r) { return soxr(i, r, SOXR_LQ); }});
  c.push_back({"soxr_medium", [](const Samples& i, int r) { return soxr(i, r, SOXR_MQ); }});
#endif
  return c;
}

Samples tone_input(int rate) {
  const auto n = static_cast<size_t>(kSeconds * rate);
  Samples s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = sarnovi::synth::to_pcm16(kAmplitude *
                                    sarnovi::synth::det_sin(2.0 * kPi * 1000.0 * i / rate));
  return s;
}

// Linear sweep from 4.5 kHz to 20 kHz over the whole input; all of it lies
// above the 4 kHz band edge of the output.
Samples sweep_input(int rate) {
  const auto n = static_cast<size_t>(kSeconds * rate);
  const double f0 = 4500.0, f1 = 20000.0;
  Samples s(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double phase = 2.0 * kPi * (f0 * t + 0.5 * (f1 - f0) * t * t / kSeconds);
    s[i] = sarnovi::synth::to_pcm16(kAmplitude * sarnovi::synth::det_sin(phase));
  }
  return s;
}

// Least-squares fit of a cos + b sin + c at frequency f over y[first, last);
// returns the power of the fitted sinusoid and the residual power.
struct Fit {
  double signal = 0, residual = 0;
};
Fit fit_sine(const Samples& y, size_t first, size_t last, double f) {
  double cc = 0, ss = 0, cs = 0, c1 = 0, s1 = 0, n = 0, yc = 0, ys = 0, y1 = 0;
  for (size_t i = first; i < last; ++i) {
    const double w = 2.0 * kPi * f * static_cast<double>(i) / kOutRate;
    const double c = std::cos(w), s = std::sin(w), v = y[i];
    cc += c * c, ss += s * s, cs += c * s, c1 += c, s1 += s, n += 1;
    yc += v * c, ys += v * s, y1 += v;
  }
  // Solve the 3x3 normal equations by Cramer's rule.
  const double m[3][3] = {{cc, cs, c1}, {cs, ss, s1}, {c1, s1, n}};
  const double r[3] = {yc, ys, y1};
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det(m);
  double coef[3];
  for (int k = 0; k < 3; ++k) {
    double t[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t[i][j] = j == k ? r[i] : m[i][j];
    coef[k] = det(t) / d;
  }
  Fit fit;
  for (size_t i = first; i < last; ++i) {
    const double w = 2.0 * kPi * f * static_cast<double>(i) / kOutRate;
    const double sine = coef[0] * std::cos(w) + coef[1] * std::sin(w);
    const double e = y[i] - sine - coef[2];
    fit.signal += sine * sine;
    fit.residual += e * e;
  }
  return fit;
}

struct ToneFigures {
  double snr_db = NAN;
  double freq_error_ppm = NAN;
};

// SNR (noise and distortion) of the converted 1 kHz tone. The frequency of
// the fitted sinusoid is searched within +-100 ppm, so that a slightly
// inexact conversion ratio (reported as freq_error_ppm) does not count as noise.
ToneFigures tone_quality(const Samples& y) {
  const auto edge = static_cast<size_t>(kEdgeSeconds * kOutRate);
  if (y.size() < 4 * edge) return {};
  const size_t first = edge, last = y.size() - edge;
  double lo = 1000.0 * (1.0 - 1e-4), hi = 1000.0 * (1.0 + 1e-4);
  const double g = 0.6180339887498949;
  double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
  double fa = fit_sine(y, first, last, a).signal, fb = fit_sine(y, first, last, b).signal;
  for (int it = 0; it < 50; ++it) {
    if (fa > fb) {
      hi = b, b = a, fb = fa;
      a = hi - g * (hi - lo);
      fa = fit_sine(y, first, last, a).signal;
    } else {
      lo = a, a = b, fa = fb;
      b = lo + g * (hi - lo);
      fb = fit_sine(y, first, last, b).signal;
    }
  }
  const double f = 0.5 * (lo + hi);
  const Fit fit = fit_sine(y, first, last, f);
  ToneFigures t;
  t.snr_db = 10.0 * std::log10(fit.signal / fit.residual);
  t.freq_error_ppm = (f / 1000.0 - 1.0) * 1e6;
  return t;
}

// An all-zero output (everything below half a step of 16 bits) is given as
// kSilentDb, which lies above any figure a 16-bit output can otherwise show.
constexpr double kSilentDb = 120.0;

struct SweepFigures {
  double rejection_db = NAN;        // input power / output power over the whole sweep
  double worst_window_db = NAN;     // the same for the worst 100 ms of output
  double worst_window_at_hz = NAN;  // input frequency at the centre of that window
};

SweepFigures sweep_quality(const Samples& y) {
  const auto edge = static_cast<size_t>(kEdgeSeconds * kOutRate);
  if (y.size() < 4 * edge) return {};
  const double in_power = kAmplitude * kAmplitude / 2.0;
  double sum = 0;
  for (size_t i = edge; i < y.size() - edge; ++i) sum += static_cast<double>(y[i]) * y[i];
  SweepFigures s;
  const double mean = sum / static_cast<double>(y.size() - 2 * edge);
  s.rejection_db = mean > 0 ? 10.0 * std::log10(in_power / mean) : kSilentDb;
  const size_t win = static_cast<size_t>(0.1 * kOutRate);
  double worst = -1;
  size_t worst_at = edge;
  for (size_t w = edge; w + win <= y.size() - edge; w += win) {
    double p = 0;
    for (size_t i = w; i < w + win; ++i) p += static_cast<double>(y[i]) * y[i];
    if (p > worst) worst = p, worst_at = w;
  }
  const double wm = worst / static_cast<double>(win);
  s.worst_window_db = wm > 0 ? 10.0 * std::log10(in_power / wm) : kSilentDb;
  const double t = (static_cast<double>(worst_at) + win / 2.0) / kOutRate;
  if (worst > 0) s.worst_window_at_hz = 4500.0 + (20000.0 - 4500.0) * t / kSeconds;
  return s;
}

// ---------------------------------------------------------------------------
// Pitch trackers: one f0 estimate per 10 ms hop (0 = unvoiced), with the
// position of the centre of the samples it was computed from.

struct Track {
  std::vector<double> f0;
  std::vector<double> centre;  // in samples
};

struct Tracker {
  std::string name;
  std::function<Track(const Samples&)> run;
};

Track ours_tracker(const Samples& pcm) {
  Track t;
  pitch_t* p = pitch_create(8000.0f, 10.0f);
  if (!p) return t;
  if (pitch_do(p, pcm.data(), static_cast<int64_t>(pcm.size())) == 0) {
    for (int32_t i = 0; i < p->frame_count; ++i) {
      const float v = p->contour[i];
      t.f0.push_back(v == 1.0f ? 0.0 : v);  // exactly 1.0 marks an unvoiced frame
      t.centre.push_back(static_cast<double>(i) * p->hop_len + p->frame_len / 2.0);
    }
  }
  pitch_destroy(p);
  return t;
}

#ifdef SARNOVI_BENCH_AUBIO
// aubio's own voicing decision: its silence gate (-50 dB by default) gives 0.
Track aubio_tracker(const Samples& pcm, const char* method) {
  constexpr int kWin = 1024, kHop = 80;
  Track t;
  aubio_pitch_t* p = new_aubio_pitch(method, kWin, kHop, 8000);
  aubio_pitch_set_unit(p, "Hz");
  fvec_t* in = new_fvec(kHop);
  fvec_t* out = new_fvec(1);
  for (size_t h = 0; (h + 1) * kHop <= pcm.size(); ++h) {
    for (int i = 0; i < kHop; ++i) in->data[i] = pcm[h * kHop + i] * (1.0f / 32768.0f);
    aubio_pitch_do(p, in, out);
    t.f0.push_back(out->data[0] > 0 ? out->data[0] : 0.0);
    // The window holds the last 1024 samples read.
    t.centre.push_back(static_cast<double>((h + 1) * kHop) - kWin / 2.0);
  }
  del_fvec(out);
  del_fvec(in);
  del_aubio_pitch(p);
  return t;
}
#endif

std::vector<Tracker> trackers() {
  std::vector<Tracker> t;
  t.push_back({"ours", ours_tracker});
#ifdef SARNOVI_BENCH_AUBIO
  t.push_back({"aubio_yin", [](const Samples& s) { return aubio_tracker(s, "yin"); }});
  t.push_back({"aubio_yinfft", [](const Samples& s) { return aubio_tracker(s, "yinfft"); }});
#endif
  return t;
}

struct Melody {
  std::string name;
  sarnovi::synth::Hum hum;
};

std::vector<Melody> melodies() {
  std::vector<Melody> m;
  sarnovi::synth::HumOptions o;
  m.push_back({"default_c4_a4", sarnovi::bench::hum_15s(o)});
  m.push_back({"low_c3_a3", sarnovi::bench::hum_15s(o, -12)});
  m.push_back({"high_f4_d5", sarnovi::bench::hum_15s(o, 5)});
  sarnovi::synth::HumOptions noisy;
  noisy.noise = 1500.0;
  noisy.vibrato_semitones = 0.3;
  noisy.seed = 11;
  m.push_back({"noisy_c4_a4", sarnovi::bench::hum_15s(noisy)});
  m.push_back({"noisy_low_c3_a3", sarnovi::bench::hum_15s(noisy, -12)});
  return m;
}

struct PitchCounts {
  long truth_voiced = 0, truth_unvoiced = 0;
  long both_voiced = 0, gross = 0, false_voiced = 0;
  void add(const PitchCounts& o) {
    truth_voiced += o.truth_voiced, truth_unvoiced += o.truth_unvoiced;
    both_voiced += o.both_voiced, gross += o.gross, false_voiced += o.false_voiced;
  }
  double gpe() const { return both_voiced ? 100.0 * gross / both_voiced : NAN; }
  double recall() const { return truth_voiced ? 100.0 * both_voiced / truth_voiced : NAN; }
  double false_rate() const { return truth_unvoiced ? 100.0 * false_voiced / truth_unvoiced : NAN; }
};

// Each estimate is compared with the true f0 of the 10 ms frame whose centre
// (k * 80 + 40 samples) is nearest to the centre of the estimate's samples.
PitchCounts score(const Track& t, const sarnovi::synth::Hum& h) {
  PitchCounts c;
  for (size_t i = 0; i < t.f0.size(); ++i) {
    const double k = std::floor((t.centre[i] - 40.0) / 80.0 + 0.5);
    if (k < 0 || k >= static_cast<double>(h.f0.size())) continue;
    const double truth = h.f0[static_cast<size_t>(k)];
    const bool voiced = t.f0[i] > 0;
    if (truth > 0) {
      ++c.truth_voiced;
      if (voiced) {
        ++c.both_voiced;
        if (std::fabs(t.f0[i] - truth) > 0.2 * truth) ++c.gross;
      }
    } else {
      ++c.truth_unvoiced;
      if (voiced) ++c.false_voiced;
    }
  }
  return c;
}

std::string num(double v, int prec = 2) {
  if (std::isnan(v)) return "null";
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", prec, v);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const bool json = argc > 1 && std::strcmp(argv[1], "--json") == 0;
  std::string out = "{\n  \"converters\": [\n";
  if (!json)
    std::printf("%-18s %6s %9s %9s %11s %12s %10s\n", "converter", "rate", "snr_db", "freq_ppm",
                "reject_db", "worst100ms", "worst_at");
  bool first = true;
  for (const int rate : {44100, 48000}) {
    const Samples tone = tone_input(rate), sweep = sweep_input(rate);
    for (const auto& c : converters()) {
      const ToneFigures tf = tone_quality(c.run(tone, rate));
      const SweepFigures sf = sweep_quality(c.run(sweep, rate));
      if (json) {
        out += std::string(first ? "" : ",\n") + "    {\"name\": \"" + c.name +
               "\", \"rate\": " + std::to_string(rate) + ", \"tone_snr_db\": " + num(tf.snr_db) +
               ", \"tone_freq_error_ppm\": " + num(tf.freq_error_ppm, 3) +
               ", \"sweep_rejection_db\": " + num(sf.rejection_db) +
               ", \"sweep_worst_100ms_db\": " + num(sf.worst_window_db) +
               ", \"sweep_worst_at_hz\": " + num(sf.worst_window_at_hz, 0) + "}";
      } else {
        std::printf("%-18s %6d %9.2f %9.3f %11.2f %12.2f %9.0fHz\n", c.name.c_str(), rate,
                    tf.snr_db, tf.freq_error_ppm, sf.rejection_db, sf.worst_window_db,
                    sf.worst_window_at_hz);
      }
      first = false;
    }
  }
  out += "\n  ],\n  \"pitch\": [\n";
  if (!json)
    std::printf("\n%-14s %-16s %8s %10s %12s %8s\n", "tracker", "melody", "gpe_%", "voiced_%",
                "false_v_%", "frames");
  first = true;
  const auto set = melodies();
  for (const auto& t : trackers()) {
    PitchCounts total;
    for (const auto& m : set) {
      const PitchCounts c = score(t.run(m.hum.pcm), m.hum);
      total.add(c);
      if (!json)
        std::printf("%-14s %-16s %8.2f %10.2f %12.2f %8ld\n", t.name.c_str(), m.name.c_str(),
                    c.gpe(), c.recall(), c.false_rate(), c.both_voiced);
    }
    if (json) {
      out += std::string(first ? "" : ",\n") + "    {\"name\": \"" + t.name +
             "\", \"melodies\": " + std::to_string(set.size()) +
             ", \"gross_pitch_error_pct\": " + num(total.gpe()) +
             ", \"voiced_recall_pct\": " + num(total.recall()) +
             ", \"false_voiced_pct\": " + num(total.false_rate()) +
             ", \"compared_frames\": " + std::to_string(total.both_voiced) + "}";
    } else {
      std::printf("%-14s %-16s %8.2f %10.2f %12.2f %8ld\n", t.name.c_str(), "ALL", total.gpe(),
                  total.recall(), total.false_rate(), total.both_voiced);
    }
    first = false;
  }
  out += "\n  ]\n}\n";
  if (json) std::fputs(out.c_str(), stdout);
  return 0;
}
