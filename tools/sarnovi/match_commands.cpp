/*
 * Builds, lists, queries and measures an index of landmark prints. Reference audio is conditioned
 * to 8000 Hz mono, cut into records and stored; audio queries take the same path before they are
 * matched, for single matches and for evaluation alike. Parsing fills static option structs and
 * stores one command in the caller's run, which is called later. Commands open the index through
 * open_index and wrap store calls in guarded, so engine errors leave as ToolError. Adding and
 * removing each use one write transaction, committed only after the last change.
 */
#include "tools/sarnovi/match_commands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "matcher/eval.h"
#include "matcher/matcher.h"
#include "tools/sarnovi/audio_io.h"
#include "tools/sarnovi/cli_common.h"
#include "tools/sarnovi/commands.h"
#include "tools/sarnovi/melody_commands.h"

namespace sarnovi::cli {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using sarnovi::matcher::Index;
using sarnovi::store::StoreError;

// A writing command may create the index, a reading one may not. The wait is given in seconds and
// handed on in milliseconds: 60 becomes 60000, and a negative value counts as 0.
std::unique_ptr<Index> open_index(const std::string& location, bool write, int wait_s = 60) {
  sarnovi::store::OpenOptions o;
  o.write = write;
  o.create = write;
  o.busy_wait_ms = std::max(0, wait_s) * 1000;
  try {
    return Index::open(location, o);
  } catch (const StoreError& e) {
    throw ToolError(kExitBadInput, e.what());
  }
}

// Runs `f`, turning index errors into the tool's error line.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  // Returns whatever f returns. Only StoreError is translated; other exceptions pass through,
  // which cmd_index_add relies on to catch std::invalid_argument around a guarded call.
  try {
    return f();
  } catch (const StoreError& e) {
    throw ToolError(kExitBadInput, e.what());
  }
}

// Fixed notation, so fmt(0.12345, 3) gives "0.123". Text beyond 63 characters is cut by snprintf
// and not written past the buffer.
std::string fmt(double v, int decimals) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

std::string duration_text(double s) {
  // Rounds once, before the split into parts, so 59.6 s becomes 0:01:00 and never shows 60
  // seconds. 3725.4 s becomes 3725 and prints as 1:02:05.
  long t = std::lround(s);
  char b[32];
  std::snprintf(b, sizeof b, "%ld:%02ld:%02ld", t / 3600, (t / 60) % 60, t % 60);
  return b;
}

