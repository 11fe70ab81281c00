// sarnovi._core: the reference matcher's index and match calls
// (matcher/matcher.h), built when the matcher library is part of the build.
// Audio is conditioned as the tool conditions it; queries are printed and
// matched as `sarnovi match` does.
#include "matcher/matcher.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "python/src/module_support.h"
#include "tools/sarnovi/cli_common.h"

namespace py = pybind11;
using sarnovi::python::arg_error;
using sarnovi::python::without_gil;

namespace {

// The index's own failures (a database that cannot be opened, a locked
// index, a refused write) are OSError with the store's message, as the tool
// reports them; a refused argument (a name taken by other content, broken
// print bytes) is ValueError.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  // A store failure becomes a FileError with number 0, which reaches Python as a plain OSError and
  // not as a subclass picked by errno. Exceptions of other types pass through unchanged. No Python
  // object is touched here, so this can run with the GIL released.
  try {
    return f();
  } catch (const sarnovi::store::StoreError& e) {
    throw sarnovi::python::FileError{e.what(), 0};
  } catch (const std::invalid_argument& e) {
    arg_error(e.what());
  }
}

// Creates Python objects, so the caller must hold the GIL; the methods below call it only after
// without_gil has returned.
py::dict reference_dict(const sarnovi::matcher::Reference& r) {
  py::dict d;
  d["name"] = r.name;
  d["digest"] = r.digest;
  d["seconds"] = r.seconds;
  d["hashes"] = r.hashes;
  return d;
}

py::dict add_dict(const sarnovi::matcher::AddResult& r) {
  py::dict d = reference_dict(r.ref);
  d["added"] = r.added;
  return d;
}

// Index calls share one course: check the arguments with the GIL held, release the GIL, take mu_,
// work, and build the Python result once the GIL is back. mu_ is let go before the GIL is taken
// again, so closed(), which waits for mu_ while holding the GIL, cannot deadlock with a running
// call.
class PyIndex {
 public:
  PyIndex(const std::string& location, bool write, bool create, int64_t wait_s) {
    if (location.empty()) arg_error("index location is empty");
    if (create && !write) arg_error("create=True needs write=True");
    sarnovi::store::OpenOptions o;
    o.write = write;
    o.create = create;
    // Clamping comes before the multiplication, so that neither the 64-bit product nor the cast
    // can overflow: -5 gives 0 ms, and anything from 86400 s up gives 86400000 ms, which fits an
    // int.
    o.busy_wait_ms = static_cast<int>(std::clamp<int64_t>(wait_s, 0, 86400) * 1000);
    write_ = write;
    index_ = without_gil(
        [&] { return guarded([&] { return sarnovi::matcher::Index::open(location, o); }); });
  }

  // As `sarnovi index add`: the digest names the content, the records come
  // from the conditioned audio walked in the index's windows.
  py::dict add(const std::string& name, const py::handle& pcm, int64_t rate,
               std::optional<int64_t> channels, const std::string& digest) {
    if (name.empty()) arg_error("name is empty");
    need_write();
    sarnovi::python::Pcm p = sarnovi::python::pcm_arg(pcm, channels, "pcm");
    const int r = sarnovi::python::rate_arg(rate);
    // Conditioning and the digest need no index, so both finish before mu_ is taken and other
    // threads can use the index meanwhile. A digest that is not given is taken from the raw
    // samples as passed in, before conditioning, so the same recording at another rate or channel
    // count is other content.
    sarnovi::matcher::AddResult res = without_gil([&] {
      std::vector<int16_t> c = sarnovi::python::condition(p, r);
      const std::string d =
          digest.empty()
              ? sarnovi::matcher::content_digest(std::vector<uint8_t>(
                    reinterpret_cast<const uint8_t*>(p.data),
                    reinterpret_cast<const uint8_t*>(p.data) + p.frames * p.channels * 2))
              : digest;
      std::lock_guard<std::mutex> lk(mu_);
      sarnovi::matcher::Index& ix = open();
      return guarded([&] {
        // The records are cut with the index's own parameters, and the same parameters go along to
        // add_records. The length is that of the conditioned audio: 40000 samples give 5.0 s.
        sarnovi::matcher::PrintParams params = ix.params();
        std::vector<sarnovi::matcher::Record> recs =
            sarnovi::matcher::track_records(c.data(), c.size(), params);
        return ix.add_records(name, d, static_cast<double>(c.size()) / 8000.0, recs, params);
      });
    });
    return add_dict(res);
  }

  py::list list() {
    // The references are fetched into a C++ vector first; the dictionaries need the GIL and are
    // made after the lock is gone.
    std::vector<sarnovi::matcher::Reference> refs = without_gil([&] {
      std::lock_guard<std::mutex> lk(mu_);
      return guarded([&] { return open().list(); });
    });
    py::list out;
    for (const auto& r : refs) out.append(reference_dict(r));
    return out;
  }

  bool remove(const std::string& name) {
    need_write();
    return without_gil([&] {
      std::lock_guard<std::mutex> lk(mu_);
      return guarded([&] { return open().remove(name); });
    });
  }

  py::dict stats() {
    sarnovi::matcher::IndexStats s = without_gil([&] {
      std::lock_guard<std::mutex> lk(mu_);
      return guarded([&] { return open().stats(); });
    });
    py::dict d;
    d["references"] = s.references;
    d["hours"] = s.hours;
    d["hashes"] = s.hashes;
    d["bytes"] = s.bytes;
    d["window_s"] = s.params.window_s;
    d["hop_s"] = s.params.hop_s;
    d["fanout"] = s.params.fanout;
    return d;
  }

