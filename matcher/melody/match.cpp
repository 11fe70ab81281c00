// The melody matcher, in two stages.
//
// 1. Note alignment. Both the record and every melody are cut into notes
//    (runs of one pitch; a rest holds the pitch before it, as the records'
//    gap filling does). A local alignment of the note sequences, free to
//    start and end anywhere in either, scores each pair of aligned notes by
//    how well the interval from the previous aligned pair agrees (key
//    invariant) and how well the ratio of the two notes' durations agrees
//    (tempo invariant). Steps may skip one note on either side, for notes
//    the singer merged or split. This stage is cheap and ranks every melody.
// 2. Frame alignment. For the best melodies of stage 1, a dynamic time
//    warping of the record's 50-ms values against the melody's frames, with
//    local slopes 1/2, 1 and 2 (tempo 0.5 to 2 times), inside a window
//    around the place that stage 1 found. The melody is moved to the record's
//    level by the difference of the means over that window, then by the
//    median difference along the first path, and the warping is run again.
//    A frame's cost is its pitch difference in octaves, with an octave off
//    (a folded value, an octave error of the tracker) counted as a small
//    difference, and clipped, so that a few wild frames cannot dominate.
//    The mean cost per record value is the distance.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "matcher/melody/melody.h"

namespace sarnovi::melody {

namespace {

constexpr float kNoteThreshold = 0.05f;  // 0.6 semitone: a new note
constexpr double kSkipCost = 0.4;        // note alignment, a step that skips a note
constexpr double kOctavePenalty = 0.04;  // frame alignment, a value an octave off
constexpr int kRerank = 16;              // whole query: melodies aligned again on joined records
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Note {
  float pitch = 0;  // log2 Hz
  int onset = 0;    // frame
  int dur = 0;      // frames until the next note's onset (or the end)
};

std::vector<float> hold_rests(const std::vector<float>& c) {
  std::vector<float> f(c);
  float last = 0;
  for (float v : c) {
    if (v > 0) {
      last = v;
      break;
    }
  }
  for (float& v : f) {
    if (v > 0)
      last = v;
    else
      v = last;
  }
  return f;
}

std::vector<Note> runs_of(const std::vector<float>& f) {
  std::vector<Note> notes;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] <= 0) continue;
    if (notes.empty() || notes.back().pitch != f[i]) {
      notes.push_back({f[i], static_cast<int>(i), 0});
    }
    notes.back().dur = static_cast<int>(i) + 1 - notes.back().onset;
  }
  return notes;
}

float median(std::vector<float> v) {
  const size_t h = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + h, v.end());
  return v[h];
}

// Notes of a record: a value more than kNoteThreshold from the running note's
// median starts a new note when the next value agrees with it (a single wild
// value is an outlier); one-frame notes (glides) join a neighbour, and
// neighbours that end up closer than the threshold are joined.
std::vector<Note> record_notes(const std::vector<float>& q) {
  std::vector<Note> notes;
  if (q.empty()) return notes;
  std::vector<float> vals{q[0]};
  float ref = q[0];
  int start = 0;
  const int n = static_cast<int>(q.size());
  for (int i = 1; i < n; ++i) {
    if (std::fabs(q[i] - ref) <= kNoteThreshold) {
      vals.push_back(q[i]);
      ref = median(vals);
      continue;
    }
    const bool next_agrees = i + 1 < n && std::fabs(q[i + 1] - ref) > kNoteThreshold &&
                             std::fabs(q[i + 1] - q[i]) <= 2 * kNoteThreshold;
    if (next_agrees) {
      notes.push_back({median(vals), start, i - start});
      start = i;
      vals.assign(1, q[i]);
      ref = q[i];
    }
  }
  notes.push_back({median(vals), start, n - start});

  std::vector<Note> joined;
  for (size_t k = 0; k < notes.size(); ++k) {
    const Note& x = notes[k];
    if (x.dur == 1 && notes.size() > 1) {
      if (!joined.empty()) {
        joined.back().dur += 1;
      } else {
        notes[k + 1].onset = x.onset;
        notes[k + 1].dur += 1;
      }
      continue;
    }
    if (!joined.empty() && std::fabs(joined.back().pitch - x.pitch) < kNoteThreshold) {
      Note& y = joined.back();
      y.pitch = (y.pitch * y.dur + x.pitch * x.dur) / static_cast<float>(y.dur + x.dur);
      y.dur += x.dur;
      continue;
    }
    joined.push_back(x);
  }
  return joined;
}

