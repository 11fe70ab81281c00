/*
 * Stores melodies taken from MIDI files in an index and ranks them against hummed queries. Adding
 * parses each file first and then writes them all in one transaction; matching loads the index's
 * melodies into an in-memory matcher and looks up each result's name by melody id. A query becomes
 * humming records either by reading a .hum file or by running audio through a session, and the
 * match command and the eval answerer share that path. Store errors are turned into ToolError at
 * the index boundary. Subcommand setup stores the chosen command in `run` for the caller to start
 * later.
 */
#include "tools/sarnovi/melody_commands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "matcher/eval.h"
#include "matcher/matcher.h"
#include "matcher/melody/melody.h"
#include "matcher/melody/melody_index.h"
#include "tools/sarnovi/audio_io.h"
#include "tools/sarnovi/cli_common.h"
#include "tools/sarnovi/queries.h"

namespace sarnovi::cli {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using sarnovi::melody::MatchResult;
using sarnovi::melody::MelodyError;
using sarnovi::melody::MelodyIndex;
using sarnovi::melody::MelodyMatcher;
using sarnovi::melody::StoredMelody;
using sarnovi::store::StoreError;

// Asking for write access also asks for creation, so list and match do not request a new index
// when the location is wrong.
std::unique_ptr<MelodyIndex> open_melodies(const std::string& location, bool write,
                                           int wait_s = 60) {
  sarnovi::store::OpenOptions o;
  o.write = write;
  o.create = write;
  // Seconds become milliseconds, with negative waits raised to zero: 60 gives 60000 and -5 gives
  // 0.
  o.busy_wait_ms = std::max(0, wait_s) * 1000;
  try {
    return MelodyIndex::open(location, o);
  } catch (const StoreError& e) {
    throw ToolError(kExitBadInput, e.what());
  }
}

// Runs f and passes its result through, turning a StoreError into a ToolError with the bad-input
// exit code. Index calls made after opening go through here, since open_melodies translates errors
// of the open itself only.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const StoreError& e) {
    throw ToolError(kExitBadInput, e.what());
  }
}

std::string fmt(double v, int decimals) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

// The comparison is exact and without a dot, so pass what extension() returns, not a raw file
// name.
bool is_midi_extension(const std::string& ext) {
  return ext == "mid" || ext == "midi" || ext == "smf" || ext == "kar";
}

