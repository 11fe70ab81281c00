// Runs `sarnovi index|match|eval` as a user would, on the bundled clips of
// real music (tests/data/matcher), against an SQLite file and against the
// throwaway PostgreSQL server that with-postgres.sh starts (SARNOVI_TEST_PG),
// and checks that both engines give the same answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Drives the built program as a child process and judges it by exit status, output text and the
// state of the index afterwards. Suite setup cuts query clips from the reference songs into a
// temporary directory; most tests then take a fresh index, fill it, and run commands on it through
// one helper that captures both output streams. The same tests run once per storage engine, and a
// second suite compares the two engines' answers directly. Clips and directory are shared by the
// tests of a suite, while each test makes its own index, so tests do not depend on each other's
// order.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Outcome of one run of the tool. The status is its exit code, 127 if the program could not be
// started, or 128 plus the signal number if a signal ended it, so a crash can never pass for the
// expected code 2.
struct Result {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, so callers that need content must check
// for it.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Replaces any earlier content; binary mode keeps the bytes exactly as given, which the broken and
// reversed print files rely on.
void spit(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

// Counts newline characters, not pieces of text: "a\nb" gives 1. An error message without its
// final newline therefore counts as 0 and fails the one-line checks.
int count_lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Returns an empty vector and leaves the rate untouched if the file cannot be opened, so a caller
// that starts the rate at 0 can detect the failure. Channels are not mixed down: the samples come
// back interleaved, and count as mono only if the file is.
std::vector<int16_t> read_mono(const std::string& path, int* rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<int16_t> pcm(static_cast<size_t>(info.frames * info.channels));
  sf_readf_short(f, pcm.data(), info.frames);
  sf_close(f);
  *rate = info.samplerate;
  return pcm;
}

// The data is taken as a single channel, so the vector's size is also the number of frames.
bool write_wav(const std::string& path, const std::vector<int16_t>& pcm, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  sf_writef_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()));
  sf_close(f);
  return true;
}

// White noise at the given SNR (dB), from a fixed seed.
std::vector<int16_t> with_noise(const std::vector<int16_t>& x, double snr_db, unsigned seed) {
  // The noise power follows from the clip's own mean power: at 10 dB the variance is a tenth of
  // it. The clip must not be empty, since the mean divides by its size.
  double p = 0;
  for (int16_t v : x) p += double(v) * v;
  p /= static_cast<double>(x.size());
  const double sigma = std::sqrt(p / std::pow(10.0, snr_db / 10.0));
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0.0, sigma);
  std::vector<int16_t> y(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    // Signal and noise are halved together, which leaves the ratio between them unchanged but
    // makes room for the noise peaks. What still exceeds 16 bits is clamped, because converting it
    // directly would not give a meaningful sample.
    double v = std::round(0.5 * (x[i] + n(rng)));
    y[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v)));
  }
  return y;
}

