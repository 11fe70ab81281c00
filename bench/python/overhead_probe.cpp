// The C++ side of bench/python/overhead.py: the exact work that
// sarnovi.landmark_print wraps (the tool's conditioning, then its print
// call), timed in a C++ loop with the GIL released, so that the Python
// layer's cost is the difference.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "session/session.h"
#include "tools/sarnovi/audio_io.h"
#include "tools/sarnovi/queries.h"

namespace py = pybind11;

namespace {

// Seconds per call of n calls; the print length of the last one in `bytes`.
py::tuple print_loop(py::array_t<int16_t, py::array::c_style> pcm, int rate, int channels, int n) {
  if (n <= 0 || channels <= 0 || pcm.size() % channels != 0)
    throw std::invalid_argument("n and channels must be positive, pcm whole frames");
  const int16_t* data = pcm.data();
  const int64_t frames = pcm.size() / channels;
  size_t bytes = 0;
  double seconds;
  {
    py::gil_scoped_release release;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
      std::vector<int16_t> c = sarnovi::cli::condition_audio(data, frames, rate, channels, "pcm");
      bytes = sarnovi::cli::make_print(c, 0, default_setting, "pcm").size();
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
  }
  return py::make_tuple(seconds, bytes);
}

}  // namespace

PYBIND11_MODULE(_overhead_probe, m) {
  m.def("print_loop", &print_loop, py::arg("pcm"), py::arg("rate"), py::arg("channels"),
        py::arg("n"));
}
