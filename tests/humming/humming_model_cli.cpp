// Runs the tracker or one contour step on a file of values for
// humming_model.py, which compares the bits with its own model.
//
//   humming_model_cli pitch IN OUT [SPLIT]   IN: int16 samples; one pitch_do
//       over all of them, or two on the same state (SPLIT samples, then the
//       rest). OUT per call: int32 result, int32 frame_count, the
//       pitch_frame_t records, the contour floats.
//   humming_model_cli MODE IN OUT            IN: floats; MODE one of shape,
//       median, noise, tune, tail, smooth. OUT: int32 result, int32 count,
//       the count floats after the step.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "humming/humming.h"

namespace {

template <typename T>
std::vector<T> read_all(const char* path) {
  std::vector<T> v;
  FILE* f = std::fopen(path, "rb");
  if (!f) return v;
  T x;
  while (std::fread(&x, sizeof x, 1, f) == 1) v.push_back(x);
  std::fclose(f);
  return v;
}

int run_pitch(const char* in, const char* out, long split) {
  std::vector<int16_t> s = read_all<int16_t>(in);
  pitch_t* p = pitch_create(8000.0f, 10.0f);
  FILE* o = std::fopen(out, "wb");
  if (!p || !o) return 1;
  const long n = static_cast<long>(s.size());
  std::vector<std::pair<long, long>> calls = {{0, n}};
  if (split > 0 && split < n) calls = {{0, split}, {split, n - split}};
  for (const auto& [first, len] : calls) {
    const int32_t r = pitch_do(p, s.data() + first, len);
    std::fwrite(&r, 4, 1, o);
    std::fwrite(&p->frame_count, 4, 1, o);
    std::fwrite(p->frames, sizeof(pitch_frame_t), static_cast<size_t>(p->frame_count), o);
    std::fwrite(p->contour, 4, static_cast<size_t>(p->frame_count), o);
  }
  std::fclose(o);
  pitch_destroy(p);
  return 0;
}

int run_contour(const char* mode, const char* in, const char* out) {
  std::vector<float> v = read_all<float>(in);
  auto n = static_cast<int32_t>(v.size());
  float* p = v.data();
  int32_t r = 0;
  if (!std::strcmp(mode, "shape")) {
    SProcessQuery(p, n);
  } else if (!std::strcmp(mode, "median")) {
    SMedianFilter(p, n);
  } else if (!std::strcmp(mode, "noise")) {
    r = isNoise(p, n);
  } else if (!std::strcmp(mode, "tune")) {
    testDoubleHalfTune(p, n);
  } else if (!std::strcmp(mode, "tail")) {
    RemoveTailSil(p, n);
  } else if (!std::strcmp(mode, "smooth")) {
    smoothSegmentTail(p, n);
  } else {
    return 2;
  }
  FILE* o = std::fopen(out, "wb");
  if (!o) return 1;
  std::fwrite(&r, 4, 1, o);
  std::fwrite(&n, 4, 1, o);
  if (n > 0) std::fwrite(p, 4, static_cast<size_t>(n), o);
  std::fclose(o);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  if (!std::strcmp(argv[1], "pitch"))
    return run_pitch(argv[2], argv[3], argc > 4 ? std::atol(argv[4]) : 0);
  return run_contour(argv[1], argv[2], argv[3]);
}