struct NoteHit {
  double score = 0;    // best local alignment score, 0 when none
  int q0 = 0, r0 = 0;  // first aligned notes
  int q1 = 0, r1 = 0;  // last aligned notes
};

struct FrameHit {
  double distance = kInf;
  int first = 0, last = 0;  // melody frames met by the first and last value
  double transpose = 0;     // octaves added to the melody
  std::vector<int> path;    // melody frame per record value
};

struct Query {
  std::vector<float> values;
  std::vector<Note> notes;
  double mean = 0;
};

// Records of one take often overlap: each runs from its phrase start to the
// end of the take at the scheduler pass that made it, so a later record can
// repeat the end of an earlier one, at its own level (every record is moved
// to a mean of 7.0 on its own). Joins such records into longer contours: a
// record is placed where it agrees best with the contour joined so far (over
// at least 20 values, the level difference taken as the median difference)
// and its values beyond the end are appended at that contour's level. A
// record that agrees nowhere starts a contour of its own.
std::vector<std::vector<float>> join_records(const std::vector<std::vector<float>>& records) {
  constexpr int kMinOverlap = 20;
  constexpr double kMaxMismatch = 0.02;  // octaves: the same audio gives nearly the same values
  std::vector<std::vector<float>> out;
  for (const auto& r : records) {
    if (r.size() < 2) continue;
    if (out.empty() || r.size() < static_cast<size_t>(kMinOverlap)) {
      out.push_back(r);
      continue;
    }
    std::vector<float>& joined = out.back();
    const int n0 = static_cast<int>(joined.size()), n1 = static_cast<int>(r.size());
    double best = kInf, level = 0;
    int at = -1;
    std::vector<float> diff;
    for (int d = 0; d + kMinOverlap <= n0; ++d) {
      const int len = std::min(n0 - d, n1);
      diff.resize(len);
      for (int i = 0; i < len; ++i) diff[i] = joined[d + i] - r[i];
      const float c = median(diff);
      double cost = 0;
      for (float x : diff) cost += std::fabs(x - c);
      cost /= len;
      if (cost < best) {
        best = cost;
        level = c;
        at = d;
      }
    }
    if (at < 0 || best > kMaxMismatch) {
      out.push_back(r);
      continue;
    }
    for (int i = n0 - at; i < n1; ++i) joined.push_back(static_cast<float>(r[i] + level));
  }
  return out;
}

}  // namespace

struct MelodyMatcher::Impl {
  struct Ref {
    int64_t id = 0;
    std::vector<float> frames;  // rests hold the pitch before them
    std::vector<Note> notes;
    std::vector<float> pitch, dur_log2;  // of the notes, side by side for the note alignment
    std::vector<double> prefix;          // prefix sums of frames
  };
  MatcherConfig cfg;
  std::vector<Ref> refs;
  std::unordered_map<int64_t, size_t> by_id;

  NoteHit note_align(const Query& q, const Ref& r) const;
  FrameHit frame_align(const Query& q, const Ref& r, const NoteHit& hit) const;
  FrameHit warp(const Query& q, const Ref& r, int lo, int hi, double start, double tempo,
                double transpose) const;
};

MelodyMatcher::MelodyMatcher(MatcherConfig config) : impl_(new Impl) { impl_->cfg = config; }
MelodyMatcher::~MelodyMatcher() { delete impl_; }
size_t MelodyMatcher::size() const { return impl_->refs.size(); }

void MelodyMatcher::add(int64_t id, const std::vector<float>& contour) {
  Impl::Ref r;
  r.id = id;
  r.frames = hold_rests(contour);
  r.notes = runs_of(r.frames);
  for (const Note& n : r.notes) {
    r.pitch.push_back(n.pitch);
    r.dur_log2.push_back(std::log2(static_cast<float>(n.dur)));
  }
  r.prefix.assign(r.frames.size() + 1, 0.0);
  for (size_t i = 0; i < r.frames.size(); ++i) r.prefix[i + 1] = r.prefix[i] + r.frames[i];
  auto it = impl_->by_id.find(id);
  if (it != impl_->by_id.end()) {
    impl_->refs[it->second] = std::move(r);
  } else {
    impl_->by_id[id] = impl_->refs.size();
    impl_->refs.push_back(std::move(r));
  }
}