  // A query: print bytes (as a .print file holds them) or audio.
  py::dict match_print(const py::bytes& print, int64_t top, int64_t min_score, bool speed) {
    // Copied out of the bytes object while the GIL is held, because the parsing runs without it.
    std::string b = print;
    std::vector<uint8_t> bytes(b.begin(), b.end());
    return run_match(
        [&] {
          try {
            return sarnovi::matcher::parse_print(bytes);
          } catch (const std::invalid_argument& e) {
            arg_error(std::string("print: ") + e.what());
          }
        },
        top, min_score, speed);
  }

  py::dict match_pcm(const py::handle& pcm, int64_t rate, std::optional<int64_t> channels,
                     int64_t top, int64_t min_score, bool speed) {
    sarnovi::python::Pcm p = sarnovi::python::pcm_arg(pcm, channels, "pcm");
    const int r = sarnovi::python::rate_arg(rate);
    // A query is printed from its first 15 s (one window): only they are conditioned.
    const sarnovi::python::Pcm part = sarnovi::python::query_part(p, r, 0);
    std::vector<int16_t> c;
    return run_match(
        [&] {
          // Runs inside run_match, with mu_ held and the GIL released, so open() is allowed here
          // and Python objects are not. The min caps the query at 120000 samples, 15 s at 8000 Hz,
          // even if conditioning yields more.
          c = sarnovi::python::condition(part, r);
          sarnovi::matcher::PrintParams params = guarded([&] { return open().params(); });
          params.hop_s = params.window_s;  // a query is one window: its first 15 s
          return sarnovi::matcher::track_records(c.data(), std::min<size_t>(c.size(), 15 * 8000),
                                                 params);
        },
        top, min_score, speed);
  }

  // The release object is declared before the lock, so on return mu_ is freed first and the GIL
  // taken back second. Waits for a running call to end; closing twice does nothing more.
  void close() {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lk(mu_);
    index_.reset();
  }
  bool closed() {
    std::lock_guard<std::mutex> lk(mu_);
    return !index_;
  }

 private:
  // Common end of both query forms. `records` is called once, under mu_ and without the GIL, and
  // returns the query's records; what it captures by reference lives in the caller's frame, which
  // outlasts this call.
  template <typename Records>
  py::dict run_match(Records&& records, int64_t top, int64_t min_score, bool speed) {
    if (top < 1 || top > 1000) arg_error("top must be 1 to 1000, not " + std::to_string(top));
    if (min_score < -1) arg_error("min_score must be -1 (calibrated) or more");
    sarnovi::matcher::MatchOptions mo;
    mo.top = static_cast<int>(top);
    mo.min_score = min_score;
    mo.speed_search = speed;
    sarnovi::matcher::MatchResult res = without_gil([&] {
      std::lock_guard<std::mutex> lk(mu_);
      // Called only for its check: a closed index is reported before any work goes into making the
      // query.
      open();
      std::vector<sarnovi::matcher::Record> q = records();
      return guarded([&] { return open().match(q, mo); });
    });
    py::list cands;
    for (const auto& c : res.candidates) {
      py::dict d;
      d["reference"] = c.name;
      d["score"] = c.score;
      d["offset_s"] = c.offset_s;
      d["speed"] = c.speed;
      d["confidence"] = c.confidence;
      cands.append(d);
    }
    py::dict d;
    d["matched"] = res.matched;
    d["candidates"] = cands;
    d["query_hashes"] = res.query_hashes;
    d["threshold"] = res.threshold;
    return d;
  }

  // Reads write_ without the lock, which holds because only the constructor sets it.
  void need_write() {
    if (!write_) arg_error("the index was opened for reading (write=False)");
  }
  // Call with mu_ held and keep the reference no longer than the lock, since close() destroys the
  // index.
  sarnovi::matcher::Index& open() {
    if (!index_) arg_error("the index is closed");
    return *index_;
  }
  std::mutex mu_;  // one call at a time on the index's connection
  std::unique_ptr<sarnovi::matcher::Index> index_;
  bool write_ = false;
};

}  // namespace

namespace sarnovi::python {

void bind_matcher(py::module_& m) {
  m.attr("HAS_MATCHER") = true;
  m.attr("DEFAULT_MIN_SCORE") = sarnovi::matcher::kDefaultMinScore;
  py::class_<PyIndex>(m, "Index")
      .def(py::init<const std::string&, bool, bool, int64_t>(), py::arg("location"),
           py::arg("write"), py::arg("create"), py::arg("wait_s"))
      .def("add", &PyIndex::add, py::arg("name"), py::arg("pcm"), py::arg("rate"),
           py::arg("channels"), py::arg("digest"))
      .def("list", &PyIndex::list)
      .def("remove", &PyIndex::remove, py::arg("name"))
      .def("stats", &PyIndex::stats)
      .def("match_print", &PyIndex::match_print, py::arg("print"), py::arg("top"),
           py::arg("min_score"), py::arg("speed_search"))
      .def("match_pcm", &PyIndex::match_pcm, py::arg("pcm"), py::arg("rate"), py::arg("channels"),
           py::arg("top"), py::arg("min_score"), py::arg("speed_search"))
      .def("close", &PyIndex::close)
      .def_property_readonly("closed", &PyIndex::closed);
  // The same digest that add() takes when none is given: called on the raw 16-bit samples' bytes,
  // it yields the name add() would use for them.
  m.def("content_digest", [](const py::bytes& data) {
    std::string b = data;
    return sarnovi::matcher::content_digest(std::vector<uint8_t>(b.begin(), b.end()));
  });
}

}  // namespace sarnovi::python
