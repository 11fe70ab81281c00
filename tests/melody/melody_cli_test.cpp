// The sarnovi melody and humming commands run as a user would: melodies from
// the bundled MIDI files into an SQLite index (and into a throwaway
// PostgreSQL server when SARNOVI_TEST_PG names one), hummed queries matched,
// bad files refused with one line and nothing added, the humming report.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Fixed at build time. SetUp makes this the working folder, so commands can name bare files such
// as twinkle.mid.
const std::string kData = SARNOVI_MELODY_DATA;

// status stays -1 when the command could not be started or did not exit normally, which no real
// exit status (0 to 255) can be mistaken for.
struct Result {
  int status = -1;
  std::string out, err;
};

// The line goes through a shell, so args may hold several words and callers quote paths with q().
// popen reads one stream only; standard error therefore goes to a file of its own, which lets
// tests check the two apart.
Result run(const std::string& args) {
  static int n = 0;
  // Process id plus a counter: neither a second test process nor the next call writes to the same
  // file.
  const std::string err_file =
      (fs::temp_directory_path() /
       ("melody_cli_err_" + std::to_string(::getpid()) + "_" + std::to_string(n++)))
          .string();
  const std::string cmd = std::string(SARNOVI_EXE) + " " + args + " 2>" + err_file;
  Result r;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, got);
  // The pipe has been read to its end by now, so a long output cannot block the child. Waiting
  // here also means the error file is complete before it is read below.
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream e(err_file);
  std::stringstream ss;
  ss << e.rdbuf();
  r.err = ss.str();
  fs::remove(err_file);
  return r;
}

// Keeps the shell from splitting or expanding a path or server URI; s itself must not contain a
// single quote.
std::string q(const std::string& s) { return "'" + s + "'"; }

// Each test body runs once per store. The parameter only decides what index_ holds, a file path or
// a server URI; the commands are the same for both.
class MelodyCli : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("melody_cli_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    if (GetParam() == "sqlite") {
      index_ = (dir_ / "songs.idx").string();
    } else {
      const char* uri = std::getenv("SARNOVI_TEST_PG");
      if (uri == nullptr) GTEST_SKIP() << "no PostgreSQL server (SARNOVI_TEST_PG)";
      // The names are removed one per command because a remove that lists an unknown name removes
      // nothing. The exit status is ignored, as either name may be absent.
      index_ = uri;
      // A fresh start for each test on the shared server.
      for (const char* n : {"twinkle.mid", "ode_band.mid"})
        run("melody remove " + q(index_) + " " + n);
    }
    // Names as users give them: the file names, from the data folder.
    cwd_ = fs::current_path();
    fs::current_path(kData);
  }
  void TearDown() override {
    fs::current_path(cwd_);
    fs::remove_all(dir_);
  }
  // The listing serves as a snapshot of the index: equal text before and after a refused command
  // shows that nothing changed.
  std::string melodies() { return run("melody list " + q(index_)).out; }
  fs::path dir_, cwd_;
  std::string index_;
};

TEST_P(MelodyCli, AddListMatchRemove) {
  Result a = run("melody add " + q(index_) + " twinkle.mid ode_band.mid");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(a.out.find("added twinkle.mid: \"Twinkle Twinkle Little Star\", track 2 channel 1"),
            std::string::npos)
      << a.out;
  EXPECT_NE(a.out.find("added ode_band.mid: \"Ode to Joy\""), std::string::npos) << a.out;
  // Adding a file that is already indexed is a success, not an error, and the output must begin
  // with the word unchanged (rfind at position 0 is a prefix test).
  Result again = run("melody add " + q(index_) + " twinkle.mid");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out.rfind("unchanged twinkle.mid", 0), 0u) << again.out;
  const std::string list = melodies();
  EXPECT_NE(list.find("ode_band.mid\tOde to Joy\t32.0 s\t62 notes\ttrack 2 channel 1"),
            std::string::npos)
      << list;

  // Records made by `sarnovi hum`, and audio made into records here.
  struct Case {
    std::string query, flags, best;
  } cases[] = {{"ode_hummed.hum", "", "ode_band.mid"},
               {"twinkle_noisy.hum", "", "twinkle.mid"},
               {"ode_hummed.flac", "--humming", "ode_band.mid"}};
  for (const auto& c : cases) {
    Result m = run("match " + q(index_) + " " + c.query + " " + c.flags + " --json --records");
    ASSERT_EQ(m.status, 0) << c.query << ": " << m.err;
    const json j = json::parse(m.out);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0]["results"][0]["melody"], c.best) << c.query;
    EXPECT_GT(j[0]["results"][0]["score"].get<double>(), 0.8) << c.query;
    EXPECT_GT(j[0]["results"][0]["confidence"].get<double>(), 0.5) << c.query;
    // --records adds one ranking per record. Each record alone must also put the right melody
    // first, so a good combined result cannot hide a bad one.
    EXPECT_EQ(j[0]["per_record"].size(), j[0]["records"].get<size_t>());
    for (const auto& r : j[0]["per_record"]) EXPECT_EQ(r["results"][0]["melody"], c.best);
  }
  Result text = run("match " + q(index_) + " ode_hummed.hum --top 1");
  EXPECT_EQ(text.out.rfind("ode_hummed.hum: 2 records, best ode_band.mid \"Ode to Joy\"", 0), 0u)
      << text.out;

  // Removal is all or nothing: twinkle.mid exists, yet it must stay because no-such.mid is refused
  // in the same command.
  Result rm = run("melody remove " + q(index_) + " twinkle.mid no-such.mid");
  EXPECT_EQ(rm.status, 2);
  EXPECT_NE(rm.err.find("no-such.mid: no such melody in the index (nothing removed)"),
            std::string::npos);
  EXPECT_EQ(melodies(), list);
  EXPECT_EQ(run("melody remove " + q(index_) + " twinkle.mid ode_band.mid").status, 0);
  EXPECT_EQ(melodies(), "");
}