// The parameter names the storage engine, "sqlite" or "postgres". The paths are static because
// they are built once for the whole suite; tests read the clips but must not change them.
class Matcher : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/sarnovi-matcher-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    data_ = SARNOVI_MATCHER_DATA;
    refs_ = {data_ + "/knolls.ogg", data_ + "/frantic.ogg", data_ + "/heroes_rite.ogg"};
    outsider_ = data_ + "/wanderer.ogg";
    int rate = 0;
    auto knolls = read_mono(refs_[0], &rate);
    // Guards the cuts below: with an unreadable reference the iterators would point outside an
    // empty vector.
    ASSERT_GT(rate, 0);
    // 10 s from 5.3 s into the reference; the same with white noise at 10 dB.
    std::vector<int16_t> cut(knolls.begin() + static_cast<long>(5.3 * rate),
                             knolls.begin() + static_cast<long>(15.3 * rate));
    ASSERT_TRUE(write_wav(path("q_clean.wav"), cut, rate));
    ASSERT_TRUE(write_wav(path("q_noise10.wav"), with_noise(cut, 10.0, 7), rate));
    // The same 10 s played 2 % fast (tape-like: pitch and tempo), by linear
    // interpolation.
    std::vector<int16_t> fast(static_cast<size_t>(cut.size() / 1.02));
    // Output sample i is read at position 1.02 * i of the cut. For i = 75 that is 76.5, so the
    // value is half of sample 76 and half of sample 77. The last position may have no right
    // neighbour, and 0 stands in for it.
    for (size_t i = 0; i < fast.size(); ++i) {
      double t = static_cast<double>(i) * 1.02;
      size_t k = static_cast<size_t>(t);
      double f = t - static_cast<double>(k);
      double v = cut[k] * (1.0 - f) + (k + 1 < cut.size() ? cut[k + 1] : 0) * f;
      fast[i] = static_cast<int16_t>(std::lround(v));
    }
    ASSERT_TRUE(write_wav(path("q_fast2.wav"), fast, rate));
    auto frantic = read_mono(refs_[1], &rate);
    // Five seconds starting at second 2, which is the offset of 2.0 that the matching test
    // expects.
    std::vector<int16_t> cut2(frantic.begin() + 2 * rate, frantic.begin() + 7 * rate);
    ASSERT_TRUE(write_wav(path("q_frantic5.wav"), cut2, rate));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string path(const std::string& name) { return dir_ + "/" + name; }

  // A new empty index of the engine under test.
  std::string new_index() { return new_index(GetParam()); }
  // For SQLite this only picks a file name, and the first add creates the file. For PostgreSQL it
  // creates an empty database such as t3_4242 and returns a URI to it, reusing the connection
  // options from the '?' onwards, so SARNOVI_TEST_PG must contain them. An empty result means the
  // variable is not set. The counter is shared by both suites, which keeps database names distinct
  // within a process.
  std::string new_index(const std::string& engine) {
    static int serial = 0;
    ++serial;
    if (engine == "sqlite") return path("idx" + std::to_string(serial) + ".db");
    const char* uri = std::getenv("SARNOVI_TEST_PG");
    if (!uri) return "";
    std::string db = "t" + std::to_string(serial) + "_" + std::to_string(::getpid());
    pg_exec(uri, "CREATE DATABASE " + db);  // a name made here, never outside input
    std::string u = uri;
    return "postgresql:///" + db + u.substr(u.find('?'));
  }

  // ASSERT macros work only in functions that return void, and a failed one leaves just this
  // function. The caller goes on, but the test is already marked as failed.
  static void pg_exec(const std::string& uri, const std::string& sql) {
    PGconn* c = PQconnectdb(uri.c_str());
    ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
    PGresult* r = PQexec(c, sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
  }

  // Runs the tool; `fsize` > 0 limits the size of any file it writes (a full disk).
  static Result sarnovi(const std::vector<std::string>& args, long fsize = 0) {
    // The process id belongs in the name because forked test processes each inherit a copy of this
    // counter. The two writers that run at once would otherwise both take the same number and
    // overwrite each other's output files.
    static int serial = 0;
    std::string base = path("run" + std::to_string(serial++) + "_" + std::to_string(::getpid()));
    pid_t pid = ::fork();
    if (pid == 0) {
      int out = ::open((base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = ::open((base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      // Both the ignored signal and the size limit survive execv, so they act on the tool. The
      // limit is set in the child only and leaves the test process unrestricted.
      if (fsize > 0) {
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        struct rlimit rl = {static_cast<rlim_t>(fsize), static_cast<rlim_t>(fsize)};
        ::setrlimit(RLIMIT_FSIZE, &rl);
      }
      // The argv pointers refer to the strings in this vector, so it must be complete before they
      // are collected and must stay alive until execv.
      std::vector<std::string> a = {SARNOVI_EXE};
      a.insert(a.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& s : a) argv.push_back(&s[0]);
      argv.push_back(nullptr);
      ::execv(SARNOVI_EXE, argv.data());
      ::_exit(127);
    }
    // Output is read only after the child has been waited for, so both files are complete by then.
    // Sending the streams to files rather than pipes also means a large output cannot block the
    // child.
    Result r;
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(base + ".out");
    r.err = slurp(base + ".err");
    return r;
  }

  // Returns an index holding the three references in the order of refs_. It checks with EXPECT
  // because ASSERT cannot be used in a function that returns a value; callers follow it with
  // NEED_ENGINE to stop when there is no server.
  std::string filled_index() {
    std::string idx = new_index();
    std::vector<std::string> args = {"index", "add", idx};
    args.insert(args.end(), refs_.begin(), refs_.end());
    Result r = sarnovi(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return idx;
  }

  static std::string dir_, data_, outsider_;
  static std::vector<std::string> refs_;
};

std::string Matcher::dir_, Matcher::data_, Matcher::outsider_;
std::vector<std::string> Matcher::refs_;

// A macro and not a function, because GTEST_FAIL has to return from the test itself. A missing
// server counts as a failure rather than a skip, so a run without PostgreSQL cannot look complete.
#define NEED_ENGINE(idx)                                 \
  do {                                                   \
    if ((idx).empty())                                   \
      GTEST_FAIL() << "SARNOVI_TEST_PG is not set (run " \
                      "through with-postgres.sh)";       \
  } while (0)

TEST_P(Matcher, AddListStatsAndAddingTwiceChangesNothing) {
  std::string idx = filled_index();
  NEED_ENGINE(idx);
  Result list = sarnovi({"index", "list", idx, "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  json l = json::parse(list.out);
  ASSERT_EQ(l.size(), 3u);
  for (const auto& r : l) {
    // Each clip is 20 seconds long, so three of them make the 60 / 3600 hours checked in the
    // statistics below.
    EXPECT_NEAR(r["seconds"].get<double>(), 20.0, 0.05);
    EXPECT_GT(r["hashes"].get<int>(), 500);
  }
  Result stats = sarnovi({"index", "stats", idx, "--json"});
  ASSERT_EQ(stats.status, 0) << stats.err;
  json s = json::parse(stats.out);
  EXPECT_EQ(s["references"], 3);
  EXPECT_NEAR(s["hours"].get<double>(), 60.0 / 3600.0, 0.0001);
  EXPECT_GT(s["bytes"].get<int64_t>(), 0);
  // The same file again, also under another path: nothing is added.
  fs::copy_file(refs_[0], path("copy_of_knolls.ogg"), fs::copy_options::overwrite_existing);
  // The copy has a name the index has not seen, so it can only be recognised by what it contains.
  // The unchanged hash count shows that neither path added anything.
  Result again = sarnovi({"index", "add", idx, refs_[0], path("copy_of_knolls.ogg")});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("already indexed"), std::string::npos) << again.out;
  EXPECT_EQ(json::parse(sarnovi({"index", "stats", idx, "--json"}).out)["hashes"], s["hashes"]);
}

TEST_P(Matcher, FindsTheReferenceAndOffsetAndRejectsASongNotIndexed) {
  std::string idx = filled_index();
  NEED_ENGINE(idx);
  // The order of the queries matters: the answers come back one JSON line per query and are
  // checked by position, with the clean and noisy cuts of the same song first and the song outside
  // the index last.
  Result r = sarnovi({"match", idx, path("q_clean.wav"), path("q_noise10.wav"),
                      path("q_frantic5.wav"), outsider_, "--json", "--top", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<json> a;
  for (std::string l; std::getline(lines, l);) a.push_back(json::parse(l));
  ASSERT_EQ(a.size(), 4u);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(a[i]["match"].get<bool>()) << a[i];
    EXPECT_EQ(a[i]["best"]["reference"], refs_[0]);
    // The tolerance is slightly more than two print frames, at 50 frames per second or 0.02 s
    // each.
    EXPECT_NEAR(a[i]["best"]["offset_s"].get<double>(), 5.3, 0.041);
    EXPECT_GT(a[i]["best"]["confidence"].get<double>(), 0.9);
  }
  ASSERT_TRUE(a[2]["match"].get<bool>()) << a[2];
  EXPECT_EQ(a[2]["best"]["reference"], refs_[1]);
  EXPECT_NEAR(a[2]["best"]["offset_s"].get<double>(), 2.0, 0.041);
  EXPECT_FALSE(a[3]["match"].get<bool>()) << a[3];
  // A query without a match has no "best" entry at all, so a consumer must look at "match" first.
  EXPECT_EQ(a[3].count("best"), 0u);
  // Plain text: one line per query.
  Result t = sarnovi({"match", idx, path("q_clean.wav"), outsider_});
  ASSERT_EQ(t.status, 0) << t.err;
  // A find result of 0 means the output starts with this text, not merely that it contains it.
  EXPECT_EQ(t.out.find(path("q_clean.wav") + ": " + refs_[0] + " at 5.3"), 0u) << t.out;
  EXPECT_NE(t.out.find(outsider_ + ": no match"), std::string::npos) << t.out;
}

TEST_P(Matcher, TheSpeedSearchFindsAQueryPlayedFast) {
  std::string idx = filled_index();
  NEED_ENGINE(idx);
  // The plain search has to miss this clip. Otherwise the second half of the test would pass even
  // if the speed search did nothing.
  json plain = json::parse(sarnovi({"match", idx, path("q_fast2.wav"), "--json"}).out);
  EXPECT_FALSE(plain["match"].get<bool>()) << plain;
  Result r = sarnovi({"match", idx, path("q_fast2.wav"), "--json", "--speed-search"});
  ASSERT_EQ(r.status, 0) << r.err;
  json j = json::parse(r.out);
  ASSERT_TRUE(j["match"].get<bool>()) << j;
  EXPECT_EQ(j["best"]["reference"], refs_[0]);
  EXPECT_NEAR(j["best"]["speed"].get<double>(), 1.02, 0.0041);
  // The offset is in the reference's own time, so it stays at 5.3 although the query is shorter.
  // The tolerance is wider than for clips at normal speed.
  EXPECT_NEAR(j["best"]["offset_s"].get<double>(), 5.3, 0.1);
}

TEST_P(Matcher, APrintFileMatchesLikeItsAudio) {
  std::string idx = filled_index();
  NEED_ENGINE(idx);
  Result p = sarnovi({"print", path("q_clean.wav"), "-o", path("q_clean.print")});
  ASSERT_EQ(p.status, 0) << p.err;
  Result a = sarnovi({"match", idx, path("q_clean.wav"), "--json"});
  Result b = sarnovi({"match", idx, path("q_clean.print"), "--json"});
  ASSERT_EQ(b.status, 0) << b.err;
  json ja = json::parse(a.out), jb = json::parse(b.out);
  // Only the best entries are compared, since the two queries are different files. Reference,
  // offset and the other values in them must be equal, not just close.
  EXPECT_EQ(ja["best"], jb["best"]);
}

TEST_P(Matcher, RemoveIsAllOrNothing) {
  std::string idx = filled_index();
  NEED_ENGINE(idx);
  // The valid name comes first on purpose: an implementation that deleted names one by one would
  // have removed it before reaching the unknown one.
  Result bad = sarnovi({"index", "remove", idx, refs_[0], "no-such-song"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(count_lines(bad.err), 1) << bad.err;
  EXPECT_NE(bad.err.find("no-such-song: no such reference"), std::string::npos) << bad.err;
  EXPECT_EQ(json::parse(sarnovi({"index", "list", idx, "--json"}).out).size(), 3u);
  Result ok = sarnovi({"index", "remove", idx, refs_[0]});
  ASSERT_EQ(ok.status, 0) << ok.err;
  json l = json::parse(sarnovi({"index", "list", idx, "--json"}).out);
  ASSERT_EQ(l.size(), 2u);
  Result m = sarnovi({"match", idx, path("q_clean.wav"), "--json"});
  EXPECT_FALSE(json::parse(m.out)["match"].get<bool>()) << m.out;
  // Everything of it is gone: adding it back restores the same counts.
  json before = json::parse(sarnovi({"index", "stats", idx, "--json"}).out);
  // The baseline was taken with two references left. A further add and remove must come back to
  // the same hash count, so hashes left behind by a removal would show up here.
  ASSERT_EQ(sarnovi({"index", "add", idx, refs_[0]}).status, 0);
  ASSERT_EQ(sarnovi({"index", "remove", idx, refs_[0]}).status, 0);
  EXPECT_EQ(json::parse(sarnovi({"index", "stats", idx, "--json"}).out)["hashes"],
            before["hashes"]);
}

TEST_P(Matcher, EvalReportsRatesAndAPicture) {
  std::string idx = filled_index();
  NEED_ENGINE(idx);
  // One row per query: file, expected reference, length and condition, with "none" for a song that
  // should not match. The clips are given by bare name and so must be found beside this table,
  // while the references are written just as the index lists them.
  spit(path("queries.tsv"),
       "# query\texpected\tlength\tcondition\n"
       "q_clean.wav\t" +
           refs_[0] +
           "\t10\tclean\n"
           "q_noise10.wav\t" +
           refs_[0] +
           "\t10\twhite10\n"
           "q_frantic5.wav\t" +
           refs_[1] + "\t5\tclean\n" + outsider_ + "\tnone\t15\tclean\n");
  // The dash sends the JSON to standard output, so nothing else may be printed there or the parse
  // below fails.
  Result r = sarnovi({"eval", idx, "--queries", path("queries.tsv"), "--json", "-", "--plot",
                      path("eval.png"), "-j", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  json j = json::parse(r.out);
  EXPECT_EQ(j["all"]["members"], 3);
  EXPECT_EQ(j["all"]["top1"], 1.0);
  EXPECT_EQ(j["all"]["nonmembers"], 1);
  EXPECT_EQ(j["all"]["false_positive_rate"], 0.0);
  EXPECT_EQ(j["by_condition"]["white10"]["members"], 1);
  // Only the clip from the second song has length 5, so this group's rate rests on one query.
  EXPECT_EQ(j["by_length"]["5"]["top1"], 1.0);
  std::string png = slurp(path("eval.png"));
  ASSERT_GT(png.size(), 8u);
  // A PNG file begins with an eight-byte signature whose second to fourth bytes are these letters.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  Result unknown = sarnovi({"eval", idx, "--queries", path("queries.tsv"), "--kind", "nope"});
  // A wrong option value ends with status 1, while bad files and indexes end with 2.
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("unknown --kind 'nope' (known: humming, landmark)"),
            std::string::npos);
}

TEST_P(Matcher, BadInputGetsOneLineAndLosesNothing) {
  std::string idx = filled_index();
  NEED_ENGINE(idx);
  const std::string before = sarnovi({"index", "list", idx, "--json"}).out;
  spit(path("not_audio.wav"), "this is not audio at all, just text\n");
  // Seven bytes are one short of a single record.
  std::string broken(7, '\1');
  spit(path("broken.print"), broken);
  // Two records in the wrong time order.
  const unsigned char rev[16] = {10, 0, 9, 0, 0, 0, 128, 63, 10, 0, 3, 0, 0, 0, 128, 63};
  spit(path("reversed.print"), std::string(reinterpret_cast<const char*>(rev), 16));
  struct Case {
    std::vector<std::string> args;
    std::string expect;
  } cases[] = {
      {{"match", idx, path("not_audio.wav")}, "not_audio.wav: unsupported or damaged audio"},
      {{"match", idx, path("broken.print")}, "is not a whole number of 8-byte records"},
      {{"match", idx, path("reversed.print")}, "record 1 is out of time/frequency order"},
      {{"index", "add", idx, path("not_audio.wav")}, "not_audio.wav: unsupported or damaged audio"},
      {{"index", "add", idx, path("missing.ogg")}, "missing.ogg: cannot open"},
  };
  // Every case has to give status 2 and one line with the expected reason. The listing is compared
  // once after the loop, so it covers the failed adds and the failed matches together.
  for (const auto& c : cases) {
    Result r = sarnovi(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.args.back();
    EXPECT_EQ(count_lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
  }
  EXPECT_EQ(sarnovi({"index", "list", idx, "--json"}).out, before);
}

TEST_P(Matcher, TwoWritersAtOnceBothLand) {
  std::string idx = new_index();
  NEED_ENGINE(idx);
  // Create the tables first, so that both writers race on the references only.
  ASSERT_EQ(sarnovi({"index", "add", idx, refs_[2]}).status, 0);
  pid_t a = ::fork();
  // The child leaves through _exit so that it does not return into the test framework, where it
  // would carry on with further tests and the suite's teardown, which deletes the shared
  // directory.
  if (a == 0) ::_exit(sarnovi({"index", "add", idx, refs_[0]}).status);
  pid_t b = ::fork();
  if (b == 0) ::_exit(sarnovi({"index", "add", idx, refs_[1]}).status);
  int sa = 0, sb = 0;
  ::waitpid(a, &sa, 0);
  ::waitpid(b, &sb, 0);
  EXPECT_EQ(WEXITSTATUS(sa), 0);
  EXPECT_EQ(WEXITSTATUS(sb), 0);
  // Two successful exits are not enough: the listing must show the first reference and both new
  // ones, so neither writer may have overwritten the other.
  EXPECT_EQ(json::parse(sarnovi({"index", "list", idx, "--json"}).out).size(), 3u);
}

TEST_P(Matcher, MissingCorruptAndNewerIndexesAreRefused) {
  std::string idx = filled_index();
  NEED_ENGINE(idx);
  // Expects a refusal: status 2 and exactly one error line that contains the given text.
  auto one_line = [&](const std::vector<std::string>& args, const std::string& expect) {
    Result r = sarnovi(args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(count_lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(expect), std::string::npos) << r.err;
  };
  if (GetParam() == "sqlite") {
    one_line({"match", path("nowhere.db"), path("q_clean.wav")}, "nowhere.db: no such index");
    spit(path("garbage.db"), std::string(4096, 'x'));
    one_line({"match", path("garbage.db"), path("q_clean.wav")}, "garbage.db: not an index");
    one_line({"index", "add", path("garbage.db"), refs_[0]}, "garbage.db: not an index");
    // A failed add must not have overwritten or initialised a file that is not an index.
    EXPECT_EQ(slurp(path("garbage.db")), std::string(4096, 'x'));
  } else {
    std::string u = std::getenv("SARNOVI_TEST_PG");
    one_line({"match", "postgresql:///no_such_db" + u.substr(u.find('?')), path("q_clean.wav")},
             "does not exist");
  }
  const std::string before = sarnovi({"index", "list", idx, "--json"}).out;
  // Changes the index behind the tool's back. The connection is opened and closed on each call, so
  // no lock or open transaction remains when the tool runs next.
  auto set_sql = [&](const std::string& sql) {
    if (GetParam() == "sqlite") {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(idx.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    } else {
      pg_exec(idx, sql);
    }
  };
  // A newer store format, then a newer landmark table version.
  set_sql("UPDATE meta SET value = '99' WHERE key = 'format'");
  one_line({"match", idx, path("q_clean.wav")}, "index format 99 was written by a newer program");
  one_line({"index", "add", idx, outsider_}, "index format 99 was written by a newer program");
  // The format is put back before the module version is raised, so that only the landmark version
  // can cause the next refusal.
  set_sql("UPDATE meta SET value = '1' WHERE key = 'format'");
  set_sql("UPDATE modules SET version = 7 WHERE name = 'landmark'");
  one_line({"index", "list", idx}, "the landmark tables are version 7");
  set_sql("UPDATE modules SET version = 1 WHERE name = 'landmark'");
  // Once both values are restored the listing is the same as before, so the refused commands left
  // the references alone.
  EXPECT_EQ(sarnovi({"index", "list", idx, "--json"}).out, before);
}

TEST_P(Matcher, AFullDiskDuringAddLeavesTheIndexAsItWas) {
  if (GetParam() != "sqlite") GTEST_SKIP() << "the file-size limit acts on the tool's own files";
  std::string idx = new_index();
  ASSERT_EQ(sarnovi({"index", "add", idx, refs_[0]}).status, 0);
  const std::string before = sarnovi({"index", "list", idx, "--json"}).out;
  const long size = static_cast<long>(fs::file_size(idx));
  // The limit applies to each file separately and lies 16 KiB above the present size of the index,
  // so the tool can open the index and begin, but runs out of room while adding the two songs.
  Result r = sarnovi({"index", "add", idx, refs_[1], refs_[2]}, size + 16384);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(count_lines(r.err), 1) << r.err;
  EXPECT_NE(r.err.find("while writing the index (nothing was changed)"), std::string::npos)
      << r.err;
  EXPECT_EQ(sarnovi({"index", "list", idx, "--json"}).out, before);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(idx.c_str(), &db), SQLITE_OK);
  std::string check;
  // SQLite reports a sound database as the single row "ok", and otherwise describes the damage, so
  // the text collected here decides the check.
  sqlite3_exec(
      db, "PRAGMA integrity_check",
      [](void* p, int, char** v, char**) {
        *static_cast<std::string*>(p) = v[0];
        return 0;
      },
      &check, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(check, "ok");
  // With room again, the same add goes through.
  EXPECT_EQ(sarnovi({"index", "add", idx, refs_[1], refs_[2]}).status, 0);
}

// A writer killed at any moment leaves the index as it was or with all of
// its files, never with part of them.
TEST_P(Matcher, AKilledAddLeavesNothingHalfDone) {
  std::string idx = new_index();
  NEED_ENGINE(idx);
  ASSERT_EQ(sarnovi({"index", "add", idx, refs_[2]}).status, 0);
  const std::string before = sarnovi({"index", "list", idx, "--json"}).out;
  const std::string before_stats = sarnovi({"index", "stats", idx, "--json"}).out;
  for (int delay_ms : {40, 120, 250}) {
    // The tool is started directly and not through the helper, because the helper waits for it to
    // finish and does not give out the process id needed to kill it.
    pid_t p = ::fork();
    if (p == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(SARNOVI_EXE, SARNOVI_EXE, "index", "add", idx.c_str(), refs_[0].c_str(),
              refs_[1].c_str(), outsider_.c_str(), "-j", "1", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::usleep(static_cast<useconds_t>(delay_ms) * 1000);
    ::kill(p, SIGKILL);
    int st = 0;
    ::waitpid(p, &st, 0);
    json l = json::parse(sarnovi({"index", "list", idx, "--json"}).out);
    // One reference means that the add did not land. The hash count is compared as well, since the
    // listing alone might not reveal hashes stored without their reference.
    if (l.size() == 1u) {
      EXPECT_EQ(sarnovi({"index", "list", idx, "--json"}).out, before) << delay_ms;
      json s = json::parse(sarnovi({"index", "stats", idx, "--json"}).out);
      EXPECT_EQ(s["hashes"], json::parse(before_stats)["hashes"]) << delay_ms;
    } else {
      // Four references mean the add finished before the kill. The three new ones are removed so
      // that the next delay starts from the same state.
      EXPECT_EQ(l.size(), 4u) << "part of a killed add is in the index (" << delay_ms << " ms)";
      ASSERT_EQ(sarnovi({"index", "remove", idx, refs_[0], refs_[1], outsider_}).status, 0);
    }
  }
}

// Queries go on while another process writes; a writer that may not wait
// gives up with a clear line and changes nothing.
TEST_P(Matcher, ReadersGoOnWhileAWriterHoldsTheIndex) {
  std::string idx = filled_index();
  NEED_ENGINE(idx);
  const std::string before = sarnovi({"index", "list", idx, "--json"}).out;
  sqlite3* db = nullptr;
  PGconn* pg = nullptr;
  if (GetParam() == "sqlite") {
    ASSERT_EQ(sqlite3_open(idx.c_str(), &db), SQLITE_OK);
    std::string mode;
    sqlite3_exec(
        db, "PRAGMA journal_mode",
        [](void* p, int, char** v, char**) {
          *static_cast<std::string*>(p) = v[0];
          return 0;
        },
        &mode, nullptr);
    // In WAL mode readers continue to see the last committed state while a writer is active; with
    // a rollback journal the two could block each other.
    EXPECT_EQ(mode, "wal");
    // BEGIN IMMEDIATE takes the write lock at once, and the update makes a real but harmless
    // change. The transaction stays open while the tool runs below.
    ASSERT_EQ(
        sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE meta SET value = value WHERE key = 'format'",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
  } else {
    pg = PQconnectdb(idx.c_str());
    ASSERT_EQ(PQstatus(pg), CONNECTION_OK);
    // The writers' lock, as another sarnovi process holds it while it adds.
    PQclear(PQexec(pg, "BEGIN"));
    // This lock lasts until the transaction ends, so the connection must stay open and the
    // rollback has to come after both runs of the tool.
    PGresult* r = PQexec(pg, "SELECT pg_advisory_xact_lock(32199606290212713)");
    ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK);
    PQclear(r);
  }
  Result m = sarnovi({"match", idx, path("q_clean.wav")});
  EXPECT_EQ(m.status, 0) << m.err;
  EXPECT_NE(m.out.find(refs_[0] + " at 5.3"), std::string::npos) << m.out;
  // With a wait of 0 the add has to give up at once, so the test does not hang on a lock that it
  // holds itself.
  Result w = sarnovi({"index", "add", idx, outsider_, "--wait", "0"});
  EXPECT_EQ(w.status, 2);
  EXPECT_EQ(count_lines(w.err), 1) << w.err;
  EXPECT_NE(w.err.find("the index is being written by another process (gave up waiting)"),
            std::string::npos)
      << w.err;
  if (db) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  if (pg) {
    PQclear(PQexec(pg, "ROLLBACK"));
    PQfinish(pg);
  }
  EXPECT_EQ(sarnovi({"index", "list", idx, "--json"}).out, before);
}

// The parameter also becomes the end of the test name, so a filter can select one engine.
INSTANTIATE_TEST_SUITE_P(Engines, Matcher, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// The two engines give the same answers for the same references.
class Compare : public Matcher {};

TEST_P(Compare, SqliteAndPostgresAnswerIdentically) {
  // Both indexes are made here by engine name, without looking at the suite's parameter.
  std::string lite = new_index("sqlite"), pg = new_index("postgres");
  NEED_ENGINE(pg);
  std::vector<std::string> files = refs_;
  files.push_back(outsider_);  // as a fourth reference here
  for (const auto& idx : {lite, pg}) {
    std::vector<std::string> args = {"index", "add", idx};
    args.insert(args.end(), files.begin(), files.end());
    ASSERT_EQ(sarnovi(args).status, 0);
  }
  // Removing the second song and adding it again puts it last in order of insertion, so the
  // comparison also covers an index with a history of changes and not only a freshly filled one.
  ASSERT_EQ(sarnovi({"index", "remove", lite, refs_[1]}).status, 0);
  ASSERT_EQ(sarnovi({"index", "remove", pg, refs_[1]}).status, 0);
  ASSERT_EQ(sarnovi({"index", "add", lite, refs_[1]}).status, 0);
  ASSERT_EQ(sarnovi({"index", "add", pg, refs_[1]}).status, 0);
  EXPECT_EQ(sarnovi({"index", "list", lite, "--json"}).out,
            sarnovi({"index", "list", pg, "--json"}).out);
  json sl = json::parse(sarnovi({"index", "stats", lite, "--json"}).out);
  json sp = json::parse(sarnovi({"index", "stats", pg, "--json"}).out);
  // Hashes and references must agree. The size in bytes is left out, as it depends on how each
  // engine stores its data.
  EXPECT_EQ(sl["hashes"], sp["hashes"]);
  EXPECT_EQ(sl["references"], sp["references"]);
  std::vector<std::string> q = {"match",
                                "",
                                path("q_clean.wav"),
                                path("q_noise10.wav"),
                                path("q_frantic5.wav"),
                                outsider_,
                                "--json",
                                "--top",
                                "4"};
  // The second argument is a slot for the index, so both runs use exactly the same queries and
  // options.
  q[1] = lite;
  Result a = sarnovi(q);
  q[1] = pg;
  Result b = sarnovi(q);
  ASSERT_EQ(a.status, 0) << a.err;
  // The raw text is compared, so key order, number formatting and the order of the candidates have
  // to agree as well.
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(count_lines(a.out), 4);
}

// One value is enough, since the test covers both engines itself; a second would only repeat the
// same work.
INSTANTIATE_TEST_SUITE_P(Both, Compare, ::testing::Values("sqlite"));

}  // namespace
