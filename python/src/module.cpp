// sarnovi._core: the C++ side of the Python package.
//
// Every call goes through the library's public API and the sarnovi tool's own
// conditioning, query and file-format code (tools/sarnovi, linked as
// sarnovi_cli_parts), so the module makes the same bytes as the tool. The
// friendly layer (Print, Session by name, docstrings for help()) is
// sarnovi/__init__.py; this file checks arguments, converts numpy arrays
// without copying them, and releases the GIL around everything that touches
// audio, a file or the cipher.
#include <android/log.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/crypto.h"
#include "landmark/landmark.h"
#include "python/src/module_support.h"
#include "session/session.h"
#include "tools/sarnovi/audio_io.h"
#include "tools/sarnovi/cli_common.h"
#include "tools/sarnovi/formats.h"
#include "tools/sarnovi/queries.h"

namespace py = pybind11;
using sarnovi::cli::ToolError;
using namespace sarnovi::python;  // NOLINT: the module's own helpers

namespace {

// --- errors ---------------------------------------------------------------

void translate(std::exception_ptr p) {
  // Rethrows to find the type. An exception that matches no handler leaves this function again,
  // and pybind11 then offers it to the next translator. Runs with the GIL held, which the Python
  // error calls need.
  try {
    if (p) std::rethrow_exception(p);
  } catch (const ArgError& e) {
    PyErr_SetString(PyExc_ValueError, e.message.c_str());
  } catch (const FileError& e) {
    if (e.err != 0) {
      // OSError(errno, text) builds the subclass that matches the number.
      py::object exc = py::reinterpret_borrow<py::object>(PyExc_OSError)(e.err, e.message);
      // Calling OSError may return a subclass, ENOENT for example giving FileNotFoundError, so the
      // type is read from the object made and not assumed to be OSError.
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    } else {
      PyErr_SetString(PyExc_OSError, e.message.c_str());
    }
  } catch (const ToolError& e) {
    // The tool's bad input and usage errors, with its message ("NAME: reason").
    PyErr_SetString(PyExc_ValueError, e.what());
  }
}

// File access through the tool's helpers: their ToolError becomes an OSError
// that carries the error number seen when the call failed.
template <typename F>
auto file_call(F&& f) -> decltype(f()) {
  // Cleared first, so that a number left by some earlier call is not taken for this failure. Use
  // this inside without_gil: errno is then read right after the failure, before taking the GIL
  // back can change it.
  errno = 0;
  try {
    return f();
  } catch (const ToolError& e) {
    // The number is the system's reason only where the tool reports one
    // ("cannot open: ...", "cannot read: ...", "cannot write: ...").
    const int err = std::strstr(e.what(), ": cannot ") ? errno : 0;
    throw FileError{e.what(), err};
  }
}

std::string path_arg(const py::object& path) {
  // os.fsdecode takes str, bytes and path objects alike; for other types its TypeError goes on to
  // the caller.
  std::string p = py::str(py::module_::import("os").attr("fsdecode")(path)).cast<std::string>();
  if (p.empty()) arg_error("path is empty");
  if (p == "-") arg_error("'-' means standard input or output to the tool; pass a file path");
  return p;
}

// Settings as the tool takes them (sarnovi::cli::parse_settings): a list as
// text, with or without names, or a file holding one; or a sequence of the
// seven (or eight) values in slot order.
setting_t_ settings_arg(const py::object& config) {
  // Needs the GIL throughout, as it inspects Python objects. Strings and bytes are tried before
  // the sequence form, and all forms end as one text, so parse_settings alone decides what is
  // valid.
  if (config.is_none()) return default_setting;
  std::string text;
  if (py::isinstance<py::str>(config)) {
    text = config.cast<std::string>();
  } else if (py::isinstance<py::bytes>(config)) {
    text = std::string(config.cast<py::bytes>());
  } else {
    std::vector<int64_t> v;
    try {
      v = config.cast<std::vector<int64_t>>();
    } catch (const py::cast_error&) {
      arg_error(
          "config must be the settings as integers in slot order (freq_range, time_range, four "
          "band quotas, sleep_us), a list as text, or the name of a file holding one");
    }
    // The integers are joined in order, so [3, 5, 7] becomes "3,5,7". The number of values is not
    // checked here.
    for (size_t i = 0; i < v.size(); ++i) text += (i ? "," : "") + std::to_string(v[i]);
    if (v.empty()) text = ",";  // no values: the tool's own message says so
  }
  return sarnovi::cli::parse_settings(text);
}

// Same order as settings_arg reads, so a tuple returned to Python can be passed back as config.
py::tuple settings_tuple(const setting_t_& s) {
  return py::make_tuple(s.freq_range, s.time_range, s.band_quota[0], s.band_quota[1],
                        s.band_quota[2], s.band_quota[3], s.sleep_us);
}

// Hands a vector to numpy without copying it: the array owns the vector.
template <typename T>
py::array_t<T> to_numpy(std::vector<T>&& v, std::vector<py::ssize_t> shape) {
  // Moving the vector keeps its storage in place, and the capsule deletes it when the last array
  // that refers to it is gone. The capsule is made before the array, so it also frees the vector
  // if making the array throws. The product of `shape` must equal the vector's size, as nothing
  // checks it here.
  auto* owned = new std::vector<T>(std::move(v));
  py::capsule free_when_done(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(shape, owned->data(), free_when_done);
}

py::bytes to_bytes(const std::vector<uint8_t>& v) {
  return py::bytes(reinterpret_cast<const char*>(v.data()), v.size());
}

// Returns a copy, so that callers can work without the GIL while Python code goes on to change or
// resize the original. The length is in bytes whatever the element type: an array of four 16-bit
// values gives 8 bytes.
std::vector<uint8_t> bytes_arg(const py::object& obj, const char* what) {
  if (py::isinstance<py::str>(obj)) {
    std::string s = obj.cast<std::string>();  // UTF-8
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  Py_buffer view;
  if (!PyObject_CheckBuffer(obj.ptr()) ||
      PyObject_GetBuffer(obj.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) {
    // A failed PyObject_GetBuffer leaves its own Python error set; it is cleared so that the
    // ValueError raised next is the only one.
    PyErr_Clear();
    arg_error(std::string(what) + " must be bytes (or a contiguous buffer), not " +
              py::str(py::type::of(obj).attr("__name__")).cast<std::string>());
  }
  const auto* b = static_cast<const uint8_t*>(view.buf);
  std::vector<uint8_t> v(b, b + view.len);
  PyBuffer_Release(&view);
  return v;
}

// Drops the bytes in place on return (keys, plaintexts).
struct Wiped {
  std::vector<uint8_t> v;
  ~Wiped() {
    // The volatile writes keep the compiler from dropping stores to memory that is freed right
    // afterwards. Only the vector's current storage is cleared, so give it its full size before it
    // holds anything secret: growing it would leave the old block as it was.
    volatile uint8_t* p = v.data();
    for (size_t i = 0; i < v.size(); ++i) p[i] = 0;
  }
};

// --- the session ----------------------------------------------------------

class PySession {
 public:
  // The session must exist before set_type runs, because that goes through open(). A type outside
  // 0 to 2 throws, and the session just made is freed.
  explicit PySession(int type) : s_(std::make_unique<SarnoviClientSession>()) { set_type(type); }

  bool feed(const py::handle& obj) {
    Pcm p = pcm_arg(obj, std::nullopt, "pcm");
    if (p.channels != 1)
      arg_error("pcm: a session takes mono 8000 Hz samples, not " + std::to_string(p.channels) +
                " channels (condition the audio with sarnovi.resample first)");
    // resume takes the sample count as an int, so a larger count must be refused before the cast
    // below.
    if (p.frames > INT32_MAX) arg_error("pcm: too many samples for one call");
    // True only when resume returns 0. The samples are read from p.data with the GIL released, so
    // other threads should leave the array alone until the call returns.
    return without_gil([&] {
      std::lock_guard<std::mutex> lk(mu_);
      SarnoviClientSession& s = open();
      // resume only reads the samples; it copies them into the take.
      return s.resume(const_cast<short*>(p.data), static_cast<int>(p.frames)) == 0;
    });
  }

  void stop() {
    without_gil([&] {
      std::lock_guard<std::mutex> lk(mu_);
      open().stop();
    });
  }

  py::bytes landmark(int64_t seconds) {
    if (seconds < 0)
      arg_error("seconds must be 0 (whole take) or more, not " + std::to_string(seconds));
    // 268435 s is the largest limit whose sample count, 2147480000, still fits 32 bits, so the
    // product and the cast below cannot overflow.
    if (seconds > INT32_MAX / 8000) seconds = 0;  // longer than any take: the whole take
    std::vector<uint8_t> bytes = without_gil([&] {
      std::lock_guard<std::mutex> lk(mu_);
      SarnoviClientSession& s = open();
      // Checked under the lock, because another thread can change the type through set_type until
      // then.
      if (s.mType == 2) arg_error("session: a humming session (type 2) makes no landmark query");
      int32_t n = s.mWavLen;
      // n serves only the length check; getExtFp applies the limit itself from `seconds`. With
      // 120000 samples held, a limit of 10 gives 80000, while 0 or 20 leaves 120000. A take of
      // 3000 samples is refused and reported as 0.375 s.
      if (seconds > 0 && n > seconds * 8000) n = static_cast<int32_t>(seconds * 8000);
      if (static_cast<uint32_t>(n) < sarnovi::cli::kMinPrintSamples) {
        char b[64];
        std::snprintf(b, sizeof b, "%.3f", static_cast<double>(n) / sarnovi::cli::kRate);
        arg_error(std::string("session: audio too short for a landmark query: ") + b +
                  " s at 8000 Hz, needs at least 0.5 s (4000 samples)");
      }
      // getExtFp hands over an array that this method must free. The bytes are copied out before
      // the delete, and if no array was made the pointer is still null, for which delete[] does
      // nothing.
      char* out = nullptr;
      int len = 0;
      std::vector<uint8_t> v;
      if (s.getExtFp(out, len, static_cast<int>(seconds)) == 0 && out && len > 0)
        v.assign(out, out + len);
      delete[] out;
      if (v.empty())
        arg_error(std::string("session: the extractor made no print ") +
                  (s.mSetting.freq_range < 0 || s.mSetting.time_range < 0
                       ? "(freq_range and time_range must not be negative)"
                       : "(silent audio, or every band quota 0)"));
      return v;
    });
    return to_bytes(bytes);
  }

  // Unlike landmark(), a failure or an empty result is no error here: both give empty bytes. The
  // array from getQbhFp is owned and freed as in landmark().
  py::bytes humming() {
    std::vector<uint8_t> bytes = without_gil([&] {
      std::lock_guard<std::mutex> lk(mu_);
      SarnoviClientSession& s = open();
      char* out = nullptr;
      int len = 0;
      std::vector<uint8_t> v;
      if (s.getQbhFp(out, len) == 0 && out && len > 0) v.assign(out, out + len);
      delete[] out;
      return v;
    });
    return to_bytes(bytes);
  }

  // The lock is destroyed before the release object, so mu_ is free again before this thread waits
  // for the GIL. A call in progress finishes first; every later use except close() and closed()
  // raises ValueError.
  void close() {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lk(mu_);
    s_.reset();
  }
  bool closed() {
    std::lock_guard<std::mutex> lk(mu_);
    return !s_;
  }

  int type() {
    std::lock_guard<std::mutex> lk(mu_);
    return open().mType;
  }
  void set_type(int type) {
    if (type < 0 || type > 2)
      arg_error("session type must be 0, 1 or 2, not " + std::to_string(type));
    std::lock_guard<std::mutex> lk(mu_);
    open().mType = type;
  }
  py::tuple config() {
    std::lock_guard<std::mutex> lk(mu_);
    return settings_tuple(open().mSetting);
  }
  void set_config(const py::object& config) {
    // Read before the lock is taken, as this may run Python code or open a file. If it throws, the
    // session keeps its old settings.
    setting_t_ v = settings_arg(config);
    std::lock_guard<std::mutex> lk(mu_);
    open().mSetting = v;
  }
  int sample_count() {
    std::lock_guard<std::mutex> lk(mu_);
    return open().mWavLen;
  }
  py::array_t<int16_t> samples() {
    std::lock_guard<std::mutex> lk(mu_);
    const SarnoviClientSession& s = open();
    // Copied under the lock, so the array stays valid and unchanged when the session is fed again
    // or closed.
    std::vector<int16_t> v(s.mWav, s.mWav + s.mWavLen);
    return to_numpy(std::move(v), {static_cast<py::ssize_t>(s.mWavLen)});
  }
  int record_count() {
    std::lock_guard<std::mutex> lk(mu_);
    return open().mQbhCount;
  }

 private:
  // Call with mu_ held, and do not keep the reference past the lock: close() deletes the session
  // it points to.
  SarnoviClientSession& open() const {
    if (!s_) arg_error("the session is closed");
    return *s_;
  }
  // One thread at a time inside the session (the library's rule); a second
  // Python thread waits here with the GIL released.
  std::mutex mu_;
  // Null once close() has run, which is how open() and closed() tell.
  std::unique_ptr<SarnoviClientSession> s_;
};

// --- one-shot calls -------------------------------------------------------

py::bytes landmark_print(const py::handle& pcm, int64_t rate, std::optional<int64_t> channels,
                         int64_t seconds, const py::object& config) {
  Pcm p = pcm_arg(pcm, channels, "pcm");
  const int r = rate_arg(rate);
  if (seconds < 0)
    arg_error("seconds must be 0 (whole take) or more, not " + std::to_string(seconds));
  setting_t_ s = settings_arg(config);
  // The part is chosen before conditioning, so audio beyond it is never resampled. All Python
  // arguments are converted by this point, since the block below has no GIL.
  const Pcm part = query_part(p, r, static_cast<double>(seconds));
  std::vector<uint8_t> bytes = without_gil([&] {
    std::vector<int16_t> c = condition(part, r);
    return sarnovi::cli::make_print(c, 0, s, "pcm");
  });
  return to_bytes(bytes);
}

py::array_t<int16_t> resample(const py::handle& pcm, int64_t rate,
                              std::optional<int64_t> channels) {
  Pcm p = pcm_arg(pcm, channels, "pcm");
  const int r = rate_arg(rate);
  std::vector<int16_t> c = without_gil([&] { return condition(p, r); });
  const auto n = static_cast<py::ssize_t>(c.size());
  return to_numpy(std::move(c), {n});
}

py::array_t<float> pitch_contour(const py::handle& pcm, int64_t rate,
                                 std::optional<int64_t> channels) {
  Pcm p = pcm_arg(pcm, channels, "pcm");
  const int r = rate_arg(rate);
  const Pcm part = query_part(p, r, 0);
  std::vector<float> v = without_gil([&] {
    std::vector<int16_t> c = condition(part, r);
    // Counts samples after conditioning, not those passed in: 4000 samples at 44100 Hz come to
    // about 725 at 8000 Hz and are refused.
    if (c.size() < 800)
      arg_error("pcm: too short for the pitch tracker: " + std::to_string(c.size()) +
                " samples at 8000 Hz, needs at least 800 (0.1 s)");
    return sarnovi::cli::pitch_contour(c);
  });
  const auto n = static_cast<py::ssize_t>(v.size());
  return to_numpy(std::move(v), {n});
}

py::array_t<float> spectrogram(const py::handle& pcm, int64_t rate, std::optional<int64_t> channels,
                               const py::object& config) {
  Pcm p = pcm_arg(pcm, channels, "pcm");
  const int r = rate_arg(rate);
  setting_t_ s = settings_arg(config);
  const Pcm part = query_part(p, r, 0);
  sarnovi::cli::Spectrogram sg = without_gil([&] {
    std::vector<int16_t> c = condition(part, r);
    if (c.size() < sarnovi::cli::kMinPrintSamples)
      arg_error("pcm: audio too short for the spectrogram: " + std::to_string(c.size()) +
                " samples at 8000 Hz, needs at least 4000 (0.5 s)");
    sarnovi::cli::Spectrogram g = sarnovi::cli::extractor_spectrogram(c, s);
    if (g.frames == 0) arg_error("pcm: the extractor made no spectrogram");
    return g;
  });
  // One row of 1024 values per frame, so sg.db must hold frames x 1024 floats. Moving db out
  // leaves the frames field as it was.
  return to_numpy(std::move(sg.db), {static_cast<py::ssize_t>(sg.frames), 1024});
}

py::tuple hum(const py::handle& pcm, int64_t rate, std::optional<int64_t> channels, int type,
              int64_t block_bytes) {
  Pcm p = pcm_arg(pcm, channels, "pcm");
  const int r = rate_arg(rate);
  if (type != 0 && type != 2)
    arg_error("type must be humming (2) or landmark_and_humming (0), not " + std::to_string(type));
  // Blocks are cut in bytes of 16-bit samples, so an odd size would split a sample. 240000 bytes
  // are 120000 samples, the whole 15 s at 8000 Hz.
  if (block_bytes < 2 || block_bytes > 240000 || block_bytes % 2 != 0)
    arg_error("block_bytes must be even and from 2 to 240000, not " + std::to_string(block_bytes));
  const Pcm part = query_part(p, r, 0);  // a session holds 15 s
  sarnovi::cli::HumResult h = without_gil([&] {
    std::vector<int16_t> c = condition(part, r);
    return sarnovi::cli::run_hum(c, type, static_cast<int>(block_bytes));
  });
  // Lists and tuples need the GIL, so the phrases are converted only after run_hum has returned.
  py::list phrases;
  for (const auto& ph : h.phrases)
    phrases.append(py::make_tuple(ph.time_ms, sarnovi::cli::phrase_state_name(ph.state), ph.record,
                                  ph.end_ms));
  return py::make_tuple(to_bytes(h.records), phrases, h.take_samples, h.capped, h.ambiguous);
}

// --- cipher and signature ---------------------------------------------------

std::string py_encrypt(const py::object& data, const py::object& key) {
  Wiped d{bytes_arg(data, "data")};
  Wiped k{bytes_arg(key, "key")};
  if (k.v.empty()) arg_error("key: the key is empty");
  if (d.v.empty()) arg_error("data: no data to encrypt");
  // Keeps the buffer size below within an int: at the limit of 1073741807 bytes, 2 x (len + 8) + 1
  // is 2147483631, just under INT_MAX.
  if (d.v.size() > static_cast<size_t>(INT_MAX / 2 - 16))
    arg_error("data: too much data for one payload (at most 1 GiB)");
  if (k.v.size() > static_cast<size_t>(INT_MAX)) arg_error("key: too long");
  return without_gil([&] {
    const int len = static_cast<int>(d.v.size());
    // Two output characters per byte, with room for 8 more input bytes and one closing zero: 16
    // bytes of data get 49 characters. Only the n characters reported by the cipher are returned.
    std::vector<char> out(2 * (static_cast<size_t>(len) + 8) + 1, 0);
    int n = nice_encrypt(reinterpret_cast<const char*>(d.v.data()), len, out.data(),
                         reinterpret_cast<const char*>(k.v.data()), static_cast<int>(k.v.size()));
    if (n <= 0) arg_error("data: the cipher produced no output");
    return std::string(out.data(), static_cast<size_t>(n));
  });
}

py::bytes py_decrypt(const py::object& text, const py::object& key) {
  std::vector<uint8_t> data = bytes_arg(text, "text");
  Wiped k{bytes_arg(key, "key")};
  if (k.v.empty()) arg_error("key: the key is empty");
  if (k.v.size() > static_cast<size_t>(INT_MAX)) arg_error("key: too long");
  // As the tool reads a ciphertext file: trailing blanks and line ends go.
  const std::string why = sarnovi::cli::ciphertext_fault(data);
  if (!why.empty()) arg_error("text: " + why);
  Wiped out;
  int n = without_gil([&] {
    const int len = static_cast<int>(data.size());
    // decrypt clears len/2 + 8 bytes of its output.
    out.v.assign(static_cast<size_t>(len) / 2 + 9, 0);
    int r = nice_decrypt(reinterpret_cast<const char*>(data.data()), len,
                         reinterpret_cast<char*>(out.v.data()),
                         reinterpret_cast<const char*>(k.v.data()), static_cast<int>(k.v.size()));
    // A negative result is turned into 0, so the caller gets empty bytes and no exception.
    return r < 0 ? 0 : r;
  });
  return py::bytes(reinterpret_cast<const char*>(out.v.data()), static_cast<size_t>(n));
}

std::string sign(const py::object& text) {
  std::vector<uint8_t> t = bytes_arg(text, "text");
  // The app's bytes for the text (Java's modified UTF-8, no zero byte), as the tool signs.
  const std::string m = sarnovi::cli::modified_utf8(std::string(t.begin(), t.end()));
  if (m.size() > static_cast<size_t>(INT_MAX - 80)) arg_error("text: text too long to sign");
  // Room for 32 characters and the closing zero. It starts all zero, so an empty text, for which
  // gen_sig is not called, returns an empty string.
  char sig[33] = {0};
  if (!m.empty()) without_gil([&] { gen_sig(m.c_str(), static_cast<int>(m.size()), sig); });
  return sig;
}

// --- file formats ---------------------------------------------------------

py::bytes read_file(const py::object& path) {
  const std::string p = path_arg(path);
  // file_call sits inside without_gil on purpose, so that errno is read before the GIL is taken
  // back.
  std::vector<uint8_t> v =
      without_gil([&] { return file_call([&] { return sarnovi::cli::read_input(p); }); });
  return to_bytes(v);
}

void write_file(const py::object& path, const py::bytes& data) {
  const std::string p = path_arg(path);
  std::string d = data;  // a copy: the bytes object is not touched without the GIL
  without_gil([&] { file_call([&] { sarnovi::cli::write_output(p, d.data(), d.size()); }); });
}

// An audio file as the tool reads it: (samples, rate, channels), the samples
// 1-D for mono and (frames, channels) otherwise.
py::tuple read_audio(const py::object& path) {
  const std::string p = path_arg(path);
  sarnovi::cli::Audio a =
      without_gil([&] { return file_call([&] { return sarnovi::cli::read_audio(p); }); });
  const int rate = a.rate, channels = a.channels;
  const auto frames = static_cast<py::ssize_t>(a.frames);
  // Numpy's default order varies the last axis fastest, so interleaved samples need no
  // rearranging: 16000 stereo values become shape (8000, 2).
  std::vector<py::ssize_t> shape = {frames};
  if (channels > 1) shape.push_back(channels);
  return py::make_tuple(to_numpy(std::move(a.pcm), shape), rate, channels);
}

std::vector<uint8_t> buffer_bytes(const py::object& data) { return bytes_arg(data, "data"); }

void check_print(const py::object& data, const std::string& name) {
  // Parsed only for its refusals; the records are dropped, and returning at all means the data was
  // accepted. `name` is what the messages call the data.
  std::vector<uint8_t> b = buffer_bytes(data);
  without_gil([&] { sarnovi::cli::parse_print(b, name); });
}

void check_hum(const py::object& data, const std::string& name) {
  std::vector<uint8_t> b = buffer_bytes(data);
  without_gil([&] { sarnovi::cli::parse_hum(b, name); });
}

std::string detect_kind(const py::object& data, const std::string& name) {
  std::vector<uint8_t> b = buffer_bytes(data);
  return without_gil([&] {
    // Only two kinds are told apart here, so whatever is not kPrint is reported as "hum".
    return sarnovi::cli::detect_kind(b, name) == sarnovi::cli::Kind::kPrint ? "print" : "hum";
  });
}

std::string show(const py::object& data, const std::string& name, const std::string& kind,
                 bool json) {
  if (kind != "auto" && kind != "print" && kind != "hum")
    arg_error("kind must be 'auto', 'print' or 'hum', not '" + kind + "'");
  std::vector<uint8_t> b = buffer_bytes(data);
  return without_gil([&] {
    // An explicit kind skips detection, so data of the other kind goes to the parser that was
    // asked for. Only "auto" looks at the bytes.
    sarnovi::cli::Kind k = kind == "print" ? sarnovi::cli::Kind::kPrint
                           : kind == "hum" ? sarnovi::cli::Kind::kHum
                                           : sarnovi::cli::detect_kind(b, name);
    if (k == sarnovi::cli::Kind::kPrint) {
      auto recs = sarnovi::cli::parse_print(b, name);
      return json ? sarnovi::cli::print_jsonl(recs) : sarnovi::cli::print_text(recs, name);
    }
    auto recs = sarnovi::cli::parse_hum(b, name);
    return json ? sarnovi::cli::hum_jsonl(recs) : sarnovi::cli::hum_text(recs, name);
  });
}

py::bytes split(const py::object& data, int64_t limit_ms, const std::string& name) {
  // The upper bound lets the limit be cast to int32_t below without changing its value.
  if (limit_ms <= 0 || limit_ms > INT32_MAX)
    arg_error("limit_ms must be a positive number of milliseconds, not " +
              std::to_string(limit_ms));
  std::vector<uint8_t> b = buffer_bytes(data);
  size_t k = without_gil([&] {
    // Parsing comes first, so malformed data is refused before records are counted. A limit ahead
    // of the first record is an error and does not give an empty result.
    std::vector<sarnovi::cli::PrintRecord> recs = sarnovi::cli::parse_print(b, name);
    size_t n = sarnovi::cli::split_count(b.data(), b.size(), static_cast<int32_t>(limit_ms));
    if (n == 0)
      sarnovi::cli::bad_input(
          name, "no record starts within the first " + std::to_string(limit_ms) +
                    " ms (the first starts at " +
                    std::to_string(recs.front().time * sarnovi::cli::kMsPerFrame) + " ms)");
    return n;
  });
  // k counts records, not bytes. The result is the untouched front part of the input, so nothing
  // is encoded again.
  return py::bytes(reinterpret_cast<const char*>(b.data()), k * sarnovi::cli::kPrintRecordBytes);
}

py::tuple parse_settings(const std::string& text) {
  // The GIL is released because the text may name a file that has to be read.
  setting_t_ s = without_gil([&] { return sarnovi::cli::parse_settings(text); });
  return settings_tuple(s);
}

// The library's diagnostics: on, they go to standard error as the tool's
// --log shows them ("D/sarnoviclientsession: ..."); off, nothing is logged.
void set_log(bool on) {
  if (on) {
    sarnovi::cli::enable_library_log();
  } else {
    set_is_log(0);
  }
}

}  // namespace

#ifdef SARNOVI_PY_MATCHER
namespace sarnovi::python {
void bind_matcher(py::module_& m);
}
#endif

// The arguments have no defaults here, so callers must pass each one, by position or by name;
// channels may be None.
PYBIND11_MODULE(_core, m) {
  m.doc() = "C++ core of the sarnovi package; use the names exported by sarnovi itself.";
  py::register_exception_translator(translate);

  m.def("landmark_print", &landmark_print, py::arg("pcm"), py::arg("rate"), py::arg("channels"),
        py::arg("seconds"), py::arg("config"));
  m.def("resample", &resample, py::arg("pcm"), py::arg("rate"), py::arg("channels"));
  m.def("pitch_contour", &pitch_contour, py::arg("pcm"), py::arg("rate"), py::arg("channels"));
  m.def("spectrogram", &spectrogram, py::arg("pcm"), py::arg("rate"), py::arg("channels"),
        py::arg("config"));
  m.def("hum", &hum, py::arg("pcm"), py::arg("rate"), py::arg("channels"), py::arg("type"),
        py::arg("block_bytes"));
  m.def("encrypt", &py_encrypt, py::arg("data"), py::arg("key"));
  m.def("decrypt", &py_decrypt, py::arg("text"), py::arg("key"));
  m.def("sign", &sign, py::arg("text"));
  m.def("read_file", &read_file, py::arg("path"));
  m.def("write_file", &write_file, py::arg("path"), py::arg("data"));
  m.def("read_audio", &read_audio, py::arg("path"));
  m.def("check_print", &check_print, py::arg("data"), py::arg("name"));
  m.def("check_hum", &check_hum, py::arg("data"), py::arg("name"));
  m.def("detect_kind", &detect_kind, py::arg("data"), py::arg("name"));
  m.def("show", &show, py::arg("data"), py::arg("name"), py::arg("kind"), py::arg("json"));
  m.def("split", &split, py::arg("data"), py::arg("limit_ms"), py::arg("name"));
  m.def("parse_settings", &parse_settings, py::arg("text"));
  // A function and not an attribute, so the tuple is built from default_setting at each call.
  m.def("default_settings", [] { return settings_tuple(default_setting); });
  m.def("set_log", &set_log, py::arg("on"));

  py::class_<PySession>(m, "Session")
      .def(py::init<int>(), py::arg("type"))
      .def("feed", &PySession::feed, py::arg("pcm"))
      .def("stop", &PySession::stop)
      .def("landmark", &PySession::landmark, py::arg("seconds"))
      .def("humming", &PySession::humming)
      .def("close", &PySession::close)
      .def_property_readonly("closed", &PySession::closed)
      .def_property("type", &PySession::type, &PySession::set_type)
      .def_property("config", &PySession::config, &PySession::set_config)
      .def_property_readonly("sample_count", &PySession::sample_count)
      .def_property_readonly("record_count", &PySession::record_count)
      .def("samples", &PySession::samples);

#ifdef SARNOVI_PY_MATCHER
  sarnovi::python::bind_matcher(m);
#else
  // Without the matcher there is no Index class and no content_digest in the module, so Python
  // code must test this flag before using them.
  m.attr("HAS_MATCHER") = false;
#endif
  m.attr("VERSION") = SARNOVI_VERSION;
  m.attr("SAMPLE_RATE") = sarnovi::cli::kRate;
  m.attr("SESSION_SAMPLES") = sarnovi::cli::kSessionSamples;
  m.attr("PRINT_RECORD_BYTES") = sarnovi::cli::kPrintRecordBytes;
  m.attr("HUM_VALUES") = sarnovi::cli::kHumValues;
  m.attr("MS_PER_FRAME") = sarnovi::cli::kMsPerFrame;
}