TEST_P(MelodyCli, BadFilesAddNothing) {
  ASSERT_EQ(run("melody add " + q(index_) + " twinkle.mid").status, 0);
  // One melody is already stored, so the comparison below also proves that a refused add leaves
  // older entries alone.
  const std::string before = melodies();
  struct Case {
    std::string file, error;
  } cases[] = {
      {"no_notes.mid", "no_notes.mid: no notes (nothing added)"},
      {"drums_only.mid", "drums_only.mid: only drums (every note is on channel 10)"},
      {"slow_tempo.mid", "slow_tempo.mid: absurd tempo: 3.8 BPM at 0.00 s"},
      {"truncated.mid", "truncated.mid: damaged MIDI file: chunk 2 declares"},
      {"ode_hummed.hum", "ode_hummed.hum: not a Standard MIDI File"},
  };
  for (const auto& c : cases) {
    // With a good file before it: still nothing is added.
    Result r = run("melody add " + q(index_) + " ode_band.mid " + c.file);
    EXPECT_EQ(r.status, 2) << c.file;
    EXPECT_EQ(r.err.rfind("sarnovi: error: " + c.error, 0), 0u) << r.err;
    // Exactly one newline means a one-line error, and the empty output below means that even the
    // good file was not reported as added.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(melodies(), before) << c.file;
  }
  Result track = run("melody add " + q(index_) + " ode_band.mid --track 9");
  EXPECT_EQ(track.status, 2);
  EXPECT_NE(track.err.find("no notes in track 9"), std::string::npos) << track.err;
}

TEST_P(MelodyCli, HummingReport) {
  ASSERT_EQ(run("melody add " + q(index_) + " twinkle.mid ode_band.mid").status, 0);
  const std::string list = (dir_ / "queries.tsv").string();
  {
    // The inner block closes the stream, so the rows are on disk before eval opens the list.
    std::ofstream f(list);
    f << "# records\texpected\tlength\tcondition\n"
      << kData << "/ode_hummed.hum\tode_band.mid\t10\tclean\n"
      << kData << "/ode_hummed.flac\tode_band.mid\t10\tclean\n"
      << kData << "/twinkle_noisy.hum\ttwinkle.mid\t7\tsnr10\n";
  }
  Result r = run("eval " + q(index_) + " --kind humming --queries " + q(list) + " --json - -j 2");
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["kind"], "humming");
  EXPECT_EQ(j["all"]["members"], 3);
  // All three queries must rank their melody first: top1 is 3/3 and the mean reciprocal rank is (1
  // + 1 + 1) / 3, both 1.0.
  EXPECT_DOUBLE_EQ(j["all"]["top1"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(j["all"]["top10"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(j["all"]["mrr"].get<double>(), 1.0);
  EXPECT_EQ(j["by_condition"]["snr10"]["members"], 1);
  Result table = run("eval " + q(index_) + " --kind humming --queries " + q(list));
  EXPECT_NE(table.out.find("top-10"), std::string::npos);
  EXPECT_NE(table.out.find("MRR"), std::string::npos);
}

// The lambda ends each test name with the store, as in AddListMatchRemove/sqlite.
INSTANTIATE_TEST_SUITE_P(Stores, MelodyCli, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
