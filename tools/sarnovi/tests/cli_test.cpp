// Runs the sarnovi tool as a separate process and checks its files against
// the library's own calls, its error lines and its exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crypto/crypto.h"
#include "landmark/landmark.h"
#include "pcm/pcm.h"
#include "session/session.h"
#include "tests/support/synth.h"

// Starts the command-line tool as a child process, captures what it prints and compares that with
// bytes computed by direct library calls in the test process. Tests hand arguments to the
// fixture's spawn helper, which ties the child's three standard streams to numbered files in a
// temporary folder and returns a Result. The expected bytes come from the lib_ helpers, where
// conditioned samples feed the landmark print or a humming session. The folder and the synthesised
// audio are made once and shared by the whole suite, so file names written by one test stay
// visible to the next. Two tests start the child by other means, one because it needs a
// pseudo-terminal as standard output, the other because it needs the child's pid to signal it
// while it runs.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// What one run of the tool left behind. Both streams are kept as raw bytes, since standard output
// may carry a binary print with zero bytes in it.
struct Result {
  // Stays -1 when the child could not be started, a value that neither an exit status nor 128 plus
  // a signal number can take, so a failed start never passes for an expected status.
  int status = -1;
  std::string out, err;
  // Lines of standard error.
  std::vector<std::string> err_lines() const {
    std::vector<std::string> v;
    std::istringstream s(err);
    // getline makes no extra entry for the final newline: "a\nb\n" gives two lines, and an empty
    // text gives none. A blank line in the middle does count, so the tests that expect exactly one
    // line also catch stray blank output.
    for (std::string l; std::getline(s, l);) v.push_back(l);
    return v;
  }
};

// Reads to the end of the file in binary mode. A file that can't be opened gives an empty string
// and no error, so callers check the exit status or the size before they rely on a comparison.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Bytes slurp_bytes(const std::string& path) {
  std::string s = slurp(path);
  return Bytes(s.begin(), s.end());
}