NoteHit MelodyMatcher::Impl::note_align(const Query& q, const Ref& r) const {
  NoteHit best;
  const int m = static_cast<int>(q.notes.size()), M = static_cast<int>(r.notes.size());
  if (m < 2 || M < 2) return best;
  // Three rolling rows of scores and of the cell where each alignment began,
  // kept per thread from call to call.
  thread_local std::vector<float> h;
  thread_local std::vector<int> oq, orr;
  h.assign(3 * static_cast<size_t>(M), 0.0f);
  oq.resize(3 * static_cast<size_t>(M));
  orr.resize(3 * static_cast<size_t>(M));
  const float* rlog = r.dur_log2.data();
  const float* rp = r.pitch.data();
  for (int i = 0; i < m; ++i) {
    float* hi = &h[(i % 3) * static_cast<size_t>(M)];
    const float* h1 = &h[((i + 2) % 3) * static_cast<size_t>(M)];
    const float* h2 = &h[((i + 1) % 3) * static_cast<size_t>(M)];
    int* oqi = &oq[(i % 3) * static_cast<size_t>(M)];
    int* ori = &orr[(i % 3) * static_cast<size_t>(M)];
    const int* oq1 = &oq[((i + 2) % 3) * static_cast<size_t>(M)];
    const int* or1 = &orr[((i + 2) % 3) * static_cast<size_t>(M)];
    const int* oq2 = &oq[((i + 1) % 3) * static_cast<size_t>(M)];
    const int* or2 = &orr[((i + 1) % 3) * static_cast<size_t>(M)];
    const float pq = q.notes[i].pitch;
    const float pq1 = i >= 1 ? q.notes[i - 1].pitch : 0.0f;
    const float pq2 = i >= 2 ? q.notes[i - 2].pitch : 0.0f;
    // The duration ratio of a note to the one before it; the record's last
    // note is cut off by the end of the phrase, so it has none.
    const bool has_ratio = i >= 1 && i + 1 < m;
    const float qratio =
        has_ratio ? std::log2(static_cast<float>(q.notes[i].dur) / q.notes[i - 1].dur) : 0.0f;
    for (int j = 0; j < M; ++j) {
      float v = 0;
      int bq = i, br = j;
      const float d = pq - rp[j];  // key offset implied by this pair
      auto step = [&](float hprev, float dprev, float extra, int sq, int sr) {
        const float e = std::fabs(d - dprev) * 12.0f;
        const float s = std::max(-1.0f, 1.0f - e) + extra;
        if (hprev + s > v) {
          v = hprev + s;
          bq = sq;
          br = sr;
        }
      };
      if (i >= 1 && j >= 1) {
        float extra = 0;
        if (has_ratio) {
          const float rr = rlog[j] - rlog[j - 1];
          extra = std::clamp(0.5f - 0.5f * std::fabs(qratio - rr), -0.5f, 0.5f);
        }
        step(h1[j - 1], pq1 - rp[j - 1], extra, oq1[j - 1], or1[j - 1]);
        if (j >= 2) {
          step(h1[j - 2], pq1 - rp[j - 2], -static_cast<float>(kSkipCost), oq1[j - 2], or1[j - 2]);
        }
      }
      if (i >= 2 && j >= 1) {
        step(h2[j - 1], pq2 - rp[j - 1], -static_cast<float>(kSkipCost), oq2[j - 1], or2[j - 1]);
      }
      hi[j] = v;
      oqi[j] = bq;
      ori[j] = br;
      if (v > best.score) {
        best.score = v;
        best.q0 = bq;
        best.r0 = br;
        best.q1 = i;
        best.r1 = j;
      }
    }
  }
  return best;
}

