// Runs the sarnovi tool as a separate process and checks its files against
// the library's own calls, its error lines and its exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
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
#include <sstream>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "landmark/landmark.h"
#include "pcm/pcm.h"
#include "session/session.h"
#include "tests/support/synth.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct Result {
  int status = -1;
  std::string out, err;
  // Lines of standard error.
  std::vector<std::string> err_lines() const {
    std::vector<std::string> v;
    std::istringstream s(err);
    for (std::string l; std::getline(s, l);) v.push_back(l);
    return v;
  }
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Bytes slurp_bytes(const std::string& path) {
  std::string s = slurp(path);
  return Bytes(s.begin(), s.end());
}

void spit(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

class Cli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/sarnovi-cli-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    // Music-like audio as a phone would record it elsewhere: 44100 Hz stereo.
    music_ = sarnovi::synth::interleave(sarnovi::synth::music_like(6.0, 44100.0, 11),
                                        sarnovi::synth::music_like(6.0, 44100.0, 12));
    ASSERT_TRUE(sarnovi::synth::write_wav(path("music.wav"), music_, 44100, 2));
    hum_ = sarnovi::synth::hummed_melody(sarnovi::synth::default_melody());
    ASSERT_TRUE(sarnovi::synth::write_wav(path("hum.wav"), hum_.pcm, 8000, 1));
    short_ = sarnovi::synth::tone(440.0, 8000.0, 2400, 8000.0);  // 0.3 s
    ASSERT_TRUE(sarnovi::synth::write_wav(path("short.wav"), short_, 8000, 1));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string path(const std::string& name) { return dir_ + "/" + name; }

  // Runs the tool with the given arguments; `input` becomes its standard
  // input; `env` entries (NAME=VALUE) are added to an environment without
  // SARNOVI_KEY.
  static Result sarnovi(const std::vector<std::string>& args, const std::string& input = "",
                        const std::vector<std::string>& env = {}) {
    static int serial = 0;
    std::string base = path("run" + std::to_string(serial++));
    spit(base + ".in", input);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, (base + ".in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&fa, 2, (base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<std::string> argv_s = {SARNOVI_EXE};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "SARNOVI_KEY=", 12) != 0) env_s.push_back(*e);
    env_s.insert(env_s.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t pid;
    Result r;
    if (posix_spawn(&pid, SARNOVI_EXE, &fa, nullptr, argv.data(), envp.data()) == 0) {
      int st = 0;
      waitpid(pid, &st, 0);
      r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = slurp(base + ".out");
    r.err = slurp(base + ".err");
    return r;
  }

  // The library's own results, for comparison.
  static std::vector<int16_t> lib_condition(const std::vector<int16_t>& pcm, int rate, int ch) {
    const size_t n = pcm.size() * 2;
    unsigned char* buf = new unsigned char[n];
    std::memcpy(buf, pcm.data(), n);
    int r = resample(buf, static_cast<int32_t>(n), rate, ch, 1);
    std::vector<int16_t> out(r > 0 ? static_cast<size_t>(r) : 0);
    std::memcpy(out.data(), buf, out.size() * 2);
    delete[] buf;
    return out;
  }
  static Bytes lib_print(std::vector<int16_t> pcm, setting_t_ s = default_setting) {
    char* out = nullptr;
    int len = gen_nice_matrix(pcm.data(), static_cast<int>(pcm.size()), out, s);
    Bytes b;
    if (len > 0) b.assign(out, out + len);
    delete[] out;
    return b;
  }
  static Bytes lib_hum(std::vector<int16_t> pcm, int block_samples) {
    auto s = std::make_unique<SarnoviClientSession>();
    s->mType = 2;
    for (size_t pos = 0; pos < pcm.size(); pos += block_samples) {
      int n = static_cast<int>(std::min<size_t>(block_samples, pcm.size() - pos));
      if (s->resume(pcm.data() + pos, n) != 0) break;
    }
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
    for (std::string l; std::getline(s, l);) v.push_back(nlohmann::json::parse(l));
    return v;
  }

  static std::string dir_;
  static std::vector<int16_t> music_, short_;
  static sarnovi::synth::Hum hum_;
};

std::string Cli::dir_;
std::vector<int16_t> Cli::music_, Cli::short_;
sarnovi::synth::Hum Cli::hum_;

Point point_at(const Bytes& b, size_t i) {
  Point p;
  std::memcpy(&p, b.data() + 8 * i, 8);
  return p;
}

// --- round trips ------------------------------------------------------------

TEST_F(Cli, PrintThenShowJsonGivesTheLibrarysRecords) {
  Result r = sarnovi({"print", path("music.wav"), "-o", path("music.print")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Bytes lib = lib_print(lib_condition(music_, 44100, 2));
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
    EXPECT_EQ(lines[i]["ms"], p.time * 20);
    EXPECT_EQ(lines[i]["band"], p.freq / 256);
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
  for (int& q : s.band_quota) q = 2;
  spit(path("cfg.txt"), "20, 10, 2, 2, 2, 2, 0\n");
  struct Case {
    std::vector<std::string> extra;
    Bytes expected;
  } cases[] = {
      {{"--config", "20,10,2,2,2,2,0"}, lib_print(cond, s)},
      {{"--config", path("cfg.txt")}, lib_print(cond, s)},
      {{"--seconds", "2"}, lib_print(std::vector<int16_t>(cond.end() - 16000, cond.end()))},
      {{"--seconds", "60"}, lib_print(cond)},
  };
  for (const Case& c : cases) {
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
    info.format = format == SF_FORMAT_FLAC ? (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) : format;
    SNDFILE* f = sf_open(path(name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_writef_short(f, mono.data(), static_cast<sf_count_t>(mono.size()));
    sf_close(f);
    Result r = sarnovi({"print", path(name), "-o", path(std::string(name) + ".print")});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    Bytes got = slurp_bytes(path(std::string(name) + ".print"));
    EXPECT_GT(got.size(), 0u);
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
  EXPECT_NE(r.err.find("phrase start"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("-> record 0"), std::string::npos) << r.err;

  // Other block sizes feed the session as an app with other buffers would.
  Result big = sarnovi({"hum", "--block", "16000", "-q", path("hum.wav"), "-o", path("hum2.hum")});
  ASSERT_EQ(big.status, 0) << big.err;
  EXPECT_EQ(slurp_bytes(path("hum2.hum")), lib_hum(lib_condition(hum_.pcm, 8000, 1), 8000));

  Result s = sarnovi({"show", "--json", path("hum.hum")});
  ASSERT_EQ(s.status, 0) << s.err;
  auto lines = json_lines(s.out);
  ASSERT_EQ(lines.size(), lib.size() / 520);
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i]["values"].size(), 130u);
    for (size_t k = 0; k < 130; ++k) {
      float v;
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
  for (int limit : {std::max(first, 1), first + 1, 1000, 2500, last - 1, last, last + 1000}) {
    Result r = sarnovi(
        {"split", path("s.print"), "--limit", std::to_string(limit), "-o", path("cut.print")});
    ASSERT_EQ(r.status, 0) << limit << ": " << r.err;
    auto cut = json_lines(sarnovi({"show", "--json", path("cut.print")}).out);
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
  EXPECT_EQ(r.out, std::string(reinterpret_cast<const char*>(rec), 16));
  Result none = sarnovi({"split", path("three.print"), "--limit", "150"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no record starts within the first 150 ms (the first starts at 200 ms)"),
            std::string::npos)
      << none.err;
  EXPECT_EQ(none.out, "");
}

TEST_F(Cli, EncryptThenDecryptGivesTheInputBack) {
  spit(path("key"), "correct horse battery\nnot part of the key\n");
  const std::string data = "{\"q\":\"landmark\",\"len\":1168}\n";
  Result e = sarnovi({"encrypt", "--key-file", path("key")}, data);
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.err, "");
  ASSERT_EQ(e.out.size(), 2 * 32 + 1u);  // 29 bytes pad to 32, hex, newline
  EXPECT_EQ(e.out.find_first_not_of("0123456789ABCDEF"), 64u);
  // The key file's first line is the key: the same key from the environment.
  char hex[80] = {0};
  nice_encrypt(data.data(), static_cast<int>(data.size()), hex, "correct horse battery", 21);
  EXPECT_EQ(e.out, std::string(hex) + "\n");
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
  ASSERT_EQ(r.out.size(), 33u);
  EXPECT_EQ(r.out.find_first_not_of("0123456789ABCDEF"), 32u);
  EXPECT_EQ(sarnovi({"sign", "-"}, text).out, r.out);
  EXPECT_NE(sarnovi({"sign", text + "x"}).out, r.out);
}

TEST_F(Cli, ResampleWritesTheConditionedAudio) {
  Result r = sarnovi({"resample", path("music.wav"), "-o", path("m8k.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  SF_INFO info{};
  SNDFILE* f = sf_open(path("m8k.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(info.samplerate, 8000);
  EXPECT_EQ(info.channels, 1);
  std::vector<int16_t> got(static_cast<size_t>(info.frames));
  sf_readf_short(f, got.data(), info.frames);
  sf_close(f);
  EXPECT_EQ(got, lib_condition(music_, 44100, 2));
}

// --- bad input ----------------------------------------------------------------

TEST_F(Cli, BadInputGetsOneErrorLineAndStatus) {
  spit(path("notes.txt"), "these are not audio samples, just text\n");
  spit(path("odd.print"), std::string(13, '\x01'));
  spit(path("odd.hum"), std::string(1000, '\0'));
  const uint8_t highbin[8] = {0xD0, 0x07, 1, 0, 0, 0, 128, 63};  // bin 2000
  spit(path("highbin.print"), std::string(reinterpret_cast<const char*>(highbin), 8));
  spit(path("empty"), "");
  fs::create_directories(path("nothing"));
  spit(path("cfg6.txt"), "40,15,6,6,6,6\n");
  spit(path("cfgx.txt"), "40 15 six 6 6 6 0\n");
  spit(path("key"), "0123456789abcdef");
  spit(path("blankkey"), "\nsecond line");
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
       "settings list '40,15,6': has 3 values, expected 7"},
      {{"print", path("music.wav"), "--config", "40,15,6,6,6,6,1e3"},
       "",
       2,
       "value 7 '1e3' is not a 32-bit integer"},
      {{"print", path("music.wav"), "--config", path("cfg6.txt")},
       "",
       2,
       path("cfg6.txt") + ": has 6 values, expected 7"},
      {{"print", path("music.wav"), "--config", path("cfgx.txt")},
       "",
       2,
       path("cfgx.txt") + ": value 3 'six' is not a 32-bit integer"},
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
      {{"encrypt", "--key-file", path("nokey")},
       "data",
       2,
       path("nokey") + ": cannot open: No such file or directory"},
      {{"encrypt", "--key-file", path("empty")}, "data", 2, path("empty") + ": key file is empty"},
      {{"decrypt", "--key-file", path("blankkey")},
       "0506070801020304",
       2,
       path("blankkey") + ": the key file's first line is empty"},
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
      {{"resample", path("music.wav"), "-o", path("x.mp3")}, "", 1, ".wav or .flac"},
  };
  for (const Case& c : cases) {
    std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    Result r = sarnovi(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    auto lines = r.err_lines();
    ASSERT_EQ(lines.size(), 1u) << what << ": " << r.err;
    EXPECT_EQ(lines[0].rfind("sarnovi: error: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.message), std::string::npos) << what << ": " << lines[0];
    EXPECT_EQ(r.out, "") << what;
  }
}

TEST_F(Cli, FailedOutputLeavesNothingBehind) {
  fs::create_directories(path("outdir"));
  Result r = sarnovi({"print", path("short.wav"), "-o", path("outdir/short.print")});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(fs::is_empty(path("outdir")));
  // An existing output is replaced whole or kept as it was.
  spit(path("outdir/keep.print"), "old");
  r = sarnovi({"print", path("short.wav"), "-o", path("outdir/keep.print")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(slurp(path("outdir/keep.print")), "old");
  size_t files = 0;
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
  spit(path("batch/broken.wav"), "RIFF....WAVEfmt nothing useful");
  spit(path("batch/readme.txt"), "not taken: no audio extension");
  for (const std::string jobs : {"1", "3"}) {
    fs::remove_all(path("batch-out" + jobs));
    Result r = sarnovi({"print", path("batch"), "-o", path("batch-out" + jobs), "-j", jobs});
    EXPECT_EQ(r.status, 2) << r.err;
    auto lines = r.err_lines();
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_NE(lines[0].find(path("batch/broken.wav") + ": unsupported or damaged audio format"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], "sarnovi print: 3 of 4 files written, 1 failed");
    for (const std::string& n : names) {
      std::string stem = n.substr(0, n.find('.'));
      Result one = sarnovi({"print", path("batch/" + n)});
      ASSERT_EQ(one.status, 0);
      EXPECT_EQ(slurp(path("batch-out" + jobs + "/" + stem + ".print")), one.out) << n;
    }
    EXPECT_FALSE(fs::exists(path("batch-out" + jobs + "/broken.print")));
  }
  // Several files named on the command line; outputs go next to the inputs.
  Result r = sarnovi({"hum", "-q", path("hum.wav"), path("batch/broken.wav")});
  EXPECT_EQ(r.status, 2);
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
  EXPECT_NE(h.err.find("D/sarnoviclientsession: stop genQhhFp curent wav len="), std::string::npos)
      << h.err;
}

TEST_F(Cli, LibraryStdoutLinesNeverMixWithTheData) {
  // A negative neighbourhood makes the extractor fail with its standard-output
  // site line; the tool's standard output carries only data.
  Result r = sarnovi({"print", path("music.wav"), "--config=-1,15,6,6,6,6,0"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("FILE:landmark/"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("sarnovi: error: " + path("music.wav") + ": the extractor made no print"),
            std::string::npos)
      << r.err;
}

TEST_F(Cli, LogNeverShowsTheKey) {
  spit(path("logkey"), "a rather secret key\n");
  Result r = sarnovi({"encrypt", "--log", "--key-file", path("logkey")}, "payload");
  ASSERT_EQ(r.status, 0) << r.err;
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
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  auto j = nlohmann::json::parse(slurp(path("hum.json")));
  Bytes print = lib_print(lib_condition(hum_.pcm, 8000, 1));
  EXPECT_EQ(j["print"].size(), print.size() / 8);
  EXPECT_EQ(j["records"], lib_hum(lib_condition(hum_.pcm, 8000, 1), 2048).size() / 520);
  EXPECT_GT(j["phrases"].size(), 1u);
  EXPECT_EQ(j["spectrogram"]["db10"].size(), j["spectrogram"]["frames"].get<size_t>() * 1024);
}

}  // namespace