// Files given, and the audio files anywhere under the folders given (sorted).
std::vector<std::string> walk_inputs(const std::vector<std::string>& inputs) {
  std::vector<std::string> out;
  for (const auto& in : inputs) {
    // A file named outright is kept whatever its extension; the extension test below applies only
    // to what is found in folders. Names given twice stay twice.
    if (!is_directory(in)) {
      out.push_back(in);
      continue;
    }
    std::vector<std::string> found;
    std::error_code ec;
    // Subfolders without read permission are passed over, while a failure to open the given folder
    // itself is an error. Links to folders aren't followed, as that option isn't set.
    fs::recursive_directory_iterator it(in, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) bad_input(in, "cannot read the folder: " + ec.message());
    for (; it != end; it.increment(ec)) {
      if (ec) bad_input(in, "cannot read the folder: " + ec.message());
      if (!it->is_regular_file(ec)) continue;
      std::string p = it->path().string();
      if (is_audio_extension(extension(p))) found.push_back(p);
    }
    // The file system gives entries in no fixed order; sorting makes repeated runs handle a folder
    // alike. Only the part from this folder is sorted, so the order of the inputs remains.
    std::sort(found.begin(), found.end());
    if (found.empty()) warn(in + ": no audio files in the folder");
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

// Conditioned 8000 Hz mono audio of a file.
std::vector<int16_t> conditioned(const std::string& path) {
  Audio a = read_audio(path);
  return condition_audio(a, path);
}

// A query's records: a .print file is taken as it is, anything else is audio.
std::vector<sarnovi::matcher::Record> query_records(Index& index, const std::string& path) {
  // The name's extension decides, not the content. The matcher's own parser is used because its
  // records are what match() takes; its std::invalid_argument is turned into an error that names
  // the file.
  if (extension(path) == "print") {
    try {
      return sarnovi::matcher::parse_print(read_input(path));
    } catch (const std::invalid_argument& e) {
      bad_input(display_name(path), e.what());
    }
  }
  // A query is printed from its first 15 s (one window): only those are decoded.
  DecodeOptions first;
  // Limits the decoding itself, so a long recording costs no more than its first 15 s.
  first.window.length_s = 15.0;
  Audio a = read_audio(path, first);
  std::vector<int16_t> pcm = condition_audio(a, path);
  // Taken from the index, so the query is printed with the parameters its references were printed
  // with.
  sarnovi::matcher::PrintParams p = guarded([&] { return index.params(); });
  // A hop as long as the window makes windows follow each other without overlap, unlike
  // references, whose hop may be shorter.
  p.hop_s = p.window_s;
  // Passes on at most 15 * 8000 = 120000 samples, even if conditioning returned more; a shorter
  // query is used whole.
  return sarnovi::matcher::track_records(pcm.data(), std::min<size_t>(pcm.size(), 15 * 8000), p);
}

// Rounds for output only: an offset of 12.3456 s is written as 12.35, speed keeps four decimals
// and confidence three. The score is written as it is.
json candidate_json(const sarnovi::matcher::Candidate& c) {
  return json{{"reference", c.name},
              {"score", c.score},
              {"offset_s", std::round(c.offset_s * 100.0) / 100.0},
              {"speed", std::round(c.speed * 10000.0) / 10000.0},
              {"confidence", std::round(c.confidence * 1000.0) / 1000.0}};
}

// Never returns 0, even when the system can't tell its number of CPUs. cmd_index_add steps through
// its files by this number, and a step of 0 would never end.
unsigned worker_count(unsigned jobs) {
  if (jobs) return jobs;
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

}  // namespace

// Decodes files in parallel but writes to the index from this thread alone. Options are checked
// first, then each batch is decoded, joined and added, and one commit closes the command.
int cmd_index_add(const IndexAddOptions& o) {
  if (!o.name.empty() && o.inputs.size() != 1) usage_error("--name needs exactly one input file");
  for (const auto& in : o.inputs)
    if (in == "-") usage_error("index add reads files and folders, not standard input");
  std::vector<std::string> files = walk_inputs(o.inputs);
  // The second check is needed after folders have been expanded: a folder holding a single audio
  // file is one input and one file, but files[0] then differs from the name given.
  if (!o.name.empty() && (files.size() != 1 || files[0] != o.inputs[0]))
    usage_error("--name needs exactly one input file");
  // Opened after the checks on --name and the inputs, so a usage error found there doesn't create
  // an index.
  auto index = open_index(o.index, true, o.wait_s);
  sarnovi::matcher::PrintParams params = guarded([&] { return index->params(); });
  // An index without a stored fanout counts as new. Only then may --hop and --fanout choose
  // values; later they must equal the ones in use, so that all references are printed alike.
  const bool fresh = guarded([&] { return index->store().meta("landmark.fanout").empty(); });
  // 0 stands for an option that wasn't given. A hop longer than the window is refused because it
  // would leave stretches of the track in no window.
  if (o.hop_s) {
    if (o.hop_s < 1 || o.hop_s > params.window_s)
      usage_error("--hop must be between 1 and " + std::to_string(params.window_s));
    if (!fresh && o.hop_s != params.hop_s)
      usage_error("this index walks tracks every " + std::to_string(params.hop_s) +
                  " s; --hop cannot change it");
    params.hop_s = o.hop_s;
  }
  if (o.fanout) {
    if (!fresh && o.fanout != params.fanout)
      usage_error("this index pairs each anchor with " + std::to_string(params.fanout) +
                  " targets; --fanout cannot change it");
    params.fanout = o.fanout;
  }

  // Result of one file, filled by a single worker. When error isn't empty, the other results are
  // not used.
  struct Item {
    std::string digest;
    double seconds = 0;
    std::vector<sarnovi::matcher::Record> records;
    std::string error;
    bool skip = false;
  };
  const unsigned jobs = worker_count(o.jobs);
  int failed = 0;
  json out = json::array();
  // The whole command is one transaction: an interruption, a full disk or a
  // failing engine leaves the index as it was. A file that cannot be read is
  // reported and left out; the others go in.
  // Taken when the first file has been decoded, so that other writers wait
  // only while this command writes.
  std::unique_ptr<sarnovi::store::WriteTransaction> tx;
  std::string report;  // written once the transaction has committed
  // Works in batches of one file per worker: 10 files with 4 jobs give 0-3, 4-7 and 8-9. Only the
  // records of the current batch are held in memory.
  for (size_t first = 0; first < files.size(); first += jobs) {
    const size_t last = std::min(files.size(), first + jobs);
    std::vector<Item> items(last - first);
    // Each call writes only its own items[k] and reads the shared params, so no lock is needed.
    // Failures must be caught in here, since an exception that leaves a thread's function ends the
    // whole program.
    auto work = [&](size_t k) {
      Item& it = items[k];
      const std::string& path = files[first + k];
      try {
        // Computed from the bytes of the file and not from its sound, so the same recording in
        // another format has another digest.
        it.digest = sarnovi::matcher::content_digest(read_input(path));
        std::vector<int16_t> pcm = conditioned(path);
        it.seconds = static_cast<double>(pcm.size()) / 8000.0;
        it.records = sarnovi::matcher::track_records(pcm.data(), pcm.size(), params);
      } catch (const ToolError& e) {
        it.error = e.what();
      } catch (const std::bad_alloc&) {
        it.error = display_name(path) + ": out of memory";
      }
    };
    std::vector<std::thread> threads;
    // Starts at 1 because this thread does item 0 itself. A batch of one file therefore starts no
    // thread, and the number at work never exceeds jobs.
    for (size_t k = 1; k < items.size(); ++k) threads.emplace_back(work, k);
    work(0);
    // All results must be complete before the loop below reads them.
    for (auto& t : threads) t.join();
    // Goes through the batch in file order, so the output and the order of insertion don't depend
    // on which thread finished first.
    for (size_t k = 0; k < items.size(); ++k) {
      const std::string& path = files[first + k];
      Item& it = items[k];
      if (!it.error.empty()) {
        err_line("sarnovi: error: " + it.error);
        ++failed;
        continue;
      }
      const std::string name = o.name.empty() ? path : o.name;
      sarnovi::matcher::AddResult r;
      // Opened once and kept through the later batches, so that every addition falls under the
      // same commit.
      if (!tx) {
        guarded([&] {
          tx = std::make_unique<sarnovi::store::WriteTransaction>(index->store());
          return 0;
        });
      }
      try {
        // A std::invalid_argument concerns this one file, which is counted as failed and left out.
        // A store error becomes a ToolError, leaves the function and skips the commit for all
        // files.
        r = guarded(
            [&] { return index->add_records(name, it.digest, it.seconds, it.records, params); });
      } catch (const std::invalid_argument& e) {
        err_line("sarnovi: error: " + display_name(path) + ": " + e.what());
        ++failed;
        continue;
      }
      // When nothing was added, r.ref describes the reference already there, possibly under
      // another name, as in "already indexed b.wav (as a.wav)".
      if (r.added) {
        if (!o.json)
          report += ("added " + r.ref.name + " (" + duration_text(r.ref.seconds) + ", " +
                     std::to_string(r.ref.hashes) + " hashes)\n");
      } else {
        if (!o.json)
          report += ("already indexed " + path +
                     (r.ref.name != path ? " (as " + r.ref.name + ")" : "") + "\n");
      }
      // Holds files that were added and files already present, told apart by "added". Failed files
      // appear only on standard error.
      out.push_back(json{{"file", path},
                         {"reference", r.ref.name},
                         {"added", r.added},
                         {"seconds", std::round(r.ref.seconds * 1000.0) / 1000.0},
                         {"hashes", r.ref.hashes}});
    }
  }
  // Without a single decoded file no transaction was opened and there is nothing to commit.
  if (tx) {
    guarded([&] {
      tx->commit();
      return 0;
    });
  }
  write_stdout(o.json ? out.dump() + "\n" : report);
  // Reports bad input if any file failed, although the others have been committed by now.
  return failed ? kExitBadInput : kExitOk;
}

// Reads without a write transaction. An empty index gives "[]" as JSON and no output as text; the
// digest is shown only in the JSON.
int cmd_index_list(const IndexListOptions& o) {
  auto index = open_index(o.index, false);
  auto refs = guarded([&] { return index->list(); });
  if (o.json) {
    json a = json::array();
    for (const auto& r : refs)
      a.push_back(json{{"reference", r.name},
                       {"seconds", std::round(r.seconds * 1000.0) / 1000.0},
                       {"hashes", r.hashes},
                       {"digest", r.digest}});
    write_stdout(a.dump() + "\n");
    return kExitOk;
  }
  for (const auto& r : refs)
    write_stdout(r.name + "\t" + duration_text(r.seconds) + "\t" + std::to_string(r.hashes) +
                 " hashes\n");
  return kExitOk;
}

// The transaction is opened before the first removal, because the removals happen one by one
// before it is known whether every name exists.
int cmd_index_remove(const IndexRemoveOptions& o) {
  auto index = open_index(o.index, true, o.wait_s);
  std::unique_ptr<sarnovi::store::WriteTransaction> tx;
  guarded([&] {
    tx = std::make_unique<sarnovi::store::WriteTransaction>(index->store());
    return 0;
  });
  // All names are tried before the verdict, but the error names just the first missing one.
  std::vector<std::string> missing;
  for (const auto& n : o.names) {
    bool removed = guarded([&] { return index->remove(n); });
    if (!removed) missing.push_back(n);
  }
  // All or nothing: a name that is not there removes none of them.
  if (!missing.empty()) bad_input(missing[0], "no such reference in the index (nothing removed)");
  guarded([&] {
    tx->commit();
    return 0;
  });
  // Printed after the commit, so no removal is announced that could still fail.
  for (const auto& n : o.names) write_stdout("removed " + n + "\n");
  return kExitOk;
}

int cmd_index_stats(const IndexListOptions& o) {
  auto index = open_index(o.index, false);
  auto s = guarded([&] { return index->stats(); });
  // Avoids a division by zero when the index holds no audio. 3145728 bytes over 1.5 hours give
  // 2097152 per hour, shown in the text as 2.0 MiB.
  const double per_hour = s.hours > 0 ? static_cast<double>(s.bytes) / s.hours : 0.0;
  if (o.json) {
    write_stdout(json{{"references", s.references},
                      {"hours", std::round(s.hours * 10000.0) / 10000.0},
                      {"hashes", s.hashes},
                      {"bytes", s.bytes},
                      {"bytes_per_hour", std::llround(per_hour)},
                      {"engine", index->store().dialect() == sarnovi::store::Dialect::kSqlite
                                     ? "sqlite"
                                     : "postgresql"},
                      {"window_s", s.params.window_s},
                      {"hop_s", s.params.hop_s},
                      {"fanout", s.params.fanout}}
                     .dump() +
                 "\n");
    return kExitOk;
  }
  write_stdout("references  " + std::to_string(s.references) + "\n");
  write_stdout("hours       " + fmt(s.hours, 3) + "\n");
  write_stdout("hashes      " + std::to_string(s.hashes) + "\n");
  write_stdout("bytes       " + std::to_string(s.bytes) + " (" + fmt(per_hour / 1048576.0, 1) +
               " MiB per hour)\n");
  write_stdout("prints      windows of " + std::to_string(s.params.window_s) + " s every " +
               std::to_string(s.params.hop_s) + " s, " + std::to_string(s.params.fanout) +
               " targets per anchor\n");
  return kExitOk;
}

int cmd_match(const MatchOptionsCli& o) {
  auto index = open_index(o.index, false);
  sarnovi::matcher::MatchOptions mo;
  // Asks for at least one candidate, since the best one is needed for the result line even without
  // a list.
  mo.top = std::max(o.top, 1);
  mo.min_score = o.min_score;
  mo.speed_search = o.speed_search;
  int failed = 0;
  for (const auto& q : o.queries) {
    sarnovi::matcher::MatchResult r;
    try {
      auto records = query_records(*index, q);
      r = guarded([&] { return index->match(records, mo); });
    } catch (const ToolError& e) {
      // In a list of queries, bad input in one is reported and the rest still run, with the
      // failure kept for the exit status. A single query, or an error of another kind, goes up to
      // main.
      if (e.status() != kExitBadInput || o.queries.size() == 1) throw;
      report_error(e);
      ++failed;
      continue;
    }
    const std::string name = display_name(q);
    if (o.json) {
      // Candidates are listed whether or not the best one reached the threshold; a reader has to
      // look at "match", and "best" is present only after a match.
      json c = json::array();
      for (const auto& x : r.candidates) c.push_back(candidate_json(x));
      json j{{"query", name},
             {"match", r.matched},
             {"threshold", r.threshold},
             {"query_hashes", r.query_hashes},
             {"candidates", c}};
      // Relies on a match having at least one candidate.
      if (r.matched) j["best"] = candidate_json(r.candidates[0]);
      write_stdout(j.dump() + "\n");
      continue;
    }
    std::string line = name + ": ";
    if (r.matched) {
      const auto& b = r.candidates[0];
      line += b.name + " at " + fmt(b.offset_s, 2) + " s, score " + std::to_string(b.score) +
              ", confidence " + fmt(b.confidence, 3);
      if (o.speed_search) line += ", speed " + fmt(b.speed, 3);
    } else {
      line += "no match";
      // Shows how close the nearest candidate came, for example "no match (best a.wav, score 7 <
      // 12)".
      if (!r.candidates.empty())
        line += " (best " + r.candidates[0].name + ", score " +
                std::to_string(r.candidates[0].score) + " < " + std::to_string(r.threshold) + ")";
    }
    write_stdout(line + "\n");
    // After a match the first candidate is already in the line above, so the list starts at "2.";
    // without one it starts at "1.". With --top 1 there is no list.
    for (size_t i = r.matched ? 1 : 0; i < r.candidates.size() && o.top > 1; ++i) {
      const auto& c = r.candidates[i];
      write_stdout("  " + std::to_string(i + 1) + ". " + c.name + " at " + fmt(c.offset_s, 2) +
                   " s, score " + std::to_string(c.score) + "\n");
    }
  }
  return failed ? kExitBadInput : kExitOk;
}

namespace {

// Answers evaluation queries through the same query_records and match as cmd_match. Each instance
// opens its own index for reading and adds up its timings without a lock, so it must not be used
// by two threads at once.
class LandmarkAnswerer : public sarnovi::eval::Answerer {
 public:
  LandmarkAnswerer(const std::string& location, const sarnovi::eval::Settings& settings)
      : index_(open_index(location, false)) {
    // Settings arrive as text under the names cmd_eval writes. A missing min_score leaves the
    // matcher's default in place, and speed search is on only for exactly "1".
    auto ms = settings.find("min_score");
    if (ms != settings.end()) options_.min_score = std::stoll(ms->second);
    auto sp = settings.find("speed_search");
    options_.speed_search = sp != settings.end() && sp->second == "1";
  }
  sarnovi::eval::Answer answer(const sarnovi::eval::QueryLine& q) override {
    sarnovi::eval::Answer a;
    try {
      auto records = query_records(*index_, q.query);
      // The clock starts after the query has been read and printed, so the time covers the index
      // lookup alone. A query that fails adds neither time nor count.
      auto t0 = std::chrono::steady_clock::now();
      auto r = guarded([&] { return index_->match(records, options_); });
      ms_ +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      ++n_;
      a.matched = r.matched;
      for (const auto& c : r.candidates) {
        a.ranked.push_back(c.name);
        a.scores.push_back(static_cast<double>(c.score));
      }
      // The confidence is that of the top candidate, also when it stayed below the threshold; 0
      // means that there was no candidate.
      a.confidence = r.candidates.empty() ? 0.0 : r.candidates[0].confidence;
    } catch (const ToolError& e) {
      // A query that can't be read or matched becomes an answer with an error text, and the
      // evaluation goes on.
      a.error = e.what();
    }
    return a;
  }
  std::map<std::string, double> extra() override {
    // Gives the sum and the count, not the mean: 200 ms over 40 queries is 5 ms each.
    return {{"match_ms_total", ms_}, {"match_count", static_cast<double>(n_)}};
  }

 private:
  std::unique_ptr<Index> index_;
  sarnovi::matcher::MatchOptions options_;
  double ms_ = 0;
  int64_t n_ = 0;
};

// Rates appear only where there are queries to divide by. A group without members has no "top1" at
// all, which a reader can tell from a rate of 0.
json rates_json(const sarnovi::eval::Rates& r) {
  json j{{"members", r.members}, {"nonmembers", r.nonmembers}, {"errors", r.errors}};
  if (r.members) {
    j["top1"] = r.top1_rate();
    j["top5"] = r.top5_rate();
    j["top10"] = r.top10_rate();
    j["mrr"] = r.mrr();
    j["wrong"] = r.wrong;
  }
  if (r.nonmembers) {
    j["false_positives"] = r.false_pos;
    j["false_positive_rate"] = r.fp_rate();
  }
  return j;
}

// 3 of 8 gives "37.5%"; an empty group gives "-" in place of a division by zero.
std::string pct(int num, int den) { return den ? fmt(100.0 * num / den, 1) + "%" : "-"; }

std::string rates_row(const std::string& label, const sarnovi::eval::Rates& r) {
  char b[256];
  // The column widths repeat those of the header line in cmd_eval, and the two must be changed
  // together. A label over 22 characters pushes its row to the right. The temporary strings live
  // until snprintf has returned.
  std::snprintf(b, sizeof b, "%-22s %7d %8s %8s %8s %6s %9d %8s\n", label.c_str(), r.members,
                pct(r.top1, r.members).c_str(), pct(r.top5, r.members).c_str(),
                pct(r.top10, r.members).c_str(), r.members ? fmt(r.mrr(), 3).c_str() : "-",
                r.nonmembers, pct(r.false_pos, r.nonmembers).c_str());
  return b;
}

}  // namespace

void add_matcher_subcommands(CLI::App& app, std::function<int()>& run,
                             const std::function<void(CLI::App*)>& common) {
  const char* kIndexHelp = "Index: an SQLite file, or a postgresql:// URI";
  auto* index = app.add_subcommand("index", "Reference index: add, list, remove, stats");
  index->require_subcommand(1, 1);
  index->set_help_all_flag();
  // The option structs are static because the parser writes to them, and run reads them, after
  // this function has returned. The lambdas given to run can therefore do without captures.
  static IndexAddOptions ia;
  auto* iadd =
      index->add_subcommand("add", "Adds reference recordings (files or folders, recursively)");
  iadd->add_option("INDEX", ia.index, kIndexHelp)->required();
  iadd->add_option("AUDIO", ia.inputs, "Audio files or folders")->required();
  iadd->add_option("--name", ia.name,
                   "Name of the reference (one file; default: the path as given)");
  // The range keeps 0 from being typed, which cmd_index_add reads as "not given".
  iadd->add_option("--hop", ia.hop_s, "New index: a 15-s window every N seconds (default 10)")
      ->check(CLI::Range(1, 15));
  iadd->add_option("--fanout", ia.fanout, "New index: targets paired with each anchor (default 6)")
      ->check(CLI::Range(1, 64));
  iadd->add_option("-j,--jobs", ia.jobs, "Files decoded in parallel (default: one per CPU)");
  iadd->add_option("--wait", ia.wait_s, "Seconds to wait for another writer (default 60)")
      ->check(CLI::NonNegativeNumber);
  iadd->add_flag("--json", ia.json, "One JSON array of the files added");
  common(iadd);
  // run belongs to the caller and is captured by reference, so it has to outlive the parse.
  iadd->callback([&run] { run = [] { return cmd_index_add(ia); }; });
  static IndexListOptions il;
  auto* ilist = index->add_subcommand("list", "Lists the references");
  ilist->add_option("INDEX", il.index, kIndexHelp)->required();
  ilist->add_flag("--json", il.json, "JSON array");
  common(ilist);
  ilist->callback([&run] { run = [] { return cmd_index_list(il); }; });
  static IndexRemoveOptions ir;
  auto* irm = index->add_subcommand("remove", "Removes references by name (all or none)");
  irm->add_option("INDEX", ir.index, kIndexHelp)->required();
  irm->add_option("NAME", ir.names, "Reference names as listed")->required();
  irm->add_option("--wait", ir.wait_s, "Seconds to wait for another writer (default 60)")
      ->check(CLI::NonNegativeNumber);
  common(irm);
  irm->callback([&run] { run = [] { return cmd_index_remove(ir); }; });
  // Same type as for list, but a struct of its own, so that the two subcommands don't write to the
  // same fields.
  static IndexListOptions is;
  auto* istats = index->add_subcommand("stats", "References, hours, hashes and bytes");
  istats->add_option("INDEX", is.index, kIndexHelp)->required();
  istats->add_flag("--json", is.json, "JSON object");
  common(istats);
  istats->callback([&run] { run = [] { return cmd_index_stats(is); }; });

  static MatchOptionsCli mo;
  auto* match = app.add_subcommand(
      "match", "Names the reference of each query (audio, .print, or .hum against the melodies)");
  match->add_option("INDEX", mo.index, kIndexHelp)->required();
  match->add_option("QUERY", mo.queries, "Query audio files, .print files or .hum files")
      ->required();
  match->add_option("--top", mo.top, "Candidates to show (default 1)")->check(CLI::Range(1, 100));
  match
      ->add_option("--min-score", mo.min_score,
                   "Score a match needs (default: the calibrated threshold)")
      ->check(CLI::NonNegativeNumber);
  match->add_flag("--speed-search", mo.speed_search,
                  "Also try playback speeds within +-3 % (31 times the cost)");
  match->add_flag("--json", mo.json, "One JSON object per query");
  match->add_flag("--humming", mo.humming,
                  "Audio queries are hummed: humming records made by a session, ranked against "
                  "the melodies (.hum queries always are)");
  match->add_flag("--records", mo.records, "Humming: also rank the melodies for every record");
  common(match);
  // The choice between the two matchers waits until parsing is done, because it depends on the
  // query names. One .hum file or --humming sends all queries of the call to the humming matcher.
  match->callback([&run, match] {
    bool hum = mo.humming;
    for (const auto& q : mo.queries) hum = hum || is_hum_file(q);
    if (!hum) {
      run = [] { return cmd_match(mo); };
      return;
    }
    HumMatchOptions ho;
    ho.index = mo.index;
    ho.queries = mo.queries;
    // Counting the option tells a typed "--top 1" from the default: humming shows 5 candidates
    // unless a number was given, landmark queries use the value in mo.
    ho.top = match->count("--top") > 0 ? mo.top : 5;
    ho.records = mo.records;
    ho.json = mo.json;
    // ho is local to this callback, so the lambda takes a copy that lasts until run is called.
    run = [ho] { return cmd_hum_match(ho); };
  });

  static EvalOptions ev;
  auto* eval = app.add_subcommand("eval", "Recognition report of a query list against an index");
  eval->add_option("INDEX", ev.index, kIndexHelp)->required();
  eval->add_option("--queries", ev.queries,
                   "Tab-separated list: QUERY, EXPECTED (or none), [LENGTH, [CONDITION]]")
      ->required();
  // Not limited to fixed words here; cmd_eval checks the kind against the backends registered at
  // that time.
  eval->add_option("--kind", ev.kind, "Which matcher answers: landmark (default) or humming");
  eval->add_option("--json", ev.json, "Write the report as JSON to a file (- : stdout, no table)");
  eval->add_option("--plot", ev.plot, "Picture of the rates (.png, .svg, .pdf)");
  eval->add_option("--answers", ev.answers, "Write every answer as a tab-separated file");
  eval->add_option("--min-score", ev.min_score, "Score a match needs (default: the matcher's own)")
      ->check(CLI::NonNegativeNumber);
  eval->add_flag("--speed-search", ev.speed_search, "Landmark: also try speeds within +-3 %");
  eval->add_option("-j,--jobs", ev.jobs, "Queries in parallel (default: one per CPU)");
  common(eval);
  eval->callback([&run] { run = [] { return cmd_eval(ev); }; });
}

// Makes the kind "landmark" known to the evaluator. No index is opened here: the stored function
// does that each time it is asked for an answerer.
void register_eval_backends() {
  sarnovi::eval::register_backend(
      {"landmark",
       [](const std::string& location,
          const sarnovi::eval::Settings& settings) -> std::unique_ptr<sarnovi::eval::Answerer> {
         return std::make_unique<LandmarkAnswerer>(location, settings);
       }});
}

// Resolves the backend, reads the list, tests that the index opens, evaluates, and then writes the
// results. Answers and picture come before the report, which is last on standard output.
int cmd_eval(const EvalOptions& o) {
  // Must come before find_backend, which would otherwise not find the landmark kind.
  register_eval_backends();
  const sarnovi::eval::Backend* b = sarnovi::eval::find_backend(o.kind);
  if (!b) {
    std::string known;
    for (const auto& k : sarnovi::eval::backend_kinds()) known += (known.empty() ? "" : ", ") + k;
    usage_error("unknown --kind '" + o.kind + "' (known: " + known + ")");
  }
  std::vector<sarnovi::eval::QueryLine> queries;
  try {
    queries = sarnovi::eval::read_query_list(o.queries);
  } catch (const std::runtime_error& e) {
    throw ToolError(kExitBadInput, e.what());
  }
  // Query paths are relative to the list's folder.
  const std::string base = fs::path(o.queries).parent_path().string();
  // A list at lists/q.tsv turns "a.wav" into "lists/a.wav". Absolute paths stay, and a list named
  // without a folder leaves every path as it is.
  for (auto& q : queries)
    if (!q.query.empty() && q.query[0] != '/' && !base.empty()) q.query = base + "/" + q.query;
  // A clear error before any thread starts.
  if (o.kind == "landmark")
    open_index(o.index, false);
  else
    b->open(o.index, {});
  Progress progress(queries.size(), "eval");
  sarnovi::eval::Report rep;
  try {
    sarnovi::eval::Settings settings;
    // A negative value means that the option wasn't given, so no entry is made and the matcher's
    // own threshold applies. A typed 0 is passed on as a real threshold.
    if (o.min_score >= 0) settings["min_score"] = std::to_string(o.min_score);
    if (o.speed_search) settings["speed_search"] = "1";
    rep = sarnovi::eval::evaluate(*b, o.index, queries, worker_count(o.jobs), settings,
                                  [&] { progress.step(); });
  } catch (const StoreError& e) {
    throw ToolError(kExitBadInput, e.what());
  }

  json j{{"kind", rep.kind}, {"all", rates_json(rep.all)}, {"seconds", rep.seconds}};
  json bl = json::object(), bc = json::object(), blc = json::array();
  for (const auto& kv : rep.by_length)
    bl[kv.first.empty() ? "-" : kv.first] = rates_json(kv.second);
  for (const auto& kv : rep.by_condition)
    bc[kv.first.empty() ? "-" : kv.first] = rates_json(kv.second);
  // Here the key is a pair, which can't be the name of a JSON member, so the groups form an array
  // with length and condition as fields.
  for (const auto& kv : rep.by_length_condition) {
    json r = rates_json(kv.second);
    r["length"] = kv.first.first;
    r["condition"] = kv.first.second;
    blc.push_back(r);
  }
  j["by_length"] = bl;
  j["by_condition"] = bc;
  j["by_length_condition"] = blc;
  j["extra"] = rep.extra;
  int errors = 0;
  // Failed queries are shown as warnings and remain in the report; they don't change the exit
  // status.
  for (const auto& qa : rep.answers) {
    if (!qa.second.error.empty()) {
      ++errors;
      err_line("sarnovi: warning: " + qa.second.error);
    }
  }

  // The fields of a row must keep the order of the header. The best candidate and its score are
  // written even when matched is 0, and missing candidates leave an empty name with score 0.
  if (!o.answers.empty()) {
    std::ostringstream s;
    s << "query\texpected\tlength\tcondition\tmatched\tbest\tscore\tsecond\tsecond_score\terror\n";
    for (const auto& qa : rep.answers) {
      const auto& q = qa.first;
      const auto& a = qa.second;
      s << q.query << '\t' << (q.expected.empty() ? "none" : q.expected) << '\t' << q.length << '\t'
        << q.condition << '\t' << (a.matched ? 1 : 0) << '\t'
        << (a.ranked.empty() ? "" : a.ranked[0]) << '\t' << (a.scores.empty() ? 0 : a.scores[0])
        << '\t' << (a.ranked.size() > 1 ? a.ranked[1] : "") << '\t'
        << (a.scores.size() > 1 ? a.scores[1] : 0) << '\t' << a.error << '\n';
    }
    write_output(o.answers, s.str());
  }
  if (!o.plot.empty()) {
    // The plot script reads the report from a file, so the JSON is first written next to the
    // picture under a temporary name held by t.
    std::string tmp = o.plot + ".json.tmp";
    ScopedTempPath t(tmp);
    write_output(tmp, j.dump());
    int rc = run_python_script(find_script("sarnovi_eval_plot.py", SARNOVI_EVAL_PLOT_SOURCE), tmp,
                               o.plot);
    // A negative result means that Python could not be started, a positive one is the script's own
    // exit status; the message tells them apart.
    if (rc != 0)
      bad_input(display_name(o.plot, true),
                rc < 0 ? "cannot run " + python_path() + " for the plot script"
                       : "the plot script failed (exit status " + std::to_string(rc) + ")");
  }
  // With "-" the JSON is the only thing on standard output, so it can be piped to a parser. A file
  // name gives both the file and the table.
  if (o.json == "-") {
    write_stdout(j.dump(1) + "\n");
  } else {
    if (!o.json.empty()) write_output(o.json, j.dump(1) + "\n");
    std::string t;
    char head[256];
    std::snprintf(head, sizeof head, "%-22s %7s %8s %8s %8s %6s %9s %8s\n", "queries", "members",
                  "top-1", "top-5", "top-10", "MRR", "non-memb", "false+");
    t += head;
    t += rates_row("all", rep.all);
    // The table goes from coarse to fine: all queries, then rows such as "length 10", then
    // conditions, then pairs such as "10s noisy". An empty length or condition in the single
    // groupings is shown as "-".
    for (const auto& kv : rep.by_length)
      t += rates_row("length " + (kv.first.empty() ? "-" : kv.first), kv.second);
    for (const auto& kv : rep.by_condition)
      t += rates_row((kv.first.empty() ? "-" : kv.first), kv.second);
    for (const auto& kv : rep.by_length_condition)
      t += rates_row(kv.first.first + "s " + kv.first.second, kv.second);
    // Extra figures from the backend follow the table with three decimals, counts included: 40 is
    // printed as 40.000.
    for (const auto& kv : rep.extra) t += kv.first + " = " + fmt(kv.second, 3) + "\n";
    write_stdout(t);
  }
  return kExitOk;
}

}  // namespace sarnovi::cli
