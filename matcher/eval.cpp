/*
 * Measures how well a recognition backend answers a labelled query list. read_query_list turns the
 * tab-separated list into QueryLines, evaluate shares them out among threads that each open their
 * own Answerer, and count folds the answers into the rates after the threads have joined. Backends
 * sit in one process-wide list guarded by a mutex and are found by kind; evaluate takes the
 * Backend directly and doesn't touch that list.
 */
#include "matcher/eval.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace sarnovi::eval {

namespace {

// Function-local statics are built on first use, so a backend can register from another file's
// static initialiser whatever the initialisation order.
std::mutex& reg_mutex() {
  static std::mutex m;
  return m;
}
std::vector<Backend>& backends() {
  static std::vector<Backend> b;
  return b;
}

// Empty fields are kept: a line with a blank third column still has its condition in the fourth.
std::vector<std::string> split_tabs(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t t = s.find('\t', start);
    out.push_back(s.substr(start, t == std::string::npos ? std::string::npos : t - start));
    if (t == std::string::npos) break;
    start = t + 1;
  }
  return out;
}

void count(Rates& r, const QueryLine& q, const Answer& a) {
  if (!a.error.empty()) ++r.errors;
  if (q.expected.empty()) {
    ++r.nonmembers;
    if (a.error.empty() && a.matched) ++r.false_pos;
    return;
  }
  ++r.members;
  if (!a.error.empty()) return;
  // Only top1 and wrong require matched; top5, top10 and rr_sum judge the ranking alone, even
  // below the backend's threshold.
  if (a.matched && !a.ranked.empty() && a.ranked[0] == q.expected) ++r.top1;
  if (a.matched && !a.ranked.empty() && a.ranked[0] != q.expected) ++r.wrong;
  size_t n = std::min<size_t>(5, a.ranked.size());
  if (std::find(a.ranked.begin(), a.ranked.begin() + static_cast<long>(n), q.expected) !=
      a.ranked.begin() + static_cast<long>(n))
    ++r.top5;
  const auto at = std::find(a.ranked.begin(), a.ranked.end(), q.expected);
  if (at != a.ranked.end()) {
    // Ranks start at 1: the expected name at position 2 has rank 3 and adds 1/3.
    const long rank = at - a.ranked.begin() + 1;
    if (rank <= 10) ++r.top10;
    r.rr_sum += 1.0 / static_cast<double>(rank);
  }
}

}  // namespace

std::vector<QueryLine> read_query_list(const std::string& path) {
  std::ifstream f(path);
  if (!f) throw std::runtime_error(path + ": cannot open the query list");
  std::vector<QueryLine> out;
  std::string line;
  int n = 0;
  while (std::getline(f, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    auto cols = split_tabs(line);
    if (cols.size() < 2 || cols[0].empty() || cols[1].empty())
      throw std::runtime_error(path + ":" + std::to_string(n) +
                               ": expected QUERY<TAB>EXPECTED[<TAB>LENGTH[<TAB>CONDITION]]");
    if (cols.size() > 4)
      throw std::runtime_error(path + ":" + std::to_string(n) + ": more than four columns");
    QueryLine q;
    q.query = cols[0];
    q.expected = cols[1] == "none" ? "" : cols[1];
    if (cols.size() > 2) q.length = cols[2];
    if (cols.size() > 3) q.condition = cols[3];
    q.line = n;
    out.push_back(q);
  }
  // getline also ends the loop on a read error, which must not pass for a shorter list.
  if (f.bad()) throw std::runtime_error(path + ": cannot read the query list");
  if (out.empty()) throw std::runtime_error(path + ": no queries in the list");
  return out;
}

void register_backend(const Backend& b) {
  std::lock_guard<std::mutex> lock(reg_mutex());
  for (auto& x : backends()) {
    if (x.kind == b.kind) {
      x = b;
      return;
    }
  }
  backends().push_back(b);
}

const Backend* find_backend(const std::string& kind) {
  std::lock_guard<std::mutex> lock(reg_mutex());
  for (auto& x : backends())
    if (x.kind == kind) return &x;
  return nullptr;
}

std::vector<std::string> backend_kinds() {
  std::lock_guard<std::mutex> lock(reg_mutex());
  std::vector<std::string> k;
  for (auto& x : backends()) k.push_back(x.kind);
  return k;
}

Report evaluate(const Backend& b, const std::string& location,
                const std::vector<QueryLine>& queries, unsigned jobs, const Settings& settings,
                const std::function<void()>& progress) {
  auto t0 = std::chrono::steady_clock::now();
  Report rep;
  rep.kind = b.kind;
  std::vector<Answer> answers(queries.size());
  // Eight jobs for three queries become three; zero jobs or an empty list still give one.
  jobs = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(queries.size())));
  std::atomic<size_t> next{0};
  std::mutex m;
  std::map<std::string, double> extra;
  std::exception_ptr failure;
  auto worker = [&] {
    try {
      std::unique_ptr<Answerer> a = b.open(location, settings);
      for (;;) {
        size_t i = next++;
        if (i >= queries.size()) break;
        // No lock is needed: next hands out an index once, and answers never changes size.
        answers[i] = a->answer(queries[i]);
        if (progress) {
          std::lock_guard<std::mutex> lock(m);
          progress();
        }
      }
      std::lock_guard<std::mutex> lock(m);
      // Values are summed over the workers, so a backend should report totals here, not averages.
      for (auto& kv : a->extra()) extra[kv.first] += kv.second;
    } catch (...) {
      std::lock_guard<std::mutex> lock(m);
      if (!failure) failure = std::current_exception();
      // Makes the other workers stop after the query they are on.
      next = queries.size();
    }
  };
  std::vector<std::thread> threads;
  for (unsigned j = 1; j < jobs; ++j) threads.emplace_back(worker);
  worker();
  for (auto& t : threads) t.join();
  // Must follow the joins, because destroying a joinable std::thread ends the process.
  if (failure) std::rethrow_exception(failure);
  for (size_t i = 0; i < queries.size(); ++i) {
    const QueryLine& q = queries[i];
    count(rep.all, q, answers[i]);
    count(rep.by_length[q.length], q, answers[i]);
    count(rep.by_condition[q.condition], q, answers[i]);
    count(rep.by_length_condition[{q.length, q.condition}], q, answers[i]);
    rep.answers.emplace_back(q, answers[i]);
  }
  rep.extra = extra;
  rep.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return rep;
}

}  // namespace sarnovi::eval
