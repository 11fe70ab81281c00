// Whole-track records, print parsing and hashing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "landmark/landmark.h"
#include "matcher/matcher.h"

namespace sarnovi::matcher {

namespace {

constexpr int kFramesPerSecond = 50;  // 8000 Hz / 160-sample hop
constexpr int kRate = 8000;
// These two limits are tied to the bit layout in make_hashes: a frame distance up to 63 fills 6
// bits, and a bin distance of -256 to 255 fills 9 bits.
constexpr int kMaxDt = 63;
constexpr int kMaxDf = 255;
// Records below 31 Hz are not hashed: there a take of 3 s or less keeps its DC
// offset (the conditioning chain measures it only after 3 s), and rumble.
constexpr uint16_t kMinHashBin = 8;

// The print of one slice, its frames moved by `frame0`; keeps frames in [lo, hi).
void window_records(const int16_t* pcm, size_t n, uint32_t frame0, uint32_t lo, uint32_t hi,
                    std::vector<Record>& out) {
  // gen_nice_matrix gets a copy through a non-const pointer, so the caller's samples stay as they
  // are.
  std::vector<short> buf(pcm, pcm + n);
  setting_t_ settings = default_setting;
  char* bytes = nullptr;
  int len = gen_nice_matrix(buf.data(), static_cast<int>(n), bytes, settings);
  // Each record is 8 bytes: 16-bit bin, 16-bit frame within the slice, float energy. The frame is
  // widened to 32 bits before the slice's start is added.
  for (int i = 0; i + 8 <= len; i += 8) {
    uint16_t f, t;
    float e;
    std::memcpy(&f, bytes + i, 2);
    std::memcpy(&t, bytes + i + 2, 2);
    std::memcpy(&e, bytes + i + 4, 4);
    uint32_t frame = frame0 + t;
    if (frame >= lo && frame < hi) out.push_back(Record{frame, f, e});
  }
  delete[] bytes;
}

}  // namespace

// Cuts a track into overlapping windows and splits each overlap in the middle, so that
// neighbouring windows keep adjoining frame ranges. With a 10 s window and an 8 s hop, half the
// overlap is 50 frames: window 0 keeps frames 0 to 449 and window 1 starts at 400 + 50 = 450. The
// hop must be at least 1 s and no longer than the window.
std::vector<Record> track_records(const int16_t* pcm, size_t n, const PrintParams& p) {
  std::vector<Record> out;
  if (!pcm || n == 0) return out;
  const size_t window = static_cast<size_t>(p.window_s) * kRate;
  const size_t hop = static_cast<size_t>(p.hop_s) * kRate;
  const uint32_t half_overlap =
      static_cast<uint32_t>((p.window_s - p.hop_s) * kFramesPerSecond / 2);
  for (size_t start = 0, w = 0;; start += hop, ++w) {
    const bool last = start + window >= n;
    const uint32_t frame0 = static_cast<uint32_t>(start / 160);
    const uint32_t lo = w == 0 ? 0 : frame0 + half_overlap;
    const uint32_t hi =
        last ? UINT32_MAX : static_cast<uint32_t>((start + hop) / 160) + half_overlap;
    // The last window may be short. Its upper bound is open, so the end of the track is kept.
    window_records(pcm + start, std::min(window, n - start), frame0, lo, hi, out);
    if (last) break;
  }
  return out;
}

std::vector<Record> parse_print(const std::vector<uint8_t>& bytes) {
  if (bytes.size() % 8 != 0)
    throw std::invalid_argument("broken print: " + std::to_string(bytes.size()) +
                                " bytes is not a whole number of 8-byte records");
  std::vector<Record> out;
  out.reserve(bytes.size() / 8);
  for (size_t i = 0; i < bytes.size(); i += 8) {
    const uint8_t* b = bytes.data() + i;
    uint16_t f = static_cast<uint16_t>(b[0] | (b[1] << 8));
    uint16_t t = static_cast<uint16_t>(b[2] | (b[3] << 8));
    uint32_t u = static_cast<uint32_t>(b[4]) | (static_cast<uint32_t>(b[5]) << 8) |
                 (static_cast<uint32_t>(b[6]) << 16) | (static_cast<uint32_t>(b[7]) << 24);
    float e;
    std::memcpy(&e, &u, 4);
    const std::string where = "broken print: record " + std::to_string(i / 8);
    if (f > 1023)
      throw std::invalid_argument(where + " has bin " + std::to_string(f) + " (> 1023)");
    // Written as a negation so that NaN is refused too.
    if (!(std::isfinite(e) && e > 0.0f))
      throw std::invalid_argument(where + " has an energy that is not a positive number");
    if (!out.empty()) {
      const Record& prev = out.back();
      // Frames must rise, and bins must rise within a frame, so a repeated record is refused as
      // well.
      if (t < prev.frame || (t == prev.frame && f <= prev.bin))
        throw std::invalid_argument(where + " is out of time/frequency order");
    }
    out.push_back(Record{t, f, e});
  }
  return out;
}

// Pairs each record with up to fanout later ones. The records must be in frame order, because the
// first one more than 63 frames away ends the search.
std::vector<Hash> make_hashes(const std::vector<Record>& records, int fanout) {
  std::vector<Hash> out;
  out.reserve(records.size() * static_cast<size_t>(std::max(fanout, 0)));
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& a = records[i];
    if (a.bin < kMinHashBin) continue;
    int paired = 0;
    for (size_t j = i + 1; j < records.size() && paired < fanout; ++j) {
      const Record& b = records[j];
      const int64_t dt = static_cast<int64_t>(b.frame) - static_cast<int64_t>(a.frame);
      if (dt > kMaxDt) break;
      if (b.bin < kMinHashBin) continue;
      const int df = static_cast<int>(b.bin) - static_cast<int>(a.bin);
      if (df < -kMaxDf - 1 || df > kMaxDf) continue;
      // Bin 100 paired with bin 90 at 20 frames has df -10, stored as 246: 100 * 32768 + 246 * 64
      // + 20 = 3292564.
      const uint32_t h = (static_cast<uint32_t>(a.bin) << 15) |
                         (static_cast<uint32_t>(df + kMaxDf + 1) << 6) | static_cast<uint32_t>(dt);
      out.push_back(Hash{h, a.frame});
      ++paired;
    }
  }
  // std::unique drops only equal neighbours, so the sort has to come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace sarnovi::matcher