// Expands folders and keeps the order of the inputs. A path that is not a folder passes through
// whatever its extension, so a wrong file fails later, when it is read or parsed. Duplicates stay:
// a file given by itself and again through its folder appears twice.
std::vector<std::string> midi_inputs(const std::vector<std::string>& inputs) {
  std::vector<std::string> out;
  for (const auto& in : inputs) {
    if (!is_directory(in)) {
      out.push_back(in);
      continue;
    }
    std::vector<std::string> found;
    std::error_code ec;
    fs::recursive_directory_iterator it(in, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) bad_input(in, "cannot read the folder: " + ec.message());
    for (; it != end; it.increment(ec)) {
      if (ec) bad_input(in, "cannot read the folder: " + ec.message());
      if (it->is_regular_file(ec) && is_midi_extension(extension(it->path().string())))
        found.push_back(it->path().string());
    }
    // Directory iteration has no specified order; sorting makes the order of adding and of the
    // report repeatable. Each folder is sorted by itself, so inputs b.mid and a folder d with
    // z.mid and a.kar give b.mid, d/a.kar, d/z.mid.
    std::sort(found.begin(), found.end());
    // An empty folder is just a warning here, because other inputs may still supply files;
    // cmd_melody_add refuses an empty total.
    if (found.empty()) warn(in + ": no MIDI files in the folder");
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

// A query's humming records: a .hum file as it is; audio through a session of
// type 2, fed in 4096-byte blocks and stopped, as the app does.
std::vector<std::vector<float>> query_records(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (is_hum_file(path)) {
    bytes = read_input(path);
  } else {
    Audio a = read_audio(path);
    // 4096 bytes are 2048 samples, the largest block that run_hum still treats as a single
    // analysis pass when it matches phrases to records.
    HumResult h = run_hum(condition_audio(a, path), 2, 4096);
    if (h.records.empty()) bad_input(path, "no hummed phrase became a humming record");
    bytes = std::move(h.records);
  }
  // Records from a session and from a .hum file go through the same parser, so a malformed .hum
  // file is reported as bad input under its path.
  try {
    return sarnovi::melody::parse_hum_records(bytes);
  } catch (const MelodyError& e) {
    bad_input(path, e.what());
  }
}

// The matcher with every melody of the index, and their names by id.
struct Loaded {
  explicit Loaded(int results) : matcher(config(results)) {}
  static sarnovi::melody::MatcherConfig config(int results) {
    sarnovi::melody::MatcherConfig c;
    // A request can raise the matcher's default result count but not lower it, so a ranking may be
    // longer than the caller asked for; cmd_hum_match trims it.
    c.results = std::max(c.results, results);
    return c;
  }
  MelodyMatcher matcher;
  // Keyed by the id that MatchResult::melody carries. The lookups use at(), which throws for an id
  // that was not loaded, so the map must cover every melody in the matcher.
  std::map<int64_t, StoredMelody> by_id;
};

// One call to index.load fills the matcher and returns the melodies for by_id, which keeps the two
// in step. An index without melodies is an error, so callers hold at least one.
std::unique_ptr<Loaded> load(MelodyIndex& index, int results = 10) {
  auto l = std::make_unique<Loaded>(results);
  for (auto& m : guarded([&] { return index.load(l->matcher); })) l->by_id[m.id] = m;
  if (l->by_id.empty()) throw ToolError(kExitBadInput, index.store().name() + ": no melodies");
  return l;
}

// Values are rounded by scaling, rounding and scaling back: a score of 0.87654 becomes 8765.4,
// then 8765, then 0.8765. Confidence is written for rank 1 alone; readers of the JSON must expect
// it to be absent elsewhere.
json result_json(const Loaded& l, const MatchResult& r, int rank) {
  const StoredMelody& m = l.by_id.at(r.melody);
  json j{{"rank", rank},
         {"melody", m.name},
         {"title", m.title},
         {"score", std::round(r.score * 10000) / 10000},
         {"distance", std::round(r.distance * 100000) / 100000},
         {"offset_s", std::round(r.offset_s * 100) / 100},
         {"tempo", std::round(r.tempo * 1000) / 1000},
         {"transpose_semitones", std::round(r.transpose * 100) / 100}};
  if (rank == 1) j["confidence"] = std::round(r.confidence * 1000) / 1000;
  return j;
}

std::string result_line(const Loaded& l, const MatchResult& r, int rank) {
  const StoredMelody& m = l.by_id.at(r.melody);
  return "  " + std::to_string(rank) + ". " + m.name + " \"" + m.title + "\" score " +
         fmt(r.score, 3) + " at " + fmt(r.offset_s, 2) + " s, tempo " + fmt(r.tempo, 2) +
         ", transpose " + fmt(r.transpose, 1) + " semitones" +
         (rank == 1 ? ", confidence " + fmt(r.confidence, 2) : "") + "\n";
}

// Loads the melodies once in the constructor and answers every query from memory; the index handle
// is local there and is released when the constructor ends.
class HummingAnswerer : public sarnovi::eval::Answerer {
 public:
  explicit HummingAnswerer(const std::string& location) {
    auto index = open_melodies(location, false);
    loaded_ = load(*index);
  }
  sarnovi::eval::Answer answer(const sarnovi::eval::QueryLine& q) override {
    sarnovi::eval::Answer a;
    // A query that cannot be read or yields no records comes back as an answer with its error text
    // and an empty ranking. Other exception types pass through to the caller.
    try {
      const auto ranking = loaded_->matcher.match(query_records(q.query));
      // ranked and scores are parallel: entry i of each describes the same melody, best first.
      for (const MatchResult& r : ranking.overall) {
        a.ranked.push_back(loaded_->by_id.at(r.melody).name);
        a.scores.push_back(r.score);
      }
      // No rejection threshold: every melody set is closed, so the best one
      // is the answer.
      a.matched = !a.ranked.empty();
      a.confidence = ranking.overall.empty() ? 0 : ranking.overall[0].confidence;
    } catch (const ToolError& e) {
      a.error = e.what();
    }
    return a;
  }

 private:
  std::unique_ptr<Loaded> loaded_;
};

}  // namespace

// Only the name decides. Records stored under another extension would be taken by query_records
// for audio.
bool is_hum_file(const std::string& path) { return extension(path) == "hum"; }

int cmd_melody_add(const MelodyAddOptions& o) {
  const auto files = midi_inputs(o.inputs);
  if (files.empty()) usage_error("no MIDI files to add");
  // The count is taken after folders are expanded, so --name also works with a folder that holds
  // exactly one MIDI file.
  if (!o.name.empty() && files.size() != 1) usage_error("--name needs exactly one MIDI file");
  sarnovi::melody::MelodyChoice choice;
  // Options count from 1 and the parser from 0, so track 3 becomes 2, and the default 0 becomes
  // -1, which leaves the choice to the parser. The same holds for the channel.
  choice.track = o.track - 1;
  choice.channel = o.channel - 1;
  struct Parsed {
    std::string file, name, digest;
    sarnovi::melody::Melody melody;
    std::vector<float> contour;
  };
  // Every file is read before anything is written: one bad file adds nothing.
  std::vector<Parsed> parsed;
  for (const auto& f : files) {
    Parsed p;
    p.file = f;
    p.name = o.name.empty() ? f : o.name;
    const auto bytes = read_input(f);
    try {
      p.melody = sarnovi::melody::read_midi_melody(bytes, choice);
    } catch (const MelodyError& e) {
      bad_input(display_name(f), std::string(e.what()) + " (nothing added)");
    }
    // A melody without a title of its own takes the file name without folder and extension:
    // songs/waltz.mid gives "waltz".
    if (p.melody.title.empty()) p.melody.title = fs::path(f).stem().string();
    p.contour = sarnovi::melody::melody_contour(p.melody);
    // The digest covers the raw file bytes, so choosing another track or channel of the same file
    // does not change it.
    p.digest = sarnovi::matcher::content_digest(bytes);
    parsed.push_back(std::move(p));
  }
  // Opened after all parsing, so a bad file neither creates an index nor holds up another writer.
  auto index = open_melodies(o.index, true, o.wait_s);
  std::vector<MelodyIndex::AddResult> results;
  guarded([&] {
    // All additions share this transaction, and an exception from add() leaves the block before
    // commit() is reached. Results are pushed in the order of parsed, which the report below
    // relies on to pair them by position.
    sarnovi::store::WriteTransaction tx(index->store());
    for (const auto& p : parsed) {
      results.push_back(index->add(p.name, p.melody.title, p.file, p.digest, p.melody, p.contour));
    }
    tx.commit();
    return 0;
  });
  json a = json::array();
  std::string text;
  for (size_t i = 0; i < parsed.size(); ++i) {
    const auto& p = parsed[i];
    const bool added = results[i] == MelodyIndex::AddResult::kAdded;
    a.push_back(json{{"melody", p.name},
                     {"title", p.melody.title},
                     {"added", added},
                     {"track", p.melody.track + 1},
                     {"channel", p.melody.channel + 1},
                     {"notes", p.melody.notes.size()},
                     {"seconds", std::round(p.melody.length_s * 100) / 100}});
    text += (added ? "added " : "unchanged ") + p.name + ": \"" + p.melody.title + "\", track " +
            std::to_string(p.melody.track + 1) + " channel " +
            std::to_string(p.melody.channel + 1) + ", " + std::to_string(p.melody.notes.size()) +
            " notes, " + fmt(p.melody.length_s, 1) + " s\n";
  }
  write_stdout(o.json ? a.dump() + "\n" : text);
  return kExitOk;
}

int cmd_melody_list(const MelodyListOptions& o) {
  auto index = open_melodies(o.index, false);
  // Reads the list without building a matcher, so unlike matching, an empty index is no error: it
  // prints an empty array or no text.
  const auto all = guarded([&] { return index->list(false); });
  if (o.json) {
    json a = json::array();
    for (const auto& m : all)
      a.push_back(json{{"melody", m.name},
                       {"title", m.title},
                       {"source", m.source},
                       {"digest", m.digest},
                       {"track", m.track + 1},
                       {"channel", m.channel + 1},
                       {"notes", m.notes},
                       {"seconds", std::round(m.seconds * 100) / 100}});
    write_stdout(a.dump() + "\n");
    return kExitOk;
  }
  std::string t;
  for (const auto& m : all)
    t += m.name + "\t" + m.title + "\t" + fmt(m.seconds, 1) + " s\t" + std::to_string(m.notes) +
         " notes\ttrack " + std::to_string(m.track + 1) + " channel " +
         std::to_string(m.channel + 1) + "\n";
  write_stdout(t);
  return kExitOk;
}

int cmd_melody_remove(const MelodyRemoveOptions& o) {
  auto index = open_melodies(o.index, true, o.wait_s);
  guarded([&] {
    sarnovi::store::WriteTransaction tx(index->store());
    for (const auto& n : o.names) {
      // All or nothing: a name that is not there removes none of them.
      if (!index->remove(n)) bad_input(n, "no such melody in the index (nothing removed)");
    }
    tx.commit();
    return 0;
  });
  // Printed after the commit, so a removal that fails partway reports no name as removed.
  for (const auto& n : o.names) write_stdout("removed " + n + "\n");
  return kExitOk;
}

int cmd_hum_match(const HumMatchOptions& o) {
  auto index = open_melodies(o.index, false);
  // Loaded once for all queries. A failure here ends the command, while a query that fails below
  // is reported and skipped.
  auto l = load(*index, o.top);
  int failed = 0;
  json all = json::array();
  for (const auto& q : o.queries) {
    std::vector<std::vector<float>> records;
    try {
      records = query_records(q);
    } catch (const ToolError& e) {
      report_error(e);
      ++failed;
      continue;
    }
    auto ranking = l->matcher.match(records);
    // At least one result is kept even when top is zero or negative. With top 3 and ten results,
    // the first three stay; the per-record rankings are cut the same way.
    if (ranking.overall.size() > static_cast<size_t>(std::max(1, o.top)))
      ranking.overall.resize(std::max(1, o.top));
    for (auto& r : ranking.records)
      if (r.results.size() > static_cast<size_t>(std::max(1, o.top)))
        r.results.resize(std::max(1, o.top));
    // JSON is collected and written as one array after the last query, without entries for failed
    // queries, and it includes the per-record rankings regardless of o.records. Text is written
    // query by query.
    if (o.json) {
      json j{{"query", display_name(q)}, {"records", records.size()}};
      json ov = json::array();
      for (size_t i = 0; i < ranking.overall.size(); ++i)
        ov.push_back(result_json(*l, ranking.overall[i], static_cast<int>(i) + 1));
      j["results"] = ov;
      json recs = json::array();
      for (const auto& rr : ranking.records) {
        json r{{"record", rr.record}, {"values", rr.values}};
        json rs = json::array();
        for (size_t i = 0; i < rr.results.size(); ++i)
          rs.push_back(result_json(*l, rr.results[i], static_cast<int>(i) + 1));
        r["results"] = rs;
        recs.push_back(r);
      }
      j["per_record"] = recs;
      all.push_back(j);
      continue;
    }
    std::string t = display_name(q) + ": " + std::to_string(records.size()) + " records";
    if (ranking.overall.empty()) {
      t += ", no melody\n";
    } else {
      const StoredMelody& best = l->by_id.at(ranking.overall[0].melody);
      t += ", best " + best.name + " \"" + best.title + "\" (score " +
           fmt(ranking.overall[0].score, 3) + ", confidence " +
           fmt(ranking.overall[0].confidence, 2) + ")\n";
      for (size_t i = 0; i < ranking.overall.size(); ++i)
        t += result_line(*l, ranking.overall[i], static_cast<int>(i) + 1);
    }
    if (o.records) {
      for (const auto& rr : ranking.records) {
        t += " record " + std::to_string(rr.record) + " (" + std::to_string(rr.values) +
             " values):\n";
        for (size_t i = 0; i < rr.results.size(); ++i)
          t += "  " + result_line(*l, rr.results[i], static_cast<int>(i) + 1);
      }
    }
    write_stdout(t);
  }
  if (o.json) write_stdout(all.dump() + "\n");
  // With five queries and two failures this says 3 of 5 answered, 2 failed. A single query has
  // already had its own error reported.
  if (failed > 0 && o.queries.size() > 1)
    err_line("sarnovi match: " + std::to_string(o.queries.size() - failed) + " of " +
             std::to_string(o.queries.size()) + " queries answered, " + std::to_string(failed) +
             " failed");
  // One failed query is enough for the bad-input exit code, even when the others were answered.
  return failed ? kExitBadInput : kExitOk;
}

void register_melody_eval_backend() {
  // Guards against a second registration, since this function is public and add_melody_subcommands
  // calls it too.
  static std::once_flag once;
  std::call_once(once, [] {
    sarnovi::eval::register_backend(
        {"humming", [](const std::string& location, const sarnovi::eval::Settings&) {
           return std::unique_ptr<sarnovi::eval::Answerer>(new HummingAnswerer(location));
         }});
  });
}

void add_melody_subcommands(CLI::App& app, std::function<int()>& run,
                            const std::function<void(CLI::App*)>& common) {
  register_melody_eval_backend();
  const char* kIndexHelp = "Index: an SQLite file, or a postgresql:// URI";
  auto* melody = app.add_subcommand("melody", "Melodies for humming queries: add, list, remove");
  melody->require_subcommand(1, 1);
  melody->set_help_all_flag();
  // The option structs are static because the parser keeps references to their fields and the
  // stored command reads them after this function has returned. The lambdas can therefore use them
  // without capturing.
  static MelodyAddOptions ma;
  auto* madd = melody->add_subcommand(
      "add", "Adds the melody of Standard MIDI Files (files or folders, recursively)");
  madd->add_option("INDEX", ma.index, kIndexHelp)->required();
  madd->add_option("MIDI", ma.inputs, "MIDI files (.mid) or folders")->required();
  madd->add_option("--name", ma.name, "Name of the melody (one file; default: the path as given)");
  // The range check rejects an explicit 0, so 0 reaches cmd_melody_add only as the untouched
  // default.
  madd->add_option("--track", ma.track,
                   "Track of the melody, 1-based (default: the track and channel with the most "
                   "notes in the singing range)")
      ->check(CLI::Range(1, 65535));
  madd->add_option("--channel", ma.channel, "Channel of the melody, 1-16 (default: as --track)")
      ->check(CLI::Range(1, 16));
  madd->add_option("--wait", ma.wait_s, "Seconds to wait for another writer (default 60)")
      ->check(CLI::NonNegativeNumber);
  madd->add_flag("--json", ma.json, "One JSON array of the files added");
  common(madd);
  // The callback just stores the command; nothing runs during parsing. It holds `run` by
  // reference, so the caller's object must still exist when the arguments are parsed.
  madd->callback([&run] { run = [] { return cmd_melody_add(ma); }; });
  static MelodyListOptions ml;
  auto* mlist = melody->add_subcommand("list", "Lists the melodies");
  mlist->add_option("INDEX", ml.index, kIndexHelp)->required();
  mlist->add_flag("--json", ml.json, "JSON array");
  common(mlist);
  mlist->callback([&run] { run = [] { return cmd_melody_list(ml); }; });
  static MelodyRemoveOptions mr;
  auto* mrm = melody->add_subcommand("remove", "Removes melodies by name (all or none)");
  mrm->add_option("INDEX", mr.index, kIndexHelp)->required();
  mrm->add_option("NAME", mr.names, "Melody names as listed")->required();
  mrm->add_option("--wait", mr.wait_s, "Seconds to wait for another writer (default 60)")
      ->check(CLI::NonNegativeNumber);
  common(mrm);
  mrm->callback([&run] { run = [] { return cmd_melody_remove(mr); }; });
}

}  // namespace sarnovi::cli