FrameHit MelodyMatcher::Impl::warp(const Query& q, const Ref& r, int lo, int hi, double start,
                                   double tempo, double transpose) const {
  FrameHit out;
  const int n = static_cast<int>(q.values.size());
  const int w = hi - lo + 1;
  if (n < 2 || w < 2) return out;
  const double clip = cfg.clip;
  auto cost = [&](int i, int j) {
    double d = std::fabs(q.values[i] - (r.frames[lo + j] + transpose));
    if (d > 0.5) d = std::fabs(d - 1.0) + kOctavePenalty;
    return std::min(d, clip);
  };
  // D over (record value i, window frame j); steps (1,1), (1,2) and (2,1),
  // three rolling rows; back[i * w + j] keeps the step that reached a cell.
  std::vector<double> rows(3 * static_cast<size_t>(w), kInf);
  auto row = [&](int i) { return &rows[static_cast<size_t>(i % 3) * w]; };
  std::vector<uint8_t> back(static_cast<size_t>(n) * w, 0);
  // Cells within a band around the straight line of the estimated start and
  // tempo: the band grows with the distance from the start, as the singer's
  // note lengths wander off the melody's.
  auto band = [&](int i, int& j0, int& j1) {
    const double c = start + tempo * i - lo;
    const double b = cfg.band_frames + cfg.band_growth * tempo * i;
    j0 = std::max(0, static_cast<int>(std::ceil(c - b)));
    j1 = std::min(w - 1, static_cast<int>(std::floor(c + b)));
  };
  int j0 = 0, j1 = 0;
  band(0, j0, j1);
  for (int j = j0; j <= j1; ++j) row(0)[j] = cost(0, j);  // any start within the band
  for (int i = 1; i < n; ++i) {
    double* cur = row(i);
    const double* p1 = row(i - 1);
    const double* p2 = i >= 2 ? row(i - 2) : nullptr;
    std::fill(cur, cur + w, kInf);
    band(i, j0, j1);
    for (int j = j0; j <= j1; ++j) {
      double best = kInf;
      uint8_t b = 0;
      if (j >= 1 && p1[j - 1] < best) {
        best = p1[j - 1];
        b = 1;
      }
      if (j >= 2 && p1[j - 2] + cfg.step_cost < best) {
        best = p1[j - 2] + cfg.step_cost;
        b = 2;
      }
      if (p2 != nullptr && j >= 1 && p2[j - 1] < kInf) {
        const double v = p2[j - 1] + cfg.step_cost + cost(i - 1, j);
        if (v < best) {
          best = v;
          b = 3;
        }
      }
      cur[j] = best == kInf ? kInf : best + cost(i, j);
      back[static_cast<size_t>(i) * w + j] = b;
    }
  }
  const double* last = row(n - 1);
  int end = -1;
  for (int j = 0; j < w; ++j) {
    if (last[j] < out.distance) {
      out.distance = last[j];
      end = j;
    }
  }
  if (end < 0) return out;
  out.distance /= n;
  out.transpose = transpose;
  out.path.assign(n, 0);
  int i = n - 1, j = end;
  while (i > 0) {
    out.path[i] = lo + j;
    const uint8_t b = back[static_cast<size_t>(i) * w + j];
    if (b == 1) {
      i -= 1;
      j -= 1;
    } else if (b == 2) {
      i -= 1;
      j -= 2;
    } else {
      out.path[i - 1] = lo + j;  // two record values on one frame
      i -= 2;
      j -= 1;
    }
  }
  if (i == 0) out.path[0] = lo + j;
  out.first = out.path.front();
  out.last = out.path.back();
  return out;
}

FrameHit MelodyMatcher::Impl::frame_align(const Query& q, const Ref& r, const NoteHit& hit) const {
  const int n = static_cast<int>(q.values.size());
  const int frames = static_cast<int>(r.frames.size());
  double tempo = 1.0;
  double start = 0;
  if (hit.score > 0) {
    const int qa = q.notes[hit.q0].onset, qb = q.notes[hit.q1].onset;
    const int ra = r.notes[hit.r0].onset, rb = r.notes[hit.r1].onset;
    if (qb > qa && rb > ra) tempo = static_cast<double>(rb - ra) / (qb - qa);
    tempo = std::clamp(tempo, cfg.min_tempo, cfg.max_tempo);
    start = ra - tempo * qa;
  }
  const double span = tempo * (n - 1);
  const double margin = 10 + 0.2 * span;
  const int lo = std::max(0, static_cast<int>(std::floor(start - margin)));
  const int hi = std::min(frames - 1, static_cast<int>(std::ceil(start + span + margin)));
  if (hi - lo + 1 < n / 2 + 1) return FrameHit{};
  // Level: the record's mean against the melody's mean where it should lie.
  const int a = std::clamp(static_cast<int>(std::lround(start)), 0, frames - 1);
  const int b = std::clamp(static_cast<int>(std::lround(start + span)) + 1, a + 1, frames);
  const double level = (r.prefix[b] - r.prefix[a]) / (b - a);
  FrameHit first = warp(q, r, lo, hi, start, tempo, q.mean - level);
  if (!std::isfinite(first.distance)) return first;
  std::vector<float> diff(n);
  for (int i = 0; i < n; ++i) diff[i] = q.values[i] - r.frames[first.path[i]];
  const double t2 = median(diff);
  // A level that moved by less than 0.1 semitone would give the same path.
  if (std::fabs(t2 - first.transpose) < 0.1 / 12) return first;
  FrameHit second = warp(q, r, lo, hi, start, tempo, t2);
  return second.distance <= first.distance ? second : first;
}

