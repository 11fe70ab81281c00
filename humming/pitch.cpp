// The pitch tracker: band-pass filter, energy gate, integer autocorrelation,
// candidate picking and the Viterbi path.
//
// Every float and double step below is part of the humming record format:
// the widths, the order of accumulation and the promotions of C (a float
// compared with or multiplied by a decimal constant is widened to double)
// are kept exactly.
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "humming/humming.h"
#include "humming/pitch_internal.h"

using sarnovi::humming::frame_acf;

namespace {

// 4th-order Butterworth band-pass (8 poles), -3 dB at 50 and 800 Hz for
// 8000 Hz sampling, bilinear transform. The same for every sampling rate.
constexpr double kBandB[9] = {0.0038695188704878, 0.0, -0.0154780754819512, 0.0,
                              0.0232171132229268, 0.0, -0.0154780754819512, 0.0,
                              0.0038695188704878};
constexpr double kBandA[9] = {1.0,
                              -6.38822675610063,
                              17.9586630703708,
                              -29.0732194401266,
                              29.6886133623031,
                              -19.5981718197198,
                              8.16828717851793,
                              -1.96479370274904,
                              0.208848296538795};

constexpr int kMaxFrameLen = 512;  // frame buffers and window_acf
constexpr int kMaxCand = 10;
constexpr float kUnvoiced = 1.0f;
constexpr float kNoPath = -100000.0f;

// 2 pi in double.
constexpr double kTwoPi = 6.283185307179586;

// Whether a float lies in [lo, hi) of int32 and can be truncated to it.
bool truncates_to_int32(double v) { return v > -2147483649.0 && v < 2147483648.0; }

// The Hann window's autocorrelation normalisation table.
//
// w[i] = 0.5 - 0.5 cos(2 pi i / (frame_len - 1)) in double, stored as float;
// R[k] accumulated in float for increasing j; window_acf[k] = (R[k] / R[0])^0.25
// with the quotient in float and the power in double. tools/humming_libm_scan.cpp
// evaluated this chain for every frame length 2 .. 512 against long double:
// every w[i] with 0 < i < frame_len - 1 and every window_acf[k] is the float of
// the correctly rounded chain and stays the same for a double cos or pow up to
// 3.5 units in the last place off, so every such libm gives the same table.
// The two ends: cos(0) is 1 in every libm (w[0] = 0), and the cosine of 2 pi
// rounded to double lies within 1e-30 of 1.0; only a libm returning the double
// below 1.0 there would give w[frame_len - 1] = 5.6e-17 instead of 0, which
// changes R[k] for k >= frame_len - 2 alone, far beyond the lags read
// (max_lag < frame_len / 1.9).
void build_window_acf(pitch_t* s) {
  const int n = s->frame_len;
  float w[kMaxFrameLen];
  for (int i = 0; i < n; ++i) {
    w[i] = static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * i / (n - 1)));
  }
  float r[kMaxFrameLen];
  for (int k = 0; k < n; ++k) {
    float acc = 0.0f;
    for (int j = 0; j <= n - 1 - k; ++j) acc += w[j] * w[j + k];
    r[k] = acc;
  }
  for (int k = 0; k < kMaxFrameLen; ++k) {
    if (k < n) {
      const float q = r[k] / r[0];
      s->window_acf[k] = static_cast<float>(std::pow(static_cast<double>(q), 0.25));
    } else {
      s->window_acf[k] = 0.0f;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void bandpass_run(bandpass_t* f, float* samples, int32_t n) {
  // Each output is y = b0 x[i] + b1 x[i-1] + ... + b8 x[i-8] - a1 y[i-1] -
  // ... - a8 y[i-8], summed left to right in double. The output terms are a
  // serial chain (y[i-1] enters first, then seven more subtractions), about
  // 9 dependent operations a sample; the input terms do not depend on it, so
  // the CPU forms them for the next samples while the chain runs, and the
  // loop takes the chain's time alone. The history is kept in local copies,
  // stored back at the end.
  double b[9], a[9], xh[8], yh[8];
  std::memcpy(b, f->b, sizeof b);
  std::memcpy(a, f->a, sizeof a);
  std::memcpy(xh, f->x_hist, sizeof xh);
  std::memcpy(yh, f->y_hist, sizeof yh);
  for (int32_t i = 0; i < n; ++i) {
    const double x = samples[i];
    double y = b[0] * x;
    for (int k = 1; k <= 8; ++k) y += b[k] * xh[k - 1];
    for (int k = 1; k <= 8; ++k) y -= a[k] * yh[k - 1];
    for (int k = 7; k > 0; --k) {
      xh[k] = xh[k - 1];
      yh[k] = yh[k - 1];
    }
    xh[0] = x;
    yh[0] = y;
    samples[i] = static_cast<float>(y);
  }
  std::memcpy(f->x_hist, xh, sizeof xh);
  std::memcpy(f->y_hist, yh, sizeof yh);
}

float frame_power(const pitch_t* s, const float* first) {
  const int n = s->frame_len;
  float buf[kMaxFrameLen];
  std::memcpy(buf, first, sizeof(float) * static_cast<size_t>(n));
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += buf[i];
  const float mean = sum / n;
  float acc = 0.0f;
  for (int i = 0; i < n; ++i) {
    const float d = buf[i] - mean;
    acc += d * d;
  }
  return acc / n;
}

// Frames whose sums are formed together: up to kSumLanes frames, one per
// lane, each lane running its own frame's sums in that frame's order (sample
// 0 first), so every frame gets frame_power's values (the same float
// additions, division and products, operand for operand). The samples are
// transposed first, so that the lanes' loads are contiguous and the sums
// vectorise across frames.
constexpr int kSumLanes = 8;

bool g_pitch_frames_one_by_one = false;

// mean[l] and power[l] of the frame_len samples at first[l], l < count
// (count <= Lanes): mean = (sum of x) / n and power = (sum of (x - mean)^2) / n.
template <int Lanes>
void frame_sums(const pitch_t* s, const float* const* first, int count, float* mean, float* power) {
  static_assert(Lanes <= kSumLanes, "at most kSumLanes frames");
  const int n = s->frame_len;
  float x[kMaxFrameLen][Lanes];
  for (int l = 0; l < Lanes; ++l) {
    const float* f = first[l < count ? l : 0];
    for (int i = 0; i < n; ++i) x[i][l] = f[i];
  }
  float sum[Lanes] = {};
  for (int i = 0; i < n; ++i)
    for (int l = 0; l < Lanes; ++l) sum[l] += x[i][l];
  float m[Lanes];
  for (int l = 0; l < Lanes; ++l) m[l] = sum[l] / n;
  float acc[Lanes] = {};
  for (int i = 0; i < n; ++i)
    for (int l = 0; l < Lanes; ++l) {
      const float d = x[i][l] - m[l];
      acc[l] += d * d;
    }
  for (int l = 0; l < count; ++l) {
    mean[l] = m[l];
    power[l] = acc[l] / n;
  }
}

// Frame t's record as an unvoiced frame of the given power, and the energy
// gate against the block's mean frame power: true when the frame goes on to
// the autocorrelation.
bool start_frame(pitch_t* s, int32_t t, float power, float mean_power) {
  pitch_frame_t& fr = s->frames[t];
  std::memset(&fr, 0, sizeof fr);
  fr.cand_count = 1;
  fr.freq[0] = kUnvoiced;
  fr.strength[0] = 0.0f;
  fr.power = power;
  return !(static_cast<double>(fr.power) < 0.05 * static_cast<double>(mean_power));
}

// The frame's mean-removed samples into x, its power into its record, and the
// energy gate (start_frame).
bool frame_prepare(pitch_t* s, const float* first, int32_t t, float mean_power, float* x) {
  const int n = s->frame_len;
  std::memcpy(x, first, sizeof(float) * static_cast<size_t>(n));
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += x[i];
  const float mean = sum / n;
  for (int i = 0; i < n; ++i) x[i] -= mean;
  float acc = 0.0f;
  for (int i = 0; i < n; ++i) acc += x[i] * x[i];
  return start_frame(s, t, acc / n, mean_power);
}

// frame_prepare with the frame's mean and power already formed (frame_sums).
bool frame_prepare_summed(pitch_t* s, const float* first, int32_t t, float mean_power, float mean,
                          float power, float* x) {
  const int n = s->frame_len;
  for (int i = 0; i < n; ++i) x[i] = first[i] - mean;
  return start_frame(s, t, power, mean_power);
}

// The candidates of frame t from its autocorrelation acf (normalised in place).
void frame_pick(pitch_t* s, int32_t t, float* acf) {
  pitch_frame_t& fr = s->frames[t];
  const int min_lag = s->min_lag, max_lag = s->max_lag;
  for (int lag = min_lag; lag < max_lag; ++lag) acf[lag] = (acf[lag] / acf[0]) / s->window_acf[lag];

  fr.strength[0] = static_cast<float>(std::fabs(0.05 * static_cast<double>(acf[min_lag])));

  sarnovi::humming::pick_candidates(&fr, acf, min_lag, max_lag, s->sample_rate);
}

void frame_candidates(pitch_t* s, const float* first, int32_t t, float mean_power) {
  float x[kMaxFrameLen];
  if (!frame_prepare(s, first, t, mean_power, x)) return;
  float acf[kMaxFrameLen];
  frame_acf(x, s->frame_len, s->max_lag, acf);
  frame_pick(s, t, acf);
}

// Frames whose candidates are formed together: their first transforms share
// the vector lanes of rfft_fix_lanes.
constexpr int kFrameGroup = sarnovi::fft::kMaxLanes;

// frame_candidates for frames t0 .. t0 + count - 1 (count <= kFrameGroup) of
// buf, each already filtered: the same values, frame by frame.
void frame_candidates_group(pitch_t* s, const float* buf, int32_t t0, int count, float mean_power,
                            sarnovi::humming::AcfLaneWork* work) {
  float x[kFrameGroup][kMaxFrameLen];
  float acf[kFrameGroup][kMaxFrameLen];
  const float* in[kFrameGroup] = {};
  float* out[kFrameGroup] = {};
  int32_t frame[kFrameGroup];
  static_assert(kFrameGroup <= kSumLanes, "a group's sums fit the lanes");
  const float* first[kFrameGroup] = {};
  for (int k = 0; k < count; ++k) first[k] = buf + static_cast<int64_t>(t0 + k) * s->hop_len;
  float mean[kFrameGroup], power[kFrameGroup];
  if (!g_pitch_frames_one_by_one) frame_sums<kFrameGroup>(s, first, count, mean, power);
  int gated = 0;
  for (int k = 0; k < count; ++k) {
    const int32_t t = t0 + k;
    const bool passes =
        g_pitch_frames_one_by_one
            ? frame_prepare(s, first[k], t, mean_power, x[gated])
            : frame_prepare_summed(s, first[k], t, mean_power, mean[k], power[k], x[gated]);
    if (!passes) continue;
    in[gated] = x[gated];
    out[gated] = acf[gated];
    frame[gated] = t;
    ++gated;
  }
  sarnovi::humming::frame_acf_lanes(in, gated, s->frame_len, s->max_lag, out, work);
  for (int k = 0; k < gated; ++k) frame_pick(s, frame[k], acf[k]);
}

namespace sarnovi::humming {

void pick_candidates(pitch_frame_t* fr, float* acf, int32_t min_lag, int32_t max_lag,
                     float sample_rate) {
  int lag = min_lag;
  while (lag <= max_lag) {
    while (acf[lag] < 0.05) {
      acf[lag] = 0.0f;
      ++lag;
      if (lag > max_lag) return;
    }
    int end = lag + 1;
    while (end <= max_lag && acf[end] > 0.0f) ++end;
    if (end - lag >= 3) {
      int m = lag;
      for (int i = lag + 1; i < end; ++i)
        if (acf[i] > acf[m]) m = i;
      if (m != lag && m != end - 1) {
        if (fr->cand_count == kMaxCand) return;
        const float y1 = acf[m - 1], y2 = acf[m], y3 = acf[m + 1];
        const float d = (y3 - y1) / (((y2 + y2) - y1) - y3);
        const int c = fr->cand_count;
        fr->strength[c] =
            static_cast<float>(static_cast<double>(y2) + 0.125 * static_cast<double>(y3 - y1) * d);
        fr->freq[c] = static_cast<float>(sample_rate / (m + 0.5 * d));
        fr->cand_count = c + 1;
      }
    }
    lag = end + 1;
  }
}

void path_step(pitch_t* s, int32_t t) {
  pitch_frame_t& cur = s->frames[t];
  if (t == 0) {
    for (int k = 0; k < cur.cand_count; ++k) {
      cur.back[k] = -1;
      cur.score[k] = cur.strength[k];
    }
    return;
  }
  const pitch_frame_t& prev = s->frames[t - 1];
  for (int k = 0; k < cur.cand_count; ++k) {
    float best = kNoPath;
    int best_j = 0;
    for (int j = 0; j < prev.cand_count; ++j) {
      float cost;
      if (j > 0 && k > 0) {
        const float r = cur.freq[k] / prev.freq[j];
        const float dev = std::fabs(r - 1.0f);
        // tools/humming_libm_scan.cpp: for every float dev in [0, 16] that
        // |r - 1.0f| can take, this float does not change for a double exp
        // up to 3.5 units in the last place off: the same cost everywhere.
        cost = static_cast<float>(0.35 * std::exp(3.0 * static_cast<double>(dev)));
      } else if (j > 0 || k > 0) {
        cost = 1.5f;
      } else {
        cost = 0.0f;
      }
      const float sc = prev.score[j] - cost;
      if (sc > best) {
        best = sc;
        best_j = j;
      }
    }
    cur.back[k] = best_j;
    cur.score[k] = best + cur.strength[k];
  }
}

int32_t path_end(const pitch_t* s, int32_t last) {
  const pitch_frame_t& fr = s->frames[last];
  float best = fr.score[0];
  if (best < kNoPath) best = kNoPath;
  int32_t idx = 0;
  for (int k = 1; k < fr.cand_count; ++k) {
    if (fr.score[k] > best) {
      best = fr.score[k];
      idx = k;
    }
  }
  return idx;
}

void path_trace(pitch_t* s) {
  if (s->frame_count <= 0) return;
  int32_t k = path_end(s, s->frame_count - 1);
  for (int32_t t = s->frame_count - 1; t >= 0 && k >= 0; --t) {
    s->contour[t] = s->frames[t].freq[k];
    k = s->frames[t].back[k];
  }
}

}  // namespace sarnovi::humming

// ---------------------------------------------------------------------------

namespace {

// pitch_create, with or without the zero fill of the contour.
pitch_t* create_tracker(float sample_rate, float step_ms, bool zero_contour) {
  // Frame geometry first: the frame buffers and tables hold 512 values, a
  // hop of 0 would divide by zero, a hop longer than the frame would read
  // before the work buffer, and every truncation must stay in int32 range.
  const double max_frames_d = 6000000.0 / static_cast<double>(step_ms);
  const float hop_f = (sample_rate * 0.001f) * step_ms;
  const float frame_f = sample_rate * 0.03f;
  const double min_lag_d = static_cast<double>(sample_rate * (1.0f / 650.0f)) + 0.5;
  const double max_lag_d = static_cast<double>(sample_rate * (1.0f / 65.0f)) + 0.5;
  if (!truncates_to_int32(max_frames_d) || !truncates_to_int32(hop_f) ||
      !truncates_to_int32(frame_f) || !truncates_to_int32(min_lag_d) ||
      !truncates_to_int32(max_lag_d))
    return nullptr;
  const auto max_frames = static_cast<int32_t>(max_frames_d);
  const auto hop_len = static_cast<int32_t>(hop_f);
  const auto frame_len = static_cast<int32_t>(frame_f);
  const auto min_lag = static_cast<int32_t>(min_lag_d);
  const auto max_lag = static_cast<int32_t>(max_lag_d);
  if (frame_len > kMaxFrameLen || hop_len < 1 || hop_len > frame_len || max_frames < 1 ||
      min_lag < 0 || max_lag >= kMaxFrameLen || min_lag > max_lag)
    return nullptr;

  auto* s = new (std::nothrow) pitch_t;
  if (!s) return nullptr;
  std::memset(s, 0, sizeof *s);
  s->filter = new (std::nothrow) bandpass_t;
  if (s->filter) {
    std::memcpy(s->filter->b, kBandB, sizeof kBandB);
    std::memcpy(s->filter->a, kBandA, sizeof kBandA);
    std::memset(s->filter->x_hist, 0, sizeof s->filter->x_hist);
    std::memset(s->filter->y_hist, 0, sizeof s->filter->y_hist);
    // The frame records are grown by pitch_do to the frames of a block
    // (168 bytes each; reserving max_frames of them would take 100 MB of
    // address space at 8000 Hz). The contour is reserved here.
    s->frames = nullptr;
    s->frame_capacity = 0;
    s->contour = zero_contour ? new (std::nothrow) float[static_cast<size_t>(max_frames)]()
                              : new (std::nothrow) float[static_cast<size_t>(max_frames)];
  }
  if (!s->filter || !s->contour) {
    pitch_destroy(s);
    return nullptr;
  }
  s->sample_rate = sample_rate;
  s->frame_ms = 30.0f;
  s->step_ms = step_ms;
  s->frame_len = frame_len;
  s->hop_len = hop_len;
  s->max_lag = max_lag;
  s->min_lag = min_lag;
  s->max_frames = max_frames;
  s->frame_count = 0;
  build_window_acf(s);
  return s;
}

}  // namespace

pitch_t* pitch_create_unzeroed(float sample_rate, float step_ms) {
  return create_tracker(sample_rate, step_ms, false);
}

namespace {

// Whether the kept energy pass belongs to the first samples of this take:
// the same tracker geometry, the same filter start state (bit for bit), no
// more frames than this call analyses, and the same samples.
bool energy_kept_for(const pitch_energy_store& kept, const pitch_t* s, const int16_t* samples,
                     int32_t frame_count) {
  const pitch_energy_t& m = *kept.state;
  if (m.covered <= 0 || m.covered > kept.capacity || m.frames > frame_count) return false;
  if (m.hop_len != s->hop_len || m.frame_len != s->frame_len) return false;
  if (std::memcmp(&m.start, s->filter, sizeof m.start) != 0) return false;
  return std::memcmp(kept.samples, samples, static_cast<size_t>(m.covered) * sizeof(int16_t)) == 0;
}

// Keeps this call's energy pass (buf holds its output over [0, used)); with
// reused set, the kept one covered a prefix of it already.
void keep_energy(const pitch_energy_store& kept, const pitch_t* s, const int16_t* samples,
                 const float* buf, int64_t used, int32_t frame_count, float power_sum,
                 const bandpass_t& start, bool reused) {
  pitch_energy_t& m = *kept.state;
  if (used > kept.capacity) {
    m.covered = 0;
    return;
  }
  const int64_t from = reused ? m.covered : 0;
  const auto n = static_cast<size_t>(used - from);
  std::memcpy(kept.samples + from, samples + from, n * sizeof(int16_t));
  std::memcpy(kept.filtered + from, buf + from, n * sizeof(float));
  m.covered = used;
  m.frames = frame_count;
  m.power_sum = power_sum;
  m.hop_len = s->hop_len;
  m.frame_len = s->frame_len;
  m.start = start;
  m.end = *s->filter;
}

int32_t track(pitch_t* s, const int16_t* samples, int64_t count, const pitch_energy_store* kept) {
  if (!s || !samples || count < 0) {
    // A negative count is an allocation of that many values that fails.
    sarnovi::print_stdout_line("pitch module or wave samples not found");
    return -1;
  }
  if (static_cast<double>(count) < 0.1 * static_cast<double>(s->sample_rate)) {
    sarnovi::print_stdout_line("too short speech,more should be prepared");
    return -1;
  }
  const int64_t hop = s->hop_len, len = s->frame_len;
  int64_t frames = (count - len) / hop + 1;
  if (frames > s->max_frames) frames = s->max_frames;
  // Only the samples of the analysed frames are read; the rest of a block
  // longer than max_frames frames is ignored.
  const int64_t used = (frames - 1) * hop + len;
  if (static_cast<uint64_t>(used) > std::numeric_limits<size_t>::max() / sizeof(float)) {
    sarnovi::print_stdout_line("pitch module or wave samples not found");
    return -1;
  }
  float* buf = new (std::nothrow) float[static_cast<size_t>(used)];
  if (!buf) {
    sarnovi::print_stdout_line("pitch module or wave samples not found");
    return -1;
  }
  const auto frame_count = static_cast<int32_t>(frames);
  if (frame_count > s->frame_capacity) {
    auto* grown = new (std::nothrow) pitch_frame_t[static_cast<size_t>(frame_count)];
    if (!grown) {
      delete[] buf;
      sarnovi::print_stdout_line("pitch module or wave samples not found");
      return -1;
    }
    delete[] s->frames;
    s->frames = grown;
    s->frame_capacity = frame_count;
  }
  s->frame_count = frame_count;

  const int32_t hop32 = s->hop_len, lead = s->frame_len - s->hop_len;
  // The energy pass over the kept samples, when this take begins with them
  // and the filter starts where theirs did: their output, filter state and
  // partial power sum are what the loop below would form again.
  pitch_energy_t* const memo = kept != nullptr ? kept->state : nullptr;
  const bandpass_t start = *s->filter;
  const bool reuse = memo != nullptr && energy_kept_for(*kept, s, samples, frame_count);
  int32_t first_frame = 0;
  float power_sum = 0.0f;
  if (reuse) {
    const auto covered = static_cast<size_t>(memo->covered);
    std::memcpy(buf, kept->filtered, covered * sizeof(float));
    for (int64_t i = memo->covered; i < used; ++i) buf[i] = samples[i];
    *s->filter = memo->end;
    first_frame = memo->frames;
    power_sum = memo->power_sum;
  } else {
    for (int64_t i = 0; i < used; ++i) buf[i] = samples[i];
    bandpass_run(s->filter, buf, lead);
  }

  // Energy pass: filters each block that completes a frame, in place, and
  // adds the frames' powers in frame order. The powers of kSumLanes frames
  // are formed together once their blocks are filtered: filtering a later
  // frame's block writes only past the end of the earlier frames.
  for (int32_t t0 = first_frame; t0 < frame_count; t0 += kSumLanes) {
    const int count = frame_count - t0 < kSumLanes ? frame_count - t0 : kSumLanes;
    const float* first[kSumLanes] = {};
    for (int k = 0; k < count; ++k) {
      const int64_t at = static_cast<int64_t>(t0 + k) * hop;
      bandpass_run(s->filter, buf + lead + at, hop32);
      first[k] = buf + at;
      if (g_pitch_frames_one_by_one) power_sum += frame_power(s, first[k]);
    }
    if (g_pitch_frames_one_by_one) continue;
    float mean[kSumLanes], power[kSumLanes];
    frame_sums<kSumLanes>(s, first, count, mean, power);
    for (int k = 0; k < count; ++k) power_sum += power[k];
  }
  const float mean_power = power_sum / frame_count;
  if (memo != nullptr)
    keep_energy(*kept, s, samples, buf, used, frame_count, power_sum, start, reuse);

  // Analysis pass: the same blocks filtered a second time, the history
  // carried on from the energy pass.
  // Frames are taken kFrameGroup at a time: filtering the blocks of later
  // frames writes only past the end of the earlier ones, so each frame reads
  // the samples it would read one frame at a time. Without the lanes' work
  // area every frame takes frame_acf alone, with the same values.
  auto* const work = new (std::nothrow) sarnovi::humming::AcfLaneWork;
  for (int32_t t0 = 0; t0 < frame_count; t0 += kFrameGroup) {
    const int count = frame_count - t0 < kFrameGroup ? frame_count - t0 : kFrameGroup;
    // The group's blocks are contiguous: one run filters them all.
    bandpass_run(s->filter, buf + lead + static_cast<int64_t>(t0) * hop, count * hop32);
    frame_candidates_group(s, buf, t0, count, mean_power, work);
    for (int k = 0; k < count; ++k) sarnovi::humming::path_step(s, t0 + k);
  }
  delete work;
  sarnovi::humming::path_trace(s);
  delete[] buf;
  return 0;
}

}  // namespace

extern "C" {

pitch_t* pitch_create(float sample_rate, float step_ms) {
  return create_tracker(sample_rate, step_ms, true);
}

int32_t pitch_do(pitch_t* s, const int16_t* samples, int64_t count) {
  return track(s, samples, count, nullptr);
}

void pitch_reset(pitch_t* s) {
  if (!s) {
    sarnovi::print_stdout_line("pitch struct not initialized");
    return;
  }
  s->frame_count = 0;
  if (s->filter) {
    std::memset(s->filter->x_hist, 0, sizeof s->filter->x_hist);
    std::memset(s->filter->y_hist, 0, sizeof s->filter->y_hist);
  }
}

void pitch_destroy(pitch_t* s) {
  if (!s) return;
  delete s->filter;
  delete[] s->frames;
  delete[] s->contour;
  delete s;
}

}  // extern "C"

int32_t pitch_do_reusing(pitch_t* s, const int16_t* samples, int64_t count,
                         const pitch_energy_store& kept) {
  return track(s, samples, count, kept.state != nullptr ? &kept : nullptr);
}
