// Recognition report: runs a list of queries with known answers against an
// index and measures top-1 / top-5 rates, the false-positive rate on queries
// whose song is not indexed, and the rates by query length and condition.
//
// The measure is the same for every kind of query; what answers one query is
// a backend registered by the module that owns the index tables ("landmark"
// here, "humming" for the humming matcher). `sarnovi eval --kind NAME`
// dispatches to the backend of that name.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sarnovi::eval {

// One line of the query list (tab-separated): query file, expected reference
// name or "none" (a query whose song is not in the index), and optionally the
// query length and the condition (degradation) it was made with.
struct QueryLine {
  std::string query;
  std::string expected;   // "" for none
  std::string length;     // e.g. "10" (seconds); "" when not given
  std::string condition;  // e.g. "white10"; "" when not given
  int line = 0;           // line number in the list
};

// Reads the list; throws std::runtime_error with "FILE:LINE: reason".
std::vector<QueryLine> read_query_list(const std::string& path);

// A backend's answer to one query.
struct Answer {
  std::vector<std::string> ranked;  // best first (up to 5 used)
  std::vector<double> scores;       // same length as ranked
  bool matched = false;             // the best one clears the backend's threshold
  double confidence = 0;
  std::string error;  // non-empty: the query could not be run (counted as a miss)
};

class Answerer {
 public:
  virtual ~Answerer() = default;
  virtual Answer answer(const QueryLine& q) = 0;
  // Extra measures of the backend, added to the report as name -> value.
  virtual std::map<std::string, double> extra() { return {}; }
};

// Settings handed from the command line to a backend (e.g. "min_score" ->
// "7", "speed_search" -> "1"); a backend reads the ones it knows.
using Settings = std::map<std::string, std::string>;

struct Backend {
  std::string kind;  // "landmark", "humming", ...
  // Opens the index at `location` for answering queries.
  std::function<std::unique_ptr<Answerer>(const std::string& location, const Settings& settings)>
      open;
};

void register_backend(const Backend& b);
const Backend* find_backend(const std::string& kind);
std::vector<std::string> backend_kinds();

struct Rates {
  int members = 0;     // queries whose song is in the index
  int top1 = 0;        // members named first and matched
  int top5 = 0;        // members among the first five
  int top10 = 0;       // members among the first ten
  double rr_sum = 0;   // sum over members of 1 / rank (0 when not ranked)
  int nonmembers = 0;  // queries whose song is not in the index
  int false_pos = 0;   // non-members that were answered with a match
  int wrong = 0;       // members matched to another reference
  int errors = 0;      // queries that could not be run
  double top1_rate() const { return members ? double(top1) / members : 0; }
  double top5_rate() const { return members ? double(top5) / members : 0; }
  double top10_rate() const { return members ? double(top10) / members : 0; }
  double mrr() const { return members ? rr_sum / members : 0; }
  double fp_rate() const { return nonmembers ? double(false_pos) / nonmembers : 0; }
};

struct Report {
  std::string kind;
  Rates all;
  std::map<std::string, Rates> by_length;     // length -> rates
  std::map<std::string, Rates> by_condition;  // condition -> rates
  std::map<std::pair<std::string, std::string>, Rates> by_length_condition;
  std::map<std::string, double> extra;
  std::vector<std::pair<QueryLine, Answer>> answers;
  double seconds = 0;  // wall time of the run
};

// Runs every query through the backend (jobs threads; each opens its own index connection).
Report evaluate(const Backend& b, const std::string& location,
                const std::vector<QueryLine>& queries, unsigned jobs, const Settings& settings = {},
                const std::function<void()>& progress = nullptr);

}  // namespace sarnovi::eval

// The name this namespace had when other modules started to use it.
namespace sarnovi_eval = sarnovi::eval;
