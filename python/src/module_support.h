// Argument checks, errors and GIL handling shared by the parts of the
// sarnovi._core module (module.cpp, matcher.cpp).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "landmark/landmark.h"
#include "tools/sarnovi/audio_io.h"

namespace sarnovi::python {

namespace py = pybind11;

// A bad argument: raised as ValueError.
struct ArgError {
  std::string message;
};

// A file that cannot be read or written: raised as OSError (the subclass
// that Python picks for the error number, e.g. FileNotFoundError).
struct FileError {
  std::string message;
  int err;
};

[[noreturn]] inline void arg_error(const std::string& m) { throw ArgError{m}; }

// Runs f with the GIL released. Every call of the module that reads audio,
// runs the library or touches a file or an index goes through here, so that
// threads run at once. f must not touch Python objects.
template <typename F>
auto without_gil(F&& f) -> decltype(f()) {
  py::gil_scoped_release release;
  return f();
}

// --- numpy arguments --------------------------------------------------------

// A read-only view of interleaved 16-bit samples in a caller's array. The
// array is held for the view's lifetime, so the samples stay valid while the
// GIL is released.
struct Pcm {
  py::array array;
  const int16_t* data = nullptr;
  int64_t frames = 0;
  int channels = 1;
};

inline Pcm pcm_arg(const py::handle& obj, const std::optional<int64_t>& channels,
                   const char* what) {
  if (!py::isinstance<py::array>(obj))
    arg_error(std::string(what) + " must be a numpy array of int16 samples, not " +
              py::str(py::type::of(obj).attr("__name__")).cast<std::string>());
  Pcm p;
  p.array = py::reinterpret_borrow<py::array>(obj);
  if (!py::array_t<int16_t>::check_(p.array))
    arg_error(std::string(what) + " must hold int16 samples in native byte order, not " +
              py::str(p.array.dtype()).cast<std::string>() +
              " (convert with .astype(numpy.int16))");
  if (!(p.array.flags() & py::array::c_style))
    arg_error(std::string(what) +
              " must be C-contiguous (pass numpy.ascontiguousarray(pcm); a strided view "
              "would be copied)");
  if (!(p.array.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_))
    arg_error(std::string(what) +
              " must be aligned to 2 bytes (an offset view of a buffer; pass numpy.array(pcm))");
  if (p.array.ndim() == 1) {
    const int64_t ch = channels.value_or(1);
    if (ch < 1) arg_error("channels must be 1 or more, not " + std::to_string(ch));
    if (ch > 65535) arg_error("channels must be at most 65535, not " + std::to_string(ch));
    p.channels = static_cast<int>(ch);
    const int64_t n = static_cast<int64_t>(p.array.shape(0));
    if (n % p.channels != 0)
      arg_error(std::string(what) + " holds " + std::to_string(n) +
                " samples, not a whole number of " + std::to_string(p.channels) +
                "-channel frames");
    p.frames = n / p.channels;
  } else if (p.array.ndim() == 2) {
    const int64_t ch = static_cast<int64_t>(p.array.shape(1));
    if (channels && *channels != ch)
      arg_error(std::string(what) + " has " + std::to_string(ch) +
                " columns (channels), but channels=" + std::to_string(*channels));
    if (ch < 1 || ch > 65535)
      arg_error(std::string(what) + " must have 1 to 65535 columns (channels), not " +
                std::to_string(ch));
    p.channels = static_cast<int>(ch);
    p.frames = static_cast<int64_t>(p.array.shape(0));
  } else {
    arg_error(std::string(what) + " must be 1-D (interleaved) or 2-D (frames, channels), not " +
              std::to_string(p.array.ndim()) + "-D");
  }
  if (p.frames == 0) arg_error(std::string(what) + " is empty (no samples)");
  p.data = static_cast<const int16_t*>(p.array.data());
  return p;
}

inline int rate_arg(int64_t rate) {
  if (rate <= 0) arg_error("rate must be a positive number of Hz, not " + std::to_string(rate));
  if (rate > INT32_MAX)
    arg_error("rate must be at most 2147483647 Hz, not " + std::to_string(rate));
  return static_cast<int>(rate);
}

// The tool's conditioning: > 2 channels averaged, then the library's resample
// chain to 8000 Hz mono.
inline std::vector<int16_t> condition(const Pcm& p, int rate) {
  return sarnovi::cli::condition_audio(p.data, p.frames, rate, p.channels, "pcm");
}

// The part of the caller's audio that the tool reads for a query: its first
// 15 s (what the extractor analyses and a session holds), or with seconds > 0
// its last `seconds` seconds, the frame counts rounded as the tool's windows
// round them. Only that part is conditioned, as the tool conditions only what
// it reads. Call with the GIL held (the view holds the array).
inline Pcm query_part(Pcm p, int rate, double seconds) {
  auto frames_of = [&](double s) {
    return static_cast<int64_t>(std::llround(std::min(s, 1e12 / rate) * rate));
  };
  if (seconds > 0) {
    const int64_t n = std::min(p.frames, frames_of(seconds));
    p.data += (p.frames - n) * p.channels;
    p.frames = n;
  } else {
    p.frames = std::min(p.frames, frames_of(static_cast<double>(kMaxSeconds)));
  }
  return p;
}

}  // namespace sarnovi::python