// Replaces whatever the file held. Writing the string by its own length keeps zero bytes, and the
// stream closes on return, so a child started next reads the complete content.
void spit(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

// Fixture whose data members are static: gtest builds a new object for each test, while the folder
// and the audio have to outlast them all. Tests read the audio but don't change it, and the
// helpers that need a writable buffer work on copies.
class Cli : public ::testing::Test {
 protected:
  // Runs once before the first test. The samples stay in memory besides being written as WAV
  // files, so that the library calls can start from the very same audio as the tool.
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/sarnovi-cli-XXXXXX";
    // mkdtemp overwrites the six X characters in place, which is why the template is a writable
    // array and not a pointer to a literal. The string then keeps its own copy of the resulting
    // name.
    dir_ = ::mkdtemp(tmpl);
    // Music-like audio as a phone would record it elsewhere: 44100 Hz stereo.
    music_ = sarnovi::synth::interleave(sarnovi::synth::music_like(6.0, 44100.0, 11),
                                        sarnovi::synth::music_like(6.0, 44100.0, 12));
    ASSERT_TRUE(sarnovi::synth::write_wav(path("music.wav"), music_, 44100, 2));
    hum_ = sarnovi::synth::hummed_melody(sarnovi::synth::default_melody());
    ASSERT_TRUE(sarnovi::synth::write_wav(path("hum.wav"), hum_.pcm, 8000, 1));
    // 2400 samples lie below both limits of the queries, 4000 for a landmark print and 30400 for a
    // phrase, so this one take makes print and hum alike refuse their input.
    short_ = sarnovi::synth::tone(440.0, 8000.0, 2400, 8000.0);  // 0.3 s
    ASSERT_TRUE(sarnovi::synth::write_wav(path("short.wav"), short_, 8000, 1));
  }
  // Removes the inputs, the outputs and the captured streams of all runs together; no test has to
  // clean up its own files in this folder.
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string path(const std::string& name) { return dir_ + "/" + name; }

  // Runs the tool with the given arguments; `input` becomes its standard
  // input; `env` entries (NAME=VALUE) are added to an environment without
  // SARNOVI_KEY.
  static Result sarnovi(const std::vector<std::string>& args, const std::string& input = "",
                        const std::vector<std::string>& env = {}) {
    // Numbering the runs gives each its own .in, .out and .err file, so results of earlier runs
    // are not overwritten when a test makes several. The counter has no lock: call this helper
    // from the test's own thread.
    static int serial = 0;
    std::string base = path("run" + std::to_string(serial++));
    // Standard input is a file and not a pipe, so the child meets end of file after the last byte
    // and the parent never has to feed it while it runs.
    spit(base + ".in", input);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, (base + ".in").c_str(), O_RDONLY, 0);
    // Sending the output to files lets the parent wait first and read later. With pipes, a child
    // that writes more than the pipe holds would block while the parent sits in waitpid, and
    // neither would go on.
    posix_spawn_file_actions_addopen(&fa, 1, (base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&fa, 2, (base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> argv_s = {SARNOVI_EXE};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer to the characters inside argv_s, so they are taken after the last
    // insertion; growing the vector later could move the strings and leave them dangling. The
    // environment below follows the same order.
    for (auto& a : argv_s) argv.push_back(&a[0]);
    // posix_spawn gets no element count, and the null pointer is how it finds the end of the
    // argument list and of the environment list.
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    // Dropping an inherited key keeps the results independent of the shell that starts the tests:
    // the case that expects "no key" would otherwise pass or fail by the caller's environment. The
    // 12 characters compared include the equals sign, so a longer name such as SARNOVI_KEYS is
    // kept.
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "SARNOVI_KEY=", 12) != 0) env_s.push_back(*e);
    env_s.insert(env_s.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t pid;
    Result r;
    // posix_spawn returns an error number, not -1, when it fails. In that case nothing is waited
    // for and the status keeps its initial -1.
    if (posix_spawn(&pid, SARNOVI_EXE, &fa, nullptr, argv.data(), envp.data()) == 0) {
      int st = 0;
      waitpid(pid, &st, 0);
      // A child killed by a signal gets 128 plus the signal number, as in a shell: SIGSEGV, 11 on
      // Linux, becomes 139. A crash therefore can't be mistaken for one of the tool's statuses 0,
      // 1 and 2.
      r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = slurp(base + ".out");
    r.err = slurp(base + ".err");
    return r;
  }

  // The library's own results, for comparison.
  static std::vector<int16_t> lib_condition(const std::vector<int16_t>& pcm, int rate, int ch) {
    // The length is passed on in bytes, two for each 16-bit sample, counted over both channels of
    // interleaved audio: one second of 44100 Hz stereo is 88200 samples or 176400 bytes.
    const size_t n = pcm.size() * 2;
    unsigned char* buf = new unsigned char[n];
    std::memcpy(buf, pcm.data(), n);
    // The conversion happens in the buffer itself, so it is given a copy; shared audio such as
    // music_ must stay as it is for later tests. The result counts samples, not bytes, as the copy
    // below shows by multiplying by two.
    int r = resample(buf, static_cast<int32_t>(n), rate, ch, 1);
    // A zero or negative result becomes an empty vector. Tests guard against that with a separate
    // check that the expected print isn't empty.
    std::vector<int16_t> out(r > 0 ? static_cast<size_t>(r) : 0);
    std::memcpy(out.data(), buf, out.size() * 2);
    delete[] buf;
    return out;
  }
  // Takes the samples by value because gen_nice_matrix wants a pointer to writable memory;
  // whatever it does there stays in the copy. A length of zero or less comes back as an empty
  // vector, and the buffer is released with delete[] on either path, which a null pointer allows.
  static Bytes lib_print(std::vector<int16_t> pcm, setting_t_ s = default_setting) {
    char* out = nullptr;
    int len = gen_nice_matrix(pcm.data(), static_cast<int>(pcm.size()), out, s);
    Bytes b;
    if (len > 0) b.assign(out, out + len);
    delete[] out;
    return b;
  }
  // Drives a session in the order its records depend on: set the type, feed the blocks, stop, then
  // fetch. The block size is in samples here, while the tool's --block counts bytes, so 2048 here
  // goes with 4096 there.
  static Bytes lib_hum(std::vector<int16_t> pcm, int block_samples) {
    auto s = std::make_unique<SarnoviClientSession>();
    s->mType = 2;
    for (size_t pos = 0; pos < pcm.size(); pos += block_samples) {
      // The last block may be shorter: 5000 samples in blocks of 2048 are fed as 2048, 2048 and
      // 904.
      int n = static_cast<int>(std::min<size_t>(block_samples, pcm.size() - pos));
      // A nonzero answer ends the feeding but is not treated as a failure. The session is still
      // stopped and asked for the records of what it took before.
      if (s->resume(pcm.data() + pos, n) != 0) break;
    }
    // Comes before the fetch, so that the records are asked for from a session that has ended,
    // with no more audio to follow.
    s->stop();
    char* out = nullptr;
    int len = 0;
    Bytes b;
    if (s->getQbhFp(out, len) == 0 && len > 0) b.assign(out, out + len);
    delete[] out;
    return b;
  }

  static std::vector<nlohmann::json> json_lines(const std::string& text) {
    std::vector<nlohmann::json> v;
    std::istringstream s(text);
    // Each line must be a complete JSON document of its own. Anything else, a blank line included,
    // makes parse throw, which gtest reports as a failure of the running test.
    for (std::string l; std::getline(s, l);) v.push_back(nlohmann::json::parse(l));
    return v;
  }

  static std::string dir_;
  static std::vector<int16_t> music_, short_;
  static sarnovi::synth::Hum hum_;
};

// Static members that are not inline need one definition outside the class; without these lines
// the program would not link.
std::string Cli::dir_;
std::vector<int16_t> Cli::music_, Cli::short_;
sarnovi::synth::Hum Cli::hum_;

// Copies record i out of the print, for i = 2 the bytes 16 to 23. memcpy avoids reading a Point
// through a pointer into a byte array. The index is not checked, so it must stay below b.size() /
// 8.
Point point_at(const Bytes& b, size_t i) {
  Point p;
  std::memcpy(&p, b.data() + 8 * i, 8);
  return p;
}

// --- round trips ------------------------------------------------------------

TEST_F(Cli, PrintThenShowJsonGivesTheLibrarysRecords) {
  Result r = sarnovi({"print", path("music.wav"), "-o", path("music.print")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Six seconds fit into the default window of 15 s, so the tool has no partial window to announce
  // and its standard error stays empty.
  EXPECT_EQ(r.err, "");
  Bytes lib = lib_print(lib_condition(music_, 44100, 2));
  // Keeps the comparison meaningful: if the library made no print, two empty results would agree.
  ASSERT_FALSE(lib.empty());
  EXPECT_EQ(slurp_bytes(path("music.print")), lib);

  Result s = sarnovi({"show", "--json", path("music.print")});
  ASSERT_EQ(s.status, 0) << s.err;
  auto lines = json_lines(s.out);
  ASSERT_EQ(lines.size(), lib.size() / 8);
  for (size_t i = 0; i < lines.size(); ++i) {
    Point p = point_at(lib, i);
    EXPECT_EQ(lines[i]["index"], i);
    EXPECT_EQ(lines[i]["time"], p.time);
    EXPECT_EQ(lines[i]["freq"], p.freq);
    // A frame is 20 ms long, so frame 40 starts at 800 ms.
    EXPECT_EQ(lines[i]["ms"], p.time * 20);
    // Integer division sorts the bins 0 to 1023 into four bands of 256: bin 255 is in band 0, bin
    // 256 in band 1 and bin 700 in band 2.
    EXPECT_EQ(lines[i]["band"], p.freq / 256);
    // Widening a float to double is exact, so plain equality works here and demands that the JSON
    // text carry enough digits to restore the value.
    EXPECT_EQ(lines[i]["energy"].get<double>(), static_cast<double>(p.energy));
  }
  // The same print through standard output is byte for byte the file.
  Result piped = sarnovi({"print", path("music.wav")});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(Bytes(piped.out.begin(), piped.out.end()), lib);
  // Readable text names the file and the record count.
  Result text = sarnovi({"show", path("music.print")});
  ASSERT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("landmark print, " + std::to_string(lib.size() / 8) + " records"),
            std::string::npos)
      << text.out;
}

TEST_F(Cli, PrintSettingsAndSecondsMatchTheLibrary) {
  std::vector<int16_t> cond = lib_condition(music_, 44100, 2);
  setting_t_ s = default_setting;
  s.freq_range = 20;
  s.time_range = 10;
  // Every quota gets the same value, and the test then reaches this one set of settings by three
  // routes: a list, a file and named pairs that mix the accepted spellings.
  for (int& q : s.band_quota) q = 2;
  spit(path("cfg.txt"), "20, 10, 2, 2, 2, 2, 0\n");
  struct Case {
    std::vector<std::string> extra;
    Bytes expected;
  } cases[] = {
      {{"--config", "20,10,2,2,2,2,0"}, lib_print(cond, s)},
      {{"--config", path("cfg.txt")}, lib_print(cond, s)},
      {{"--config",
        "freqRange=20,timeRange=10,bandQuota0=2,band-quota1=2,band_quota2=2,"
        "bandQuota3=2"},
       lib_print(cond, s)},
      {{"--config", "timeRange=10"},
       lib_print(cond,
                 [] {
                   // Starts from the defaults and changes a single slot, which checks that slots
                   // not named in --config keep their default values.
                   setting_t_ t = default_setting;
                   t.time_range = 10;
                   return t;
                 }())},
      // --seconds N keeps its old meaning: the last N seconds, now conditioned
      // on their own (44100 Hz stereo: 2 s are 88200 frames).
      {{"--seconds", "2"},
       lib_print(
           lib_condition(std::vector<int16_t>(music_.end() - 2 * 88200, music_.end()), 44100, 2))},
      {{"--seconds", "60"}, lib_print(cond)},
  };
  for (const Case& c : cases) {
    // All cases write to the same output file. Since a failed run keeps the old content, the
    // status has to be checked before the bytes, or the print of the previous case could be
    // compared instead.
    std::vector<std::string> args = {"print", path("music.wav"), "-o", path("cfg.print")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Result r = sarnovi(args);
    ASSERT_EQ(r.status, 0) << c.extra[0] << " " << c.extra[1] << ": " << r.err;
    EXPECT_EQ(slurp_bytes(path("cfg.print")), c.expected) << c.extra[0] << " " << c.extra[1];
  }
}

TEST_F(Cli, PrintReadsFlacAndOgg) {
  // The same audio as FLAC (lossless) gives the same print as the WAV.
  std::vector<int16_t> mono = sarnovi::synth::music_like(4.0, 22050.0, 5);
  for (auto [name, format] : {std::pair<const char*, int>{"m.flac", SF_FORMAT_FLAC},
                              {"m.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}}) {
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    // A FLAC file also needs its sample format named; 16 bits hold the samples without loss, which
    // the exact comparison further down relies on.
    info.format = format == SF_FORMAT_FLAC ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) : format;
    SNDFILE* f = sf_open(path(name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // The count is in frames. With a single channel that equals the number of samples.
    sf_writef_short(f, mono.data(), static_cast<sf_count_t>(mono.size()));
    // Closing finishes the file, and the tool opens it right afterwards, so this can't be put off
    // until after the run.
    sf_close(f);
    Result r = sarnovi({"print", path(name), "-o", path(std::string(name) + ".print")});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    Bytes got = slurp_bytes(path(std::string(name) + ".print"));
    EXPECT_GT(got.size(), 0u);
    // Vorbis changes the samples, so for that format a print that isn't empty is enough here. FLAC
    // gives them back exactly and must match byte for byte.
    if (format == SF_FORMAT_FLAC) {
      EXPECT_EQ(got, lib_print(lib_condition(mono, 22050, 1)));
    }
  }
}

TEST_F(Cli, HumWritesTheSessionsRecordsAndReportsPhrases) {
  Result r = sarnovi({"hum", path("hum.wav"), "-o", path("hum.hum")});
  ASSERT_EQ(r.status, 0) << r.err;
  Bytes lib = lib_hum(lib_condition(hum_.pcm, 8000, 1), 2048);  // 4096-byte blocks
  ASSERT_FALSE(lib.empty());
  EXPECT_EQ(slurp_bytes(path("hum.hum")), lib);
  // Without -q or --json, the report on the phrases goes to standard error as readable text while
  // the records go to the output file.
  EXPECT_NE(r.err.find("phrase start"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("-> record 0"), std::string::npos) << r.err;

  // Other block sizes feed the session as an app with other buffers would.
  Result big = sarnovi({"hum", "--block", "16000", "-q", path("hum.wav"), "-o", path("hum2.hum")});
  ASSERT_EQ(big.status, 0) << big.err;
  // 16000 bytes are 8000 samples, one second of audio per block. The reference session is fed in
  // the same steps, because the block size can influence what a session makes of its phrases.
  EXPECT_EQ(slurp_bytes(path("hum2.hum")), lib_hum(lib_condition(hum_.pcm, 8000, 1), 8000));

  Result s = sarnovi({"show", "--json", path("hum.hum")});
  ASSERT_EQ(s.status, 0) << s.err;
  auto lines = json_lines(s.out);
  // A humming record is 130 floats of 4 bytes, 520 bytes together.
  ASSERT_EQ(lines.size(), lib.size() / 520);
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i]["values"].size(), 130u);
    for (size_t k = 0; k < 130; ++k) {
      float v;
      // Value k of record i begins at byte 520 * i + 4 * k, so value 2 of record 1 is read from
      // byte 528.
      std::memcpy(&v, lib.data() + 520 * i + 4 * k, 4);
      EXPECT_EQ(lines[i]["values"][k].get<double>(), static_cast<double>(v));
    }
  }
}

TEST_F(Cli, SplitAgreesWithShow) {
  ASSERT_EQ(sarnovi({"print", path("music.wav"), "-o", path("s.print")}).status, 0);
  auto records = json_lines(sarnovi({"show", "--json", path("s.print")}).out);
  ASSERT_FALSE(records.empty());
  int first = records.front()["ms"], last = records.back()["ms"];
  // The limits sit on both sides of the boundaries. The first record's own start must keep it,
  // since the cut includes the limit, and one less than the last start drops the last record. max
  // guards against a first record at 0 ms, as --limit has to be positive.
  for (int limit : {std::max(first, 1), first + 1, 1000, 2500, last - 1, last, last + 1000}) {
    Result r = sarnovi(
        {"split", path("s.print"), "--limit", std::to_string(limit), "-o", path("cut.print")});
    ASSERT_EQ(r.status, 0) << limit << ": " << r.err;
    auto cut = json_lines(sarnovi({"show", "--json", path("cut.print")}).out);
    // Counts the leading records that start at or before the limit and stops at the first later
    // one, which matches the cut because records come in time order.
    size_t expected = 0;
    while (expected < records.size() && records[expected]["ms"].get<int>() <= limit) ++expected;
    ASSERT_EQ(cut.size(), expected) << limit;
    for (size_t i = 0; i < cut.size(); ++i) EXPECT_EQ(cut[i], records[i]);
  }
}

TEST_F(Cli, SplitFollowsTheNativeCut) {
  // Frames 10, 40 and 60 start at 200, 800 and 1200 ms.
  const uint8_t rec[24] = {1, 0, 10,  0,  0, 0, 128, 63, 2, 0, 40,  0,
                           0, 0, 128, 63, 3, 0, 60,  0,  0, 0, 128, 63};
  spit(path("three.print"), std::string(reinterpret_cast<const char*>(rec), 24));
  Result r = sarnovi({"split", path("three.print"), "--limit", "1000"}, "");
  ASSERT_EQ(r.status, 0) << r.err;
  // The limit falls between the second and the third record, so two records of 8 bytes remain,
  // copied unchanged.
  EXPECT_EQ(r.out, std::string(reinterpret_cast<const char*>(rec), 16));
  Result none = sarnovi({"split", path("three.print"), "--limit", "150"});
  // A cut that would keep nothing is reported as bad input and produces no output, in place of an
  // empty print.
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no record starts within the first 150 ms (the first starts at 200 ms)"),
            std::string::npos)
      << none.err;
  EXPECT_EQ(none.out, "");
}

TEST_F(Cli, EncryptThenDecryptGivesTheInputBack) {
  // The second line must have no effect: below, the same text is encrypted and decrypted with the
  // first line alone as the key, its newline left out.
  spit(path("key"), "correct horse battery\nnot part of the key\n");
  const std::string data = "{\"q\":\"landmark\",\"len\":1168}\n";
  Result e = sarnovi({"encrypt", "--key-file", path("key")}, data);
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err, "");
  ASSERT_EQ(e.out.size(), 2 * 32 + 1u);  // 29 bytes pad to 32, hex, newline
  // The first character that isn't an uppercase hex digit is at position 64, the final newline.
  // This proves in one check that the 64 characters before it are digits.
  EXPECT_EQ(e.out.find_first_not_of("0123456789ABCDEF"), 64u);
  // The key file's first line is the key: the same key from the environment.
  char hex[80] = {0};
  // The last argument is the length of the key, 21 characters. The zero-filled buffer has room for
  // the 64 digits and a terminator, so it can be read as a C string below.
  nice_encrypt(data.data(), static_cast<int>(data.size()), hex, "correct horse battery", 21);
  EXPECT_EQ(e.out, std::string(hex) + "\n");
  // The ciphertext is passed on with its trailing newline, so decrypt has to accept what encrypt
  // prints without any trimming.
  Result d = sarnovi({"decrypt"}, e.out, {"SARNOVI_KEY=correct horse battery"});
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.out, data);
  // Files in and out, written whole.
  spit(path("plain"), data);
  ASSERT_EQ(
      sarnovi({"encrypt", path("plain"), "-o", path("c.hex"), "--key-file", path("key")}).status,
      0);
  Result d2 = sarnovi({"decrypt", path("c.hex"), "-o", path("back"), "--key-file", path("key")});
  ASSERT_EQ(d2.status, 0) << d2.err;
  EXPECT_EQ(slurp(path("back")), data);
}

TEST_F(Cli, ShortKeyWarnsAndSwapsHalves) {
  // A key shorter than 8 bytes runs no rounds: each block comes out with its
  // 4-byte halves exchanged.
  Result e = sarnovi({"encrypt"}, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8),
                     {"SARNOVI_KEY=abcde"});
  ASSERT_EQ(e.status, 0);
  // Eight bytes in give 16 digits out, so input that already fills a block gets no extra block of
  // padding. The bytes 01 to 04 and 05 to 08 have changed places.
  EXPECT_EQ(e.out, "0506070801020304\n");
  EXPECT_NE(e.err.find("warning: the key is shorter than 8 bytes"), std::string::npos) << e.err;
}

TEST_F(Cli, SignMatchesTheLibrary) {
  const std::string text = "v=2&t=1767052800&q=landmark";
  char sig[33] = {0};
  gen_sig(text.c_str(), static_cast<int>(text.size()), sig);
  Result r = sarnovi({"sign", text});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(sig) + "\n");
  // 32 digits and the newline. The buffer above is 33 long as well, but there the last place is
  // for the terminator.
  ASSERT_EQ(r.out.size(), 33u);
  EXPECT_EQ(r.out.find_first_not_of("0123456789ABCDEF"), 32u);
  // A dash makes the tool read the text from standard input, and the signature must not depend on
  // which way the text came in.
  EXPECT_EQ(sarnovi({"sign", "-"}, text).out, r.out);
  EXPECT_NE(sarnovi({"sign", text + "x"}).out, r.out);
}

