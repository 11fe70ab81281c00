// Reference contours on the records' 50-ms grid, and humming-record files.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "matcher/melody/melody.h"

namespace sarnovi::melody {

// Rasterises the notes: the highest key sounding at a frame's centre wins, and a frame without a
// note stays 0, which hold_rests later fills.
std::vector<float> melody_contour(const Melody& melody) {
  const auto frames = static_cast<size_t>(std::ceil(melody.length_s / kFrameS));
  // -1 means no note, since key 0 is a valid pitch.
  std::vector<int> top(frames, -1);
  for (const MidiNote& n : melody.notes) {
    // Frames whose centre (i + 0.5) * 50 ms lies in [onset, onset + duration).
    const double first = std::ceil(n.onset_s / kFrameS - 0.5);
    // The end is exclusive. A note at 0.03 s lasting 0.04 s gives first = 1 and end = 1, so it
    // covers no centre and leaves no frame.
    const double end = std::ceil((n.onset_s + n.duration_s) / kFrameS - 0.5);
    // A negative onset is clamped before the cast, as size_t cannot hold it.
    for (auto i = static_cast<size_t>(std::max(0.0, first));
         i < frames && static_cast<double>(i) < end; ++i) {
      top[i] = std::max(top[i], n.key);
    }
  }
  std::vector<float> c(frames, 0.0f);
  for (size_t i = 0; i < frames; ++i) {
    if (top[i] >= 0) c[i] = static_cast<float>(key_log2_hz(top[i]));
  }
  return c;
}

std::vector<std::vector<float>> parse_hum_records(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) throw MelodyError("empty: no humming records");
  if (bytes.size() % kRecordBytes != 0) {
    throw MelodyError("not humming records: " + std::to_string(bytes.size()) +
                      " bytes is not a whole number of 520-byte records");
  }
  std::vector<std::vector<float>> out;
  for (size_t r = 0; r < bytes.size() / kRecordBytes; ++r) {
    std::vector<float> v(kRecordValues);
    for (int i = 0; i < kRecordValues; ++i) {
      const uint8_t* p = bytes.data() + r * kRecordBytes + i * 4;
      // Assembled byte by byte as little-endian, so the host's byte order does not matter.
      const uint32_t u =
          uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
      std::memcpy(&v[i], &u, 4);
      if (!std::isfinite(v[i])) {
        throw MelodyError("record " + std::to_string(r) + " value " + std::to_string(i) +
                          " is not a finite number");
      }
    }
    // Only trailing zeros are dropped; zeros between values stay.
    size_t n = v.size();
    while (n > 0 && v[n - 1] == 0.0f) --n;
    v.resize(n);
    // Empty records are kept too, so that RecordRanking::record still equals the position in the
    // file.
    out.push_back(std::move(v));
  }
  bool any = false;
  for (const auto& v : out) any = any || !v.empty();
  if (!any) throw MelodyError("every humming record is empty");
  return out;
}

}  // namespace sarnovi::melody