QueryRanking MelodyMatcher::match(const std::vector<std::vector<float>>& records) const {
  const Impl& im = *impl_;
  QueryRanking out;
  auto query_of = [](const std::vector<float>& v) {
    Query q;
    q.values = v;
    q.notes = record_notes(v);
    q.mean = v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size();
    return q;
  };
  std::vector<Query> qs;
  for (const auto& rec : records) qs.push_back(query_of(rec));
  // Records that overlap joined into longer contours (see join_records).
  const auto joined = join_records(records);
  const bool use_joined = !joined.empty() && joined.size() < qs.size();
  std::vector<Query> js;
  if (use_joined) {
    for (const auto& j : joined) js.push_back(query_of(j));
  }
  const size_t R = im.refs.size();
  // Stage 1 over every melody, for the joined contours where records join
  // (fewer and longer), else for every record; the best of each are the
  // candidates of stage 2.
  const std::vector<Query>& scan = use_joined ? js : qs;
  std::vector<std::vector<NoteHit>> scan_hits(scan.size(), std::vector<NoteHit>(R));
  std::vector<char> chosen(R, 0);
  for (size_t k = 0; k < scan.size(); ++k) {
    if (scan[k].values.size() < 2) continue;
    std::vector<std::pair<double, size_t>> order;
    for (size_t x = 0; x < R; ++x) {
      scan_hits[k][x] = im.note_align(scan[k], im.refs[x]);
      order.push_back({-scan_hits[k][x].score, x});
    }
    const size_t keep = std::min(R, static_cast<size_t>(std::max(1, im.cfg.candidates)));
    std::partial_sort(order.begin(), order.begin() + keep, order.end());
    for (size_t t = 0; t < keep; ++t) chosen[order[t].second] = 1;
  }
  std::vector<size_t> cand;
  for (size_t x = 0; x < R; ++x) {
    if (chosen[x]) cand.push_back(x);
  }
  // The records' own note alignments with the candidates.
  std::vector<std::vector<NoteHit>> hits;
  if (use_joined) {
    hits.assign(qs.size(), std::vector<NoteHit>(R));
    for (size_t k = 0; k < qs.size(); ++k) {
      for (size_t x : cand) hits[k][x] = im.note_align(qs[k], im.refs[x]);
    }
  } else {
    hits = std::move(scan_hits);
  }
  // Stage 2 for the candidates, every record.
  std::vector<std::vector<FrameHit>> fine(qs.size(), std::vector<FrameHit>(cand.size()));
  for (size_t k = 0; k < qs.size(); ++k) {
    if (qs[k].values.size() < 2) continue;
    for (size_t c = 0; c < cand.size(); ++c) {
      fine[k][c] = im.frame_align(qs[k], im.refs[cand[c]], hits[k][cand[c]]);
    }
  }
  const double clip = im.cfg.clip;
  auto result_of = [&](size_t k, size_t c, const FrameHit& f, int values) {
    MatchResult m;
    m.melody = im.refs[cand[c]].id;
    m.distance = std::isfinite(f.distance) ? f.distance : clip;
    const double notes = std::max<size_t>(1, qs[k].notes.size());
    m.distance -= im.cfg.note_weight * hits[k][cand[c]].score / notes;
    m.score = std::clamp(1.0 - m.distance / clip, 0.0, 1.0);
    m.offset_s = f.first * kFrameS;
    m.tempo = values > 1 ? static_cast<double>(f.last - f.first) / (values - 1) : 1.0;
    m.transpose = f.transpose * 12.0;
    return m;
  };
  // Confidence of the first result: its margin to the runner-up, 1 from a
  // tenth of the clip (0.3 semitone) on; then the list is cut to size.
  auto finish_sorted = [&](std::vector<MatchResult>& v) {
    if (!v.empty()) {
      const double gap = v.size() > 1 ? v[1].distance - v[0].distance : clip;
      v[0].confidence = std::clamp(gap / (0.1 * clip), 0.0, 1.0);
    }
    if (v.size() > static_cast<size_t>(im.cfg.results)) v.resize(im.cfg.results);
  };
  auto by_distance = [](const MatchResult& x, const MatchResult& y) {
    return x.distance < y.distance;
  };
  auto finish = [&](std::vector<MatchResult>& v) {
    std::stable_sort(v.begin(), v.end(), by_distance);
    finish_sorted(v);
  };
  std::vector<double> weighted(cand.size(), 0.0);
  double total = 0;
  for (size_t k = 0; k < qs.size(); ++k) {
    RecordRanking rr;
    rr.record = static_cast<int>(k);
    rr.values = static_cast<int>(qs[k].values.size());
    if (qs[k].values.size() >= 2) {
      for (size_t c = 0; c < cand.size(); ++c) {
        rr.results.push_back(result_of(k, c, fine[k][c], rr.values));
        weighted[c] += rr.values * rr.results.back().distance;
      }
      total += rr.values;
    }
    finish(rr.results);
    out.records.push_back(std::move(rr));
  }
  // The whole query: first the records' distances weighted by their length.
  std::vector<MatchResult> overall;
  if (total > 0) {
    size_t longest = 0;  // placement and tempo from the longest record
    for (size_t k = 1; k < qs.size(); ++k) {
      if (qs[k].values.size() > qs[longest].values.size()) longest = k;
    }
    for (size_t c = 0; c < cand.size(); ++c) {
      MatchResult m =
          result_of(longest, c, fine[longest][c], static_cast<int>(qs[longest].values.size()));
      m.distance = weighted[c] / total;
      m.score = std::clamp(1.0 - m.distance / clip, 0.0, 1.0);
      overall.push_back(m);
    }
    std::stable_sort(overall.begin(), overall.end(), by_distance);
  }
  // Then the best of them again on the records joined where they overlap
  // (longer contours tell melodies apart better), each joined contour aligned
  // on its own, the distances weighted by length. At least as many as are
  // handed out are re-ranked, so the list shown is of one measure.
  if (!overall.empty() && use_joined) {
    const size_t keep =
        std::min(overall.size(), static_cast<size_t>(std::max(kRerank, im.cfg.results)));
    std::vector<double> sum(keep, 0.0);
    double values = 0;
    for (size_t g = 0; g < js.size(); ++g) {
      const Query& whole = js[g];
      const double notes = std::max<size_t>(1, whole.notes.size());
      const int n = static_cast<int>(whole.values.size());
      for (size_t t = 0; t < keep; ++t) {
        const size_t x = im.by_id.at(overall[t].melody);
        const auto& ref = im.refs[x];
        const NoteHit& hit = scan_hits[g][x];
        const FrameHit f = im.frame_align(whole, ref, hit);
        sum[t] += n * ((std::isfinite(f.distance) ? f.distance : clip) -
                       im.cfg.note_weight * hit.score / notes);
        if (g == 0 && std::isfinite(f.distance)) {
          overall[t].offset_s = f.first * kFrameS;
          overall[t].tempo = n > 1 ? static_cast<double>(f.last - f.first) / (n - 1) : 1.0;
          overall[t].transpose = f.transpose * 12.0;
        }
      }
      values += n;
    }
    for (size_t t = 0; t < keep; ++t) {
      overall[t].distance = sum[t] / values;
      overall[t].score = std::clamp(1.0 - overall[t].distance / clip, 0.0, 1.0);
    }
    std::stable_sort(overall.begin(), overall.begin() + static_cast<long>(keep), by_distance);
  }
  out.overall = std::move(overall);
  finish_sorted(out.overall);
  return out;
}

int rank_of(const std::vector<MatchResult>& results, int64_t expected) {
  for (size_t i = 0; i < results.size(); ++i) {
    if (results[i].melody == expected) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace sarnovi::melody