// The app signs the JVM's modified UTF-8 of a text (U+0000 as C0 80, a character
// above U+FFFF as two 3-byte surrogates); the tool signs the same bytes for the
// same text. The expected byte forms are those of the JNI's GetStringUTFChars.
TEST_F(Cli, SignGivesTheAppsSignatureForAnyText) {
  // Signs the given bytes just as they are, without any conversion, so the test itself spells out
  // which byte form the tool is expected to sign.
  auto lib = [](const std::string& bytes) {
    char sig[33] = {0};
    gen_sig(bytes.c_str(), static_cast<int>(bytes.size()), sig);
    return std::string(sig) + "\n";
  };
  // U+1F3B5 (F0 9F 8E B5) is D83C DFB5 in UTF-16.
  Result r = sarnovi({"sign", "a\xF0\x9F\x8E\xB5z"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Subtracting 0x10000 from U+1F3B5 leaves 0xF3B5. Its upper ten bits, 0x3C, give the surrogate
  // D83C and its lower ten, 0x3B5, give DFB5. Each is then written as a 3-byte sequence: ED A0 BC
  // and ED BE B5.
  EXPECT_EQ(r.out, lib("a\xED\xA0\xBC\xED\xBE\xB5z"));
  // Shows that the two encodings really lead to different signatures, so the check before it would
  // notice if the conversion were left out.
  EXPECT_NE(r.out, lib("a\xF0\x9F\x8E\xB5z"));
  // A zero byte read from stdin is U+0000, signed as C0 80.
  EXPECT_EQ(sarnovi({"sign", "-"}, std::string("a\0b", 3)).out,
            lib(std::string("a\xC0\x80") + "b"));
  // Two- and three-byte characters are the same in both forms.
  EXPECT_EQ(sarnovi({"sign", "h\xC3\xA9 \xE4\xB8\x96"}).out, lib("h\xC3\xA9 \xE4\xB8\x96"));
}

TEST_F(Cli, ResampleWritesTheConditionedAudio) {
  Result r = sarnovi({"resample", path("music.wav"), "-o", path("m8k.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  SF_INFO info{};
  SNDFILE* f = sf_open(path("m8k.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.samplerate, 8000);
  EXPECT_EQ(info.channels, 1);
  // One channel is expected, so the number of frames is also the number of samples the vector must
  // hold.
  std::vector<int16_t> got(static_cast<size_t>(info.frames));
  sf_readf_short(f, got.data(), info.frames);
  sf_close(f);
  EXPECT_EQ(got, lib_condition(music_, 44100, 2));
}

// --- bad input ----------------------------------------------------------------

TEST_F(Cli, BadInputGetsOneErrorLineAndStatus) {
  spit(path("notes.txt"), "these are not audio samples, just text\n");
  // 13 bytes are one record of 8 and 5 bytes more.
  spit(path("odd.print"), std::string(13, '\x01'));
  // 1000 is a multiple of 8, so as a landmark print this length would do. The expected message
  // speaks of humming records, so the ending of the name decides which format the file is held to.
  spit(path("odd.hum"), std::string(1000, '\0'));
  // The bins of a print end at 1023. The length of 8 bytes is correct here, so the refusal has to
  // come from looking into the record.
  const uint8_t highbin[8] = {0xD0, 0x07, 1, 0, 0, 0, 128, 63};  // bin 2000
  spit(path("highbin.print"), std::string(reinterpret_cast<const char*>(highbin), 8));
  spit(path("empty"), "");
  spit(path("music.raw"), std::string(4000, '\x01'));
  fs::create_directories(path("nothing"));
  spit(path("cfg6.txt"), "40,15,6,6,6,6\n");
  spit(path("cfgx.txt"), "40 15 six 6 6 6 0\n");
  spit(path("key"), "0123456789abcdef");
  spit(path("blankkey"), "\nsecond line");
  // One row per refusal. Status 1 stands for a wrong command line and 2 for input the tool can't
  // use; the message is only a part of the expected line, with the folder's generated name filled
  // in through path().
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string message;  // the whole error line contains this
  } cases[] = {
      {{"print", path("missing.wav")},
       "",
       2,
       path("missing.wav") + ": cannot open: No such file or directory"},
      {{"print", path("notes.txt")},
       "",
       2,
       path("notes.txt") + ": unsupported or damaged audio format"},
      {{"print", path("empty")}, "", 2, path("empty") + ": empty file, not audio"},
      {{"print", path("nothing")}, "", 2, path("nothing") + ": folder holds no audio files"},
      {{"print", path("short.wav")},
       "",
       2,
       path("short.wav") + ": audio too short for a landmark query: 0.300 s"},
      {{"hum", path("short.wav")},
       "",
       2,
       path("short.wav") + ": audio too short for a humming query: 0.30 s"},
      {{"print", path("music.wav"), "--config", "40,15,6"},
       "",
       2,
       "settings '40,15,6': has 3 values, expected 7"},
      {{"print", path("music.wav"), "--config", "40,15,6,6,6,6,1e3"},
       "",
       2,
       "value 7 (sleepMicros) '1e3' is not a 32-bit integer"},
      {{"print", path("music.wav"), "--config", "freqRange=20,frogRange=3"},
       "",
       2,
       "unknown setting 'frogRange' (names: freqRange, timeRange, bandQuota0"},
      {{"print", path("music.wav"), "--config", path("cfg6.txt")},
       "",
       2,
       path("cfg6.txt") + ": has 6 values, expected 7"},
      {{"print", path("music.wav"), "--config", path("cfgx.txt")},
       "",
       2,
       path("cfgx.txt") + ": value 3 (bandQuota0) 'six' is not a 32-bit integer"},
      {{"show", path("odd.print")},
       "",
       2,
       path("odd.print") + ": not a landmark print: length 13 is not a multiple of 8"},
      {{"show", path("odd.hum")},
       "",
       2,
       path("odd.hum") + ": not a humming record file: length 1000 is not a multiple of 520"},
      {{"show", "-"}, std::string(12, 'x'), 2, "<stdin>: length 12 is a multiple of neither 8"},
      {{"show", path("highbin.print")},
       "",
       2,
       path("highbin.print") + ": not a landmark print: record 0 (byte 0): frequency bin 2000"},
      {{"show", path("empty")}, "", 2, path("empty") + ": empty file"},
      {{"split", path("odd.print"), "--limit", "100"}, "", 2, "length 13 is not a multiple of 8"},
      // The key file's path is not echoed: people type the key there.
      {{"encrypt", "--key-file", "my secret words"},
       "data",
       2,
       "sarnovi: error: --key-file: cannot open: No such file or directory (the key file)"},
      {{"encrypt", "--key-file", path("empty")}, "data", 2, "--key-file: the key file is empty"},
      {{"decrypt", "--key-file", path("blankkey")},
       "0506070801020304",
       2,
       "--key-file: the key file's first line is empty"},
      {{"encrypt", "--key", "my secret words"},
       "data",
       1,
       "keys are read from --key-file or $SARNOVI_KEY, never from the command line"},
      {{"decrypt", "--password=hunter2"}, "", 1, "never from the command line"},
      {{"encrypt", "--key-file", path("key")}, "", 2, "<stdin>: no data to encrypt"},
      {{"decrypt", "--key-file", path("key")},
       "0123456789abcdef",
       2,
       "<stdin>: not a ciphertext: character 'a' at offset 10"},
      {{"decrypt", "--key-file", path("key")},
       "0123456789ABCDEF01",
       2,
       "<stdin>: not a ciphertext: length 18 is not a multiple of 16"},
      // Usage errors.
      {{"encrypt"}, "data", 1, "no key: give --key-file FILE or set SARNOVI_KEY"},
      {{"split", path("odd.print")}, "", 1, "--limit is required"},
      {{"split", path("odd.print"), "--limit", "0"}, "", 1, "--limit must be a positive"},
      {{"hum", "--block", "4095", path("hum.wav")}, "", 1, "must be even"},
      {{"frobnicate"}, "", 1, "unknown subcommand 'frobnicate'"},
      {{"print"}, "", 1, "AUDIO is required"},
      {{"resample", path("music.wav"), "-o", path("x.mp3")}, "", 1, ".wav, .flac or .raw"},
      {{"print", path("music.raw")}, "", 1, "headerless PCM; say how it is laid out with --raw"},
      {{"print", "--raw", "--rate", "0", path("music.raw")}, "", 1, "--rate"},
      {{"print", "-q", "-v", path("music.wav")}, "", 1, "-q and -v exclude each other"},
      {{"print", "--start", "60", path("music.wav")},
       "",
       2,
       "the chosen window holds no audio: the input is 6.00 s long"},
  };
  for (const Case& c : cases) {
    std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    Result r = sarnovi(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    auto lines = r.err_lines();
    // Stops the test unless there is exactly one line, both because the tool should add no usage
    // text or second message and because the checks below read lines[0].
    ASSERT_EQ(lines.size(), 1u) << what << ": " << r.err;
    // rfind with start position 0 can match nowhere but at the beginning, so this tests the prefix
    // without searching the rest of the line.
    EXPECT_EQ(lines[0].rfind("sarnovi: error: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << what << ": " << lines[0];
    EXPECT_EQ(r.out, "") << what;
    // The word occurs in the rows that pass a key text as an argument. The check makes sure that
    // such an argument is not repeated in the error message.
    EXPECT_EQ(lines[0].find("secret"), std::string::npos) << lines[0];
  }
}

TEST_F(Cli, FailedOutputLeavesNothingBehind) {
  fs::create_directories(path("outdir"));
  Result r = sarnovi({"print", path("short.wav"), "-o", path("outdir/short.print")});
  EXPECT_EQ(r.status, 2);
  // Neither the output nor a temporary file may remain after a refused input.
  EXPECT_TRUE(fs::is_empty(path("outdir")));
  // An existing output is replaced whole or kept as it was.
  spit(path("outdir/keep.print"), "old");
  r = sarnovi({"print", path("short.wav"), "-o", path("outdir/keep.print")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(slurp(path("outdir/keep.print")), "old");
  size_t files = 0;
  // Adds one for each regular file. The expected total of 1 is keep.print itself, so a leftover
  // under whatever name would show up.
  for (auto& e : fs::directory_iterator(path("outdir"))) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST_F(Cli, BatchWithOneBrokenFileReportsItAndDoesTheRest) {
  fs::create_directories(path("batch"));
  std::vector<std::string> names = {"a.wav", "b.wav", "c.flac"};
  for (size_t i = 0; i < 2; ++i)
    ASSERT_TRUE(sarnovi::synth::write_wav(
        path("batch/" + names[i]), sarnovi::synth::music_like(3.0, 16000.0, 20 + i), 16000, 1));
  fs::copy_file(path("music.wav"), path("batch/c.wav"));
  names[2] = "c.wav";
  // Starts like a WAV file and has an audio extension, so the batch picks it up and then fails on
  // it; the text file beside it is passed over and not counted.
  spit(path("batch/broken.wav"), "RIFF....WAVEfmt nothing useful");
  spit(path("batch/readme.txt"), "not taken: no audio extension");
  // Runs the same batch one file at a time and with three workers. Results, error lines and
  // summary have to agree, so the number of jobs must not change anything but the speed.
  for (const std::string jobs : {"1", "3"}) {
    fs::remove_all(path("batch-out" + jobs));
    Result r = sarnovi({"print", path("batch"), "-o", path("batch-out" + jobs), "-j", jobs});
    EXPECT_EQ(r.status, 2) << r.err;
    auto lines = r.err_lines();
    // One error line and the summary. The remaining takes are 3 and 6 s long and fit the default
    // window, so they add no notes of their own.
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_NE(lines[0].find(path("batch/broken.wav") + ": unsupported or damaged audio format"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], "sarnovi print: 3 of 4 files written, 1 failed");
    for (const std::string& n : names) {
      std::string stem = n.substr(0, n.find('.'));
      // A run on the single file serves as the reference: being part of a batch, with a broken
      // neighbour, must not change a file's print.
      Result one = sarnovi({"print", path("batch/" + n)});
      ASSERT_EQ(one.status, 0);
      EXPECT_EQ(slurp(path("batch-out" + jobs + "/" + stem + ".print")), one.out) << n;
    }
    EXPECT_FALSE(fs::exists(path("batch-out" + jobs + "/broken.print")));
  }
  // Several files named on the command line; outputs go next to the inputs.
  Result r = sarnovi({"hum", "-q", path("hum.wav"), path("batch/broken.wav")});
  EXPECT_EQ(r.status, 2);
  // Without -o the records go next to the input, under its name with the ending .hum. The broken
  // second file sets the status to 2 but doesn't keep the first from being written.
  EXPECT_EQ(slurp_bytes(path("hum.hum")), lib_hum(lib_condition(hum_.pcm, 8000, 1), 2048));
}

TEST_F(Cli, LogSendsLibraryDiagnosticsToStderr) {
  Result quiet = sarnovi({"print", path("music.wav"), "-o", path("log.print")});
  EXPECT_EQ(quiet.err, "");
  Result r = sarnovi({"print", "--log", path("music.wav"), "-o", path("log.print")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("D/sarnoviclientsession: utils pcm_len="), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  Result h = sarnovi({"hum", "--log", "-q", path("hum.wav"), "-o", path("log.hum")});
  // The library's lines still appear although -q is given, so --log and -q act independently of
  // each other.
  EXPECT_NE(h.err.find("D/sarnoviclientsession: stop genQhhFp curent wav len="), std::string::npos)
      << h.err;
}

TEST_F(Cli, LibraryStdoutLinesNeverMixWithTheData) {
  // A negative neighbourhood makes the extractor fail with its standard-output
  // site line; the tool's standard output carries only data.
  Result r = sarnovi({"print", path("music.wav"), "--config=-1,15,6,6,6,6,0"});
  EXPECT_EQ(r.status, 2);
  // Any site line the library prints to its standard output has to be kept from the tool's own,
  // where it would end up inside the binary data.
  EXPECT_EQ(r.out, "");
  // The library's line reaches the user with the tool's name and the file.
  EXPECT_NE(r.err.find("sarnovi: " + path("music.wav") + ": FILE:landmark/"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("sarnovi: error: " + path("music.wav") + ": the extractor made no print"),
            std::string::npos)
      << r.err;

  // In a parallel batch each line names the file its own thread worked on.
  fs::create_directories(path("libline"));
  // Six inputs and four workers make several files fail at the same time, which is what puts the
  // labelling of the lines to the test.
  for (int i = 0; i < 6; ++i)
    fs::copy_file(path("music.wav"), path("libline/m" + std::to_string(i) + ".wav"),
                  fs::copy_options::overwrite_existing);
  Result b = sarnovi(
      {"print", "-j", "4", path("libline"), "-o", path("libline-out"), "--config=-1,15,6,6,6,6,0"});
  EXPECT_EQ(b.status, 2);
  size_t site_lines = 0;
  for (const std::string& l : b.err_lines()) {
    if (l.find("FILE:landmark/") == std::string::npos) continue;
    ++site_lines;
    // The prefix must stand at the very start of the line, so a line broken up by another thread's
    // output fails too.
    EXPECT_EQ(l.rfind("sarnovi: " + path("libline/m"), 0), 0u) << l;
  }
  // At least one site line for each of the six files. The loop below then checks that none of the
  // files is missing, since six lines might also belong to fewer files.
  EXPECT_GE(site_lines, 6u) << b.err;
  for (int i = 0; i < 6; ++i) {
    const std::string f = path("libline/m" + std::to_string(i) + ".wav");
    EXPECT_NE(b.err.find("sarnovi: " + f + ": FILE:landmark/"), std::string::npos) << f;
  }
}

TEST_F(Cli, LogNeverShowsTheKey) {
  spit(path("logkey"), "a rather secret key\n");
  Result r = sarnovi({"encrypt", "--log", "--key-file", path("logkey")}, "payload");
  ASSERT_EQ(r.status, 0) << r.err;
  // Proves that logging was on and passed through the key setup. Without it, the two searches
  // below would succeed on an empty log.
  EXPECT_NE(r.err.find("D/sarnoviclientsession: set_key"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("secret"), std::string::npos);
}

TEST_F(Cli, PlotDrawsAPictureFromTheQueries) {
  if (std::system("/usr/bin/python3 -c 'import matplotlib, numpy' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3 with matplotlib is not installed";
  Result r = sarnovi({"plot", path("hum.wav"), "-o", path("hum.png"), "--data", path("hum.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string png = slurp(path("hum.png"));
  // The picture is judged by its size and its 8-byte signature alone; the numbers behind it are
  // checked through the JSON data.
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  auto j = nlohmann::json::parse(slurp(path("hum.json")));
  Bytes print = lib_print(lib_condition(hum_.pcm, 8000, 1));
  EXPECT_EQ(j["print"].size(), print.size() / 8);
  EXPECT_EQ(j["records"], lib_hum(lib_condition(hum_.pcm, 8000, 1), 2048).size() / 520);
  EXPECT_GT(j["phrases"].size(), 1u);
  // The spectrogram is stored as one flat list with 1024 bins per frame, frame after frame.
  EXPECT_EQ(j["spectrogram"]["db10"].size(), j["spectrogram"]["frames"].get<size_t>() * 1024);
}

// --- every common input --------------------------------------------------------

// Runs a shell command line (sox, ffmpeg) and says whether it succeeded.
bool sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Interleaved 16-bit PCM of a file, decoded by the ffmpeg program.
std::vector<int16_t> ffmpeg_pcm(const std::string& file) {
  const std::string out = file + ".s16";
  if (!sh("ffmpeg -nostdin -v error -y -i '" + file + "' -f s16le -acodec pcm_s16le '" + out + "'"))
    return {};
  std::string b = slurp(out);
  // Halves the byte count, as each sample takes two bytes. The bytes are copied without swapping,
  // which fits a little-endian machine since ffmpeg was asked for s16le.
  std::vector<int16_t> v(b.size() / 2);
  std::memcpy(v.data(), b.data(), v.size() * 2);
  return v;
}

// Records of `got` whose (frame, bin) the reference print also has, as a share.
double shared_points(const Bytes& got, const Bytes& ref) {
  // The set holds pairs of time and frequency and leaves the energy out, because lossy coding can
  // shift it slightly while the point stays where it was.
  std::set<std::pair<int, int>> r;
  for (size_t i = 0; i < ref.size() / 8; ++i)
    r.insert({point_at(ref, i).time, point_at(ref, i).freq});
  size_t n = got.size() / 8, hit = 0;
  for (size_t i = 0; i < n; ++i) hit += r.count({point_at(got, i).time, point_at(got, i).freq});
  // If 3 of 4 points are found in the reference the result is 0.75. Points that only the reference
  // has don't lower it. An empty print gives 0, so it fails a minimum share where a division by
  // zero would not.
  return n ? static_cast<double>(hit) / static_cast<double>(n) : 0.0;
}

TEST_F(Cli, PrintReadsEveryCommonFormat) {
  // The WAV as each format, made here by ffmpeg; M4A/AAC is what Android's
  // recorder writes. Lossless formats give the WAV's print exactly; lossy
  // ones its decoded samples' print (FFmpeg's own decode of the file, for the
  // formats that only FFmpeg reads) and most of the WAV's points.
  const Bytes wav_print = lib_print(lib_condition(music_, 44100, 2));
  // One row per format, with flags that decide which checks apply to it: an exact match or a
  // minimum share, and for some a second decoding to compare with.
  struct Case {
    const char* name;
    const char* args;  // ffmpeg output options
    bool lossless;
    bool ffmpeg_only;  // libsndfile cannot read it: the tool decodes with FFmpeg
    int rate;          // of the decoded audio (Opus decodes at 48 kHz)
  } cases[] = {
      {"m.flac", "", true, false, 44100},
      {"m.ogg", "-c:a libvorbis -q:a 6", false, false, 44100},
      {"m.opus", "-c:a libopus -b:a 128k", false, false, 48000},
      {"m.mp3", "-c:a libmp3lame -b:a 192k", false, false, 44100},
      {"m.m4a", "-c:a aac -b:a 160k", false, true, 44100},
      {"m.webm", "-c:a libopus -b:a 128k", false, true, 48000},
      {"m.aiff", "", true, false, 44100},
  };
  for (const Case& c : cases) {
    const std::string file = path(c.name);
    ASSERT_TRUE(sh("ffmpeg -nostdin -v error -y -i '" + path("music.wav") + "' " + c.args + " '" +
                   file + "'"))
        << c.name << ": ffmpeg could not make it";
    // -v is needed for the checks below, which look for the decoder, the rate and the channels in
    // standard error.
    Result r = sarnovi({"print", "-v", file, "-o", file + ".print"});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    Bytes got = slurp_bytes(file + ".print");
    if (c.lossless) {
      EXPECT_EQ(got, wav_print) << c.name;
    } else {
      // More than half of the points must lie in exactly the same frame and bin; the rest leaves
      // room for what the lossy coding changes.
      EXPECT_GT(shared_points(got, wav_print), 0.5) << c.name;
    }
    if (c.ffmpeg_only) {
      EXPECT_NE(r.err.find("(FFmpeg)"), std::string::npos) << c.name << ": " << r.err;
      std::vector<int16_t> pcm = ffmpeg_pcm(file);
      ASSERT_FALSE(pcm.empty()) << c.name;
      // The first 15 s: the file is shorter, so all of it.
      EXPECT_EQ(got, lib_print(lib_condition(pcm, c.rate, 2))) << c.name;
    }
    // -v names the rate and channels that were read.
    EXPECT_NE(r.err.find(c.name + std::string(": ")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::to_string(c.rate) + " Hz, 2 channels; read 0.00-"), std::string::npos)
        << c.name << ": " << r.err;
  }
  // A damaged file is one error line that names both decoders' reasons.
  std::string m4a = slurp(path("m.m4a"));
  // Keeps the first 200 bytes, so the file still begins like an M4A but lacks nearly all of its
  // content.
  spit(path("cut.m4a"), m4a.substr(0, 200));
  Result bad = sarnovi({"print", path("cut.m4a")});
  EXPECT_EQ(bad.status, 2);
  ASSERT_EQ(bad.err_lines().size(), 1u) << bad.err;
  EXPECT_NE(bad.err.find(path("cut.m4a") + ": "), std::string::npos) << bad.err;
}

TEST_F(Cli, RawInputAsFpcalcAndSoxTakeIt) {
  const Bytes wav_print = lib_print(lib_condition(music_, 44100, 2));
  std::string le(reinterpret_cast<const char*>(music_.data()), music_.size() * 2);
  std::string be = le;
  // Exchanges the two bytes of each sample to get the big-endian form of the same audio. The loop
  // condition would leave a single last byte alone.
  for (size_t i = 0; i + 1 < be.size(); i += 2) std::swap(be[i], be[i + 1]);
  spit(path("m.s16le.raw"), le);
  spit(path("m.s16be.pcm"), be);
  // Three ways to deliver one audio: little-endian file, big-endian file and standard input. A
  // stereo frame of 16-bit samples is 4 bytes, so the three bytes appended in the last row never
  // complete one.
  struct Case {
    std::vector<std::string> args;
    std::string stdin_data;
  } cases[] = {
      {{"--raw", "--rate", "44100", "--channels", "2", path("m.s16le.raw")}, ""},
      {{"--raw", "--rate", "44100", "--channels", "2", "--endian", "big", path("m.s16be.pcm")}, ""},
      {{"--raw", "--rate", "44100", "--channels", "2", "-"}, le},
      // A trailing half frame is ignored, as the conditioning chain does.
      {{"--raw", "--rate", "44100", "--channels", "2", "-"}, le + "\x01\x02\x03"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"print"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = sarnovi(args, c.stdin_data);
    ASSERT_EQ(r.status, 0) << c.args.back() << ": " << r.err;
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), wav_print) << c.args.back();
  }
  // resample can write raw: 16-bit little-endian mono at 8000 Hz, the
  // library's conditioned samples.
  Result rs = sarnovi({"resample", path("music.wav"), "-o", path("m8k.raw")});
  ASSERT_EQ(rs.status, 0) << rs.err;
  std::vector<int16_t> cond = lib_condition(music_, 44100, 2);
  EXPECT_EQ(slurp(path("m8k.raw")),
            std::string(reinterpret_cast<const char*>(cond.data()), cond.size() * 2));
  // ... which reads back as raw at 8000 Hz.
  Result back = sarnovi({"print", "--raw", path("m8k.raw")});
  ASSERT_EQ(back.status, 0) << back.err;
  // No rate or channel count was given, so the defaults of --raw must be 8000 Hz and one channel.
  // Conditioning audio that is already conditioned must also lead to the same print.
  EXPECT_EQ(Bytes(back.out.begin(), back.out.end()), lib_print(cond));
}

// --- windows ------------------------------------------------------------------

TEST_F(Cli, PrintReadsOnlyItsWindowAndSaysWhichOne) {
  // 40 s at 16 kHz mono: the first 15 s, then 25 s of much louder audio.
  const int rate = 16000;
  // The last argument sets the level, 6000 here against 30000 for the rest. Conditioning that
  // looked beyond the window would be influenced by the louder part and so change the print.
  std::vector<int16_t> head = sarnovi::synth::music_like(15.0, rate, 31, 6000.0);
  std::vector<int16_t> tail = sarnovi::synth::music_like(25.0, rate, 32, 30000.0);
  std::vector<int16_t> all = head;
  all.insert(all.end(), tail.begin(), tail.end());
  ASSERT_TRUE(sarnovi::synth::write_wav(path("long.wav"), all, rate, 1));
  ASSERT_TRUE(sarnovi::synth::write_wav(path("head.wav"), head, rate, 1));
  ASSERT_TRUE(sh("ffmpeg -nostdin -v error -y -i '" + path("long.wav") + "' -c:a aac '" +
                 path("long.m4a") + "'"));
  // Computes the print of a time range as if it were a recording of its own. With one channel,
  // seconds times the rate gives the sample index: 25 s is sample 400000, and 15 s from there
  // reach the end at 640000.
  auto part = [&](double from_s, double len_s) {
    const auto a = all.begin() + static_cast<std::ptrdiff_t>(from_s * rate);
    return lib_print(lib_condition(
        std::vector<int16_t>(a, a + static_cast<std::ptrdiff_t>(len_s * rate)), rate, 1));
  };
  // With --from-end, --start counts back from the end: 40 s less 5 is 35, and a length of 10 s
  // gives 25 to 35. In the row with 30 s, the audio is conditioned over the full 30 s although the
  // print covers 15, so its expected bytes come from the longer part.
  struct Case {
    std::vector<std::string> args;
    Bytes expected;
    std::string note;  // the line that says which part was used ("" : none)
  } cases[] = {
      {{}, part(0, 15), ": print of 0.00-15.00 s of a longer input"},
      {{"--from-end"}, part(25, 15), ": print of 25.00-40.00 s of 40.00 s"},
      {{"--start", "10", "--length", "5"}, part(10, 5), ": print of 10.00-15.00 s of a longer"},
      {{"--from-end", "--start", "5", "--length", "10"},
       part(25, 10),
       ": print of 25.00-35.00 s of 40.00 s"},
      {{"--seconds", "3"}, part(37, 3), ": print of 37.00-40.00 s of 40.00 s"},
      // A longer part: the extractor analyses its first 15 s.
      {{"--length", "30"}, part(0, 30), ": print of 0.00-15.00 s of a longer input"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"print", path("long.wav")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = sarnovi(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), c.expected) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_NE(r.err.find("sarnovi: " + path("long.wav") + c.note), std::string::npos) << r.err;
    // Repeats the run with -q added to a copy of the arguments. The note about the window is
    // information and not an error, so it has to disappear.
    Result quiet = sarnovi([&] {
      auto a = args;
      a.push_back("-q");
      return a;
    }());
    EXPECT_EQ(quiet.err, "");
  }
  // The print of the first 15 s does not depend on what follows them: it is
  // the print of those 15 s alone, as the app would make it.
  Result alone = sarnovi({"print", path("head.wav")});
  Result first = sarnovi({"print", path("long.wav")});
  ASSERT_EQ(alone.status, 0);
  EXPECT_EQ(first.out, alone.out);
  // (Conditioning the whole file first, as the tool did, levels the first
  // 15 s by the loud rest and gives another print.)
  EXPECT_NE(Bytes(first.out.begin(), first.out.end()), lib_print(lib_condition(all, rate, 1)));
  // Compressed input too: FFmpeg stops decoding at the window's end.
  Result m4a = sarnovi({"print", "-v", path("long.m4a")});
  ASSERT_EQ(m4a.status, 0) << m4a.err;
  // For compressed input the total length is not reported here, just that more follows, since
  // decoding ends with the window.
  EXPECT_NE(m4a.err.find("read 0.00-15.00 s (the input goes on)"), std::string::npos) << m4a.err;
  Result m4a_end = sarnovi({"print", "-v", "--from-end", path("long.m4a")});
  ASSERT_EQ(m4a_end.status, 0) << m4a_end.err;
  // Compares no more than the whole second of the start, because AAC coding can lengthen the audio
  // slightly and move the exact times.
  EXPECT_NE(m4a_end.err.find(": print of 25."), std::string::npos) << m4a_end.err;
}

TEST_F(Cli, ResampleRefusesWhatWouldNotFit) {
  // A WAV header for 10 minutes of 48 kHz stereo over a sparse file: the
  // size is known before anything is decoded.
  const uint32_t frames = 48000u * 600u, data = frames * 4u;
  std::string h = "RIFF";
  auto u32 = [&](uint32_t v) {
    // Writes the lowest byte first, as WAV requires, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) h += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  auto u16 = [&](uint16_t v) {
    h += static_cast<char>(v & 0xff);
    h += static_cast<char>(v >> 8);
  };
  // The RIFF size counts what follows this field, the 36 remaining header bytes and the samples:
  // 28,800,000 frames of 4 bytes, or 115,200,000 bytes.
  u32(36 + data);
  h += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(2);
  u32(48000);
  u32(48000 * 4);
  u16(4);
  u16(16);
  h += "data";
  u32(data);
  spit(path("big.wav"), h);
  // Extends the file to the size its header promises without writing the samples. The gap reads as
  // zeros, that is as silence, and takes up next to no disk space.
  ASSERT_EQ(::truncate(path("big.wav").c_str(), static_cast<off_t>(h.size() + data)), 0);
  Result r = sarnovi({"resample", path("big.wav"), "-o", path("big8k.wav")}, "",
                     {"SARNOVI_MEMORY_LIMIT=64M"});
  EXPECT_EQ(r.status, 2);
  ASSERT_EQ(r.err_lines().size(), 1u) << r.err;
  // The samples take about 115 MB and the limit set through the environment is 64 MiB, so the
  // refusal can rest on the header alone.
  EXPECT_NE(r.err.find(path("big.wav") + ": too long to hold in memory"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("64 MiB are available; choose a part with --start and --length"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(path("big8k.wav")));
  // A part of it fits.
  Result part = sarnovi(
      {"resample", path("big.wav"), "--start", "60", "--length", "2", "-o", path("part8k.wav")}, "",
      {"SARNOVI_MEMORY_LIMIT=64M"});
  // Two seconds are 384,000 bytes in the file, far below the limit. The same input is therefore
  // accepted once the window is small, which shows that the limit applies to the part and not to
  // the whole file.
  EXPECT_EQ(part.status, 0) << part.err;
}

// --- what the tool says ---------------------------------------------------------

TEST_F(Cli, GlobalOptionsWorkBeforeAndAfterTheSubcommand) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--log", "print", path("music.wav")},
        std::vector<std::string>{"print", path("music.wav"), "--log"}}) {
    Result r = sarnovi(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("D/sarnoviclientsession: utils pcm_len="), std::string::npos) << r.err;
  }
  // -q: nothing but errors (no phrase report, no batch summary); -v: what was read.
  Result q = sarnovi({"-q", "hum", path("hum.wav"), "-o", path("q.hum")});
  EXPECT_EQ(q.status, 0);
  EXPECT_EQ(q.err, "");
  Result v = sarnovi({"hum", path("hum.wav"), "-o", path("v.hum"), "-v"});
  EXPECT_NE(v.err.find("WAV (Microsoft) / Signed 16 bit PCM, 8000 Hz, 1 channel; read 0.00-"),
            std::string::npos)
      << v.err;
  Result ver = sarnovi({"--version"});
  EXPECT_EQ(ver.status, 0);
  EXPECT_EQ(ver.out.rfind("sarnovi " SARNOVI_PROJECT_VERSION, 0), 0u) << ver.out;
  // Help shows defaults and names.
  Result h = sarnovi({"hum", "--help"});
  EXPECT_NE(h.out.find("humming"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("=4096"), std::string::npos) << h.out;
  Result ph = sarnovi({"print", "--help"});
  // The documented default of 15 s is the length that the window tests rely on when they give no
  // --length.
  EXPECT_NE(ph.out.find("--length FLOAT:POSITIVE=15"), std::string::npos) << ph.out;
  // Session types by name (the numbers still work).
  Result both = sarnovi({"hum", "-q", "--type", "both", path("hum.wav")});
  Result zero = sarnovi({"hum", "-q", "--type", "0", path("hum.wav")});
  EXPECT_EQ(both.status, 0) << both.err;
  // The name and the number must select the same session type, so the records on standard output
  // are the same bytes.
  EXPECT_EQ(both.out, zero.out);
}

TEST_F(Cli, HumJsonReportMatchesTheRecords) {
  Result r = sarnovi({"hum", "--json", path("hum.wav"), "-o", path("j.hum")});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = r.err_lines();
  // The report is a single line on standard error, apart from the records, so a script can parse
  // it without separating it from binary data.
  ASSERT_EQ(lines.size(), 1u) << r.err;
  auto j = nlohmann::json::parse(lines[0]);
  const Bytes recs = slurp_bytes(path("j.hum"));
  EXPECT_EQ(j["file"], path("hum.wav"));
  EXPECT_EQ(j["records"], recs.size() / 520);
  int made = 0;
  for (const auto& p : j["phrases"])
    if (p["state"] == "record") {
      // Records are numbered from 0 without gaps in the order of the phrases. The macro evaluates
      // its arguments once, so the counter moves up by exactly one for each phrase with a record.
      EXPECT_EQ(p["record"], made++);
      EXPECT_GT(p["end_ms"].get<int>(), p["time_ms"].get<int>());
    }
  // The last count must use up the records in the file, so no record is left without a phrase that
  // claims it.
  EXPECT_EQ(made, static_cast<int>(recs.size() / 520));
}

TEST_F(Cli, PlotOfSilenceDrawsTheEmptySpectrogram) {
  if (std::system("/usr/bin/python3 -c 'import matplotlib, numpy' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3 with matplotlib is not installed";
  ASSERT_TRUE(
      sarnovi::synth::write_wav(path("silence.wav"), std::vector<int16_t>(24000, 0), 8000, 1));
  Result r = sarnovi(
      {"plot", path("silence.wav"), "-o", path("silence.png"), "--data", path("silence.json")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(path("silence.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
  auto j = nlohmann::json::parse(slurp(path("silence.json")));
  // Silence has no landmarks, and plot treats that as an empty list and not as an error. The
  // spectrogram still has frames to draw.
  EXPECT_EQ(j["print"].size(), 0u);
  EXPECT_GT(j["spectrogram"]["frames"].get<int>(), 0);
}

// Runs the tool with standard output on a terminal (a pseudo-terminal).
Result on_terminal(const std::vector<std::string>& args, const std::string& input,
                   const std::vector<std::string>& env) {
  int master = -1, slave = -1;
  Result r;
  // If the terminal or the pipe can't be made, the result returns with status -1, which the
  // callers' status checks turn into a failure.
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
  char tmpl[] = "/tmp/sarnovi-tty-XXXXXX";
  int in = ::mkstemp(tmpl);
  ::write(in, input.data(), input.size());
  ::lseek(in, 0, SEEK_SET);
  int err[2];
  if (::pipe(err) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in, 0);
  posix_spawn_file_actions_adddup2(&fa, slave, 1);
  // Standard error goes to a pipe and not to the terminal, so the refusal message can be told
  // apart from what would have reached the screen.
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<std::string> argv_s = {SARNOVI_EXE};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // The given entries are the child's entire environment, nothing is inherited. This differs from
  // the fixture's helper, which adds its entries to the environment of the test process.
  std::vector<std::string> env_s = env;
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, SARNOVI_EXE, &fa, nullptr, argv.data(), envp.data()) == 0) {
    ::close(slave);
    ::close(err[1]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    char buf[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // The child has already ended, so its output must be small enough to have fitted into the
    // terminal's buffer. The master end doesn't block: once the data is used up, read fails and
    // the loop ends instead of waiting for more.
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) r.out.append(buf, n);
    // Ends at the zero that read returns when no writer is left: the child is gone, and the parent
    // has closed its own copy of the write end.
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, n);
  }
  posix_spawn_file_actions_destroy(&fa);
  ::close(master);
  ::close(err[0]);
  ::close(in);
  ::unlink(tmpl);
  return r;
}

TEST_F(Cli, BinaryNeverGoesToATerminal) {
  const std::vector<std::string> env = {"SARNOVI_KEY=terminal test key"};
  auto cipher = [&](const std::string& plain) {
    // Allows two digits per byte for the text and up to 8 bytes of padding, plus the terminator.
    // For 12 bytes of text that is 41 characters, while 16 padded bytes need 33.
    std::vector<char> hex(2 * (plain.size() + 8) + 1, 0);
    nice_encrypt(plain.data(), static_cast<int>(plain.size()), hex.data(), "terminal test key", 17);
    return std::string(hex.data());
  };
  // Text is shown; binary plaintext is refused (usage error), nothing written.
  Result text = on_terminal({"decrypt"}, cipher("plain words\n"), env);
  EXPECT_EQ(text.status, 0) << text.err;
  // The search leaves out the line end, because a terminal by default turns a newline into
  // carriage return and newline.
  EXPECT_NE(text.out.find("plain words"), std::string::npos);
  // The eight bytes include the escape sequence that clears the screen, an example of what binary
  // data could do to a terminal. The explicit length takes the literal as exactly these bytes.
  Result bin = on_terminal({"decrypt"}, cipher(std::string("\x01\x02\x1b[2J\x7f\xfe", 8)), env);
  EXPECT_EQ(bin.status, 1);
  EXPECT_NE(bin.err.find("refusing to write binary plaintext to a terminal"), std::string::npos)
      << bin.err;
  EXPECT_EQ(bin.out, "");
  Result print = on_terminal({"print", path("music.wav")}, "", {});
  EXPECT_EQ(print.status, 1);
  EXPECT_NE(print.err.find("refusing to write a binary print to a terminal"), std::string::npos);
}

// --- outputs onto special files ---------------------------------------------------

TEST_F(Cli, OutputsOntoLinksFifosAndDevices) {
  const Bytes expected = lib_print(lib_condition(music_, 44100, 2));
  const std::string dir = path("special");
  fs::create_directories(dir);
  // Counts the names in the folder that contain the marker of temporary files. It is evaluated
  // once at the end, when it covers all the outputs written directly into this folder.
  auto leftovers = [&] {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(dir))
      n += e.path().filename().string().find(".tmp-") != std::string::npos;
    return n;
  };
  // A symbolic link: its target is replaced whole, the link stays a link.
  spit(dir + "/target.print", "old");
  fs::create_symlink("target.print", dir + "/link.print");
  Result r = sarnovi({"print", path("music.wav"), "-o", dir + "/link.print"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Renaming a finished temporary file onto the link's own name would replace the link by a
  // regular file. The link has to be followed first and its target replaced.
  EXPECT_TRUE(fs::is_symlink(dir + "/link.print"));
  EXPECT_EQ(slurp_bytes(dir + "/target.print"), expected);
  // A link to a file not there yet, through a link to a folder.
  fs::create_directories(dir + "/real");
  fs::create_directory_symlink("real", dir + "/alias");
  fs::create_symlink("alias/new.print", dir + "/dangling.print");
  r = sarnovi({"print", path("music.wav"), "-o", dir + "/dangling.print"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir + "/dangling.print"));
  // The link's text is relative to the folder it lies in, and alias is itself a link to real. The
  // output therefore has to arrive at real/new.print, a file that did not exist before.
  EXPECT_EQ(slurp_bytes(dir + "/real/new.print"), expected);
  // A FIFO is written straight through, to the reader that waits on it.
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  std::string from_fifo;
  // Opening a FIFO for writing waits until someone opens it for reading, so the reader runs in its
  // own thread and is started before the tool.
  std::thread reader([&] { from_fifo = slurp(dir + "/fifo"); });
  r = sarnovi({"print", path("music.wav"), "-o", dir + "/fifo"});
  // The reader ends when the tool closes the FIFO. Joining comes before from_fifo is looked at,
  // since the thread may still be writing to it until then.
  reader.join();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Bytes(from_fifo.begin(), from_fifo.end()), expected);
  EXPECT_TRUE(fs::is_fifo(dir + "/fifo"));
  // /dev/stdout is the tool's standard output; /dev/null takes anything.
  r = sarnovi({"print", path("music.wav"), "-o", "/dev/stdout"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), expected);
  fs::create_symlink("/dev/stdout", dir + "/out-link");
  r = sarnovi({"print", path("music.wav"), "-o", dir + "/out-link"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Following the link ends at the child's own standard output, so the bytes are found in the
  // captured stream and not in a file in the folder.
  EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), expected);
  r = sarnovi({"resample", path("music.wav"), "-o", "/dev/null"});
  EXPECT_EQ(r.status, 1) << r.err;  // no extension: not .wav, .flac or .raw
  r = sarnovi({"print", path("music.wav"), "-o", "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(leftovers(), 0u);
}

TEST_F(Cli, InterruptedBatchLeavesNoTemporaryFile) {
  // Sixteen small inputs, four at a time; SIGINT or SIGTERM at a random
  // moment of the run, many times over.
  const std::string in = path("intr");
  fs::create_directories(in);
  for (int i = 0; i < 16; ++i)
    ASSERT_TRUE(sarnovi::synth::write_wav(in + "/f" + std::to_string(i) + ".wav",
                                          sarnovi::synth::music_like(2.0, 8000.0, 40 + i), 8000,
                                          1));
  // Measures one undisturbed run, which sets the range for the random delays. Its output folder
  // also supplies the complete prints that the interrupted runs are compared with.
  auto timed = [&] {
    auto t0 = std::chrono::steady_clock::now();
    Result r = sarnovi({"print", "-q", "-j", "4", in, "-o", path("intr-out")});
    EXPECT_EQ(r.status, 0) << r.err;
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 t0)
        .count();
  };
  const long long full_us = timed();
  // The fixed seed repeats the same sequence of random numbers in each run of the test. The
  // moments they hit still vary with the machine and the measured time.
  std::mt19937 rng(2026);
  int killed = 0;
  for (int run = 0; run < 60; ++run) {
    // A folder of its own for each run, so that whatever is found in it was left by that run.
    const std::string out = path("intr-out" + std::to_string(run));
    fs::create_directories(out);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv_s = {SARNOVI_EXE, "print", "-j", "4", in, "-o", out};
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    // Started directly, because the fixture's helper returns only after the child has ended and
    // gives no pid to send a signal to.
    ASSERT_EQ(posix_spawn(&pid, SARNOVI_EXE, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // The remainder lies between 0 and full_us, both included, so a signal can arrive during the
    // start, in the middle of the work or close to the end.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % (full_us + 1)));
    // Even runs get SIGINT and odd ones SIGTERM, 30 of each. If the child has ended before that,
    // its pid stays reserved until waitpid, so the signal can't hit another process.
    const int sig = run % 2 ? SIGTERM : SIGINT;
    ::kill(pid, sig);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // An interrupted tool has to end by the signal itself, as shells and scripts expect, and not
    // through an exit status. Runs that finished before the signal came are not counted as killed.
    if (WIFSIGNALED(st)) {
      ++killed;
      EXPECT_EQ(WTERMSIG(st), sig);
    }
    for (auto& e : fs::directory_iterator(out)) {
      const std::string name = e.path().filename().string();
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "run " << run << ": " << name;
      if (name.find(".tmp-") == std::string::npos) {
        // What is there is whole: the print of its input.
        EXPECT_EQ(slurp(e.path()), slurp(path("intr-out/") + name)) << name;
      }
    }
  }
  // Makes sure the test has tested something: if most of the 60 runs ended before their signal,
  // the missing leftovers would prove little.
  EXPECT_GT(killed, 20) << "too few runs were interrupted before they ended";
}

// --- folders ---------------------------------------------------------------------

TEST_F(Cli, FoldersTakeEveryFormatAndReportClashesPerPair) {
  const std::string in = path("mixed");
  fs::create_directories(in);
  // a.mp3 and a.wav share a stem and would both become a.print, while the other three have names
  // of their own.
  for (const char* f : {"a.mp3", "b.m4a", "c.opus", "d.flac", "a.wav"})
    ASSERT_TRUE(
        sh("ffmpeg -nostdin -v error -y -i '" + path("music.wav") + "' '" + in + "/" + f + "'"))
        << f;
  spit(in + "/notes.txt", "not audio");
  spit(in + "/cover.jpg", "not audio either");
  Result r = sarnovi({"print", in, "-o", path("mixed-out")});
  EXPECT_EQ(r.status, 2);
  auto lines = r.err_lines();
  ASSERT_EQ(lines.size(), 2u) << r.err;
  // One line covers the clash and names both inputs, so neither silently wins. The two files still
  // count as two failures in the summary.
  EXPECT_EQ(lines[0], "sarnovi: error: '" + in + "/a.mp3' and '" + in +
                          "/a.wav' would both be written to '" + path("mixed-out") +
                          "/a.print'; neither is written");
  // Five files have an audio extension, and the text and the picture are left out of the count.
  // Two clash, which leaves three written.
  EXPECT_EQ(lines[1], "sarnovi print: 3 of 5 files written, 2 failed");
  for (const char* s : {"b", "c", "d"}) EXPECT_TRUE(fs::exists(path("mixed-out/") + s + ".print"));
  EXPECT_FALSE(fs::exists(path("mixed-out/a.print")));
}

}  // namespace
