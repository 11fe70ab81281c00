#include "tools/sarnovi/commands.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "crypto/crypto.h"
#include "tools/sarnovi/audio_io.h"
#include "tools/sarnovi/batch.h"
#include "tools/sarnovi/cli_common.h"
#include "tools/sarnovi/formats.h"
#include "tools/sarnovi/queries.h"

extern char** environ;

namespace sarnovi::cli {

namespace {

std::vector<int16_t> load_conditioned(const std::string& path) {
  Audio a = read_audio(path);
  return condition_audio(a, path);
}

// Batch mode: more than one input, or a folder. Returns the output folder
// ("" for next to each input), creating it when missing.
std::string prepare_out_dir(const std::string& output) {
  if (output.empty()) return "";
  if (output == "-") usage_error("-o - is for one input; a batch writes one file per input");
  if (!path_exists(output) && ::mkdir(output.c_str(), 0777) != 0)
    bad_input(output, std::string("cannot create output folder: ") + std::strerror(errno));
  if (!is_directory(output)) usage_error("-o " + output + ": a batch needs an output folder");
  return output;
}

// Runs one-file-per-input work in batch mode and prints the summary line.
int run_files(const std::vector<std::string>& inputs, const std::string& output,
              const std::string& suffix, unsigned jobs, const std::string& label,
              const std::function<void(const std::string&, const std::string&)>& one) {
  std::string dir = prepare_out_dir(output);
  std::vector<std::string> outs;
  for (const auto& in : inputs) {
    if (in == "-") usage_error("'-' (standard input) cannot be part of a batch");
    outs.push_back(batch_output(in, dir, suffix));
  }
  check_unique_outputs(inputs, outs);
  size_t failed = run_batch(inputs.size(), jobs, label, [&](size_t i) { one(inputs[i], outs[i]); });
  err_line("sarnovi " + label + ": " + std::to_string(inputs.size() - failed) + " of " +
           std::to_string(inputs.size()) + " files written" +
           (failed ? ", " + std::to_string(failed) + " failed" : ""));
  return failed ? kExitBadInput : kExitOk;
}

std::vector<std::string> expand_or_fail(const std::vector<std::string>& inputs, bool* batch) {
  bool folder = false;
  std::vector<std::string> files = expand_inputs(inputs, &folder);
  if (files.empty()) bad_input(inputs.front(), "folder holds no audio files");
  *batch = folder || files.size() > 1;
  return files;
}

// A single output: "" means standard output; an existing folder gets STEM.SUFFIX.
std::string single_output(const std::string& input, const std::string& output,
                          const std::string& suffix) {
  if (output.empty()) return "-";
  if (output != "-" && is_directory(output)) return batch_output(input, output, suffix);
  return output;
}

std::string hum_report(const std::string& file, const HumResult& r) {
  std::string s = file + ": " + std::to_string(r.phrases.size()) + " phrase start" +
                  (r.phrases.size() == 1 ? "" : "s") + ":";
  for (size_t i = 0; i < r.phrases.size(); ++i) {
    const Phrase& p = r.phrases[i];
    s += (i ? ", " : " ") + std::to_string(p.time_ms) + " ms ";
    if (p.state == Phrase::kRecord)
      s += "-> record " + std::to_string(p.record) + " (" + std::to_string(p.time_ms) + "-" +
           std::to_string(p.end_ms) + " ms)";
    else
      s += phrase_state_name(p.state);
  }
  s += "; " + std::to_string(r.records.size() / kHumRecordBytes) + " record" +
       (r.records.size() == kHumRecordBytes ? "" : "s");
  return s;
}

void hum_one(const HumOptions& o, const std::string& in, const std::string& out) {
  const std::string name = display_name(in);
  std::vector<int16_t> pcm = load_conditioned(in);
  HumResult r = run_hum(pcm, o.type, o.block);
  if (r.capped) warn(name + ": only the first 15 s were used (a session holds 120000 samples)");
  if (r.ambiguous)
    warn(name +
         ": blocks above 4096 bytes can run several scheduler passes per call; the phrase "
         "report is approximate");
  if (r.records.empty()) {
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.2f", r.take_samples / static_cast<double>(kRate));
    if (r.take_samples <= kHumDueSamples)
      bad_input(name, std::string("audio too short for a humming query: ") + secs +
                          " s, a phrase needs more than 3.8 s of audio after its start");
    bad_input(name, "no hummed phrase became a record in " + std::string(secs) + " s of audio (" +
                        std::to_string(r.phrases.size()) + " phrase starts found)");
  }
  if (!o.quiet) err_line(hum_report(name, r));
  write_output(out, r.records.data(), r.records.size());
}

// The cipher key: from --key-file (its first line) or from the environment.
// It is never taken from the command line, where the process list shows it.
std::string load_key(const std::string& key_file) {
  std::string key;
  if (!key_file.empty()) {
    if (key_file == "-") usage_error("--key-file - : standard input carries the data");
    std::vector<uint8_t> b = read_input(key_file);
    if (b.empty()) bad_input(key_file, "key file is empty");
    // The first line is the key, as `echo KEY > FILE` writes it.
    auto eol = std::find(b.begin(), b.end(), '\n');
    key.assign(b.begin(), eol);
    std::fill(b.begin(), b.end(), 0);
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (key.empty()) bad_input(key_file, "the key file's first line is empty");
  } else {
    const char* env = std::getenv(kKeyEnv);
    if (!env) usage_error(std::string("no key: give --key-file FILE or set ") + kKeyEnv);
    key = env;
    if (key.empty()) bad_input(kKeyEnv, "the key in the environment is empty");
  }
  if (key.size() < 8)
    warn(
        "the key is shorter than 8 bytes: the cipher runs no rounds and the data is not "
        "protected");
  return key;
}

void wipe(std::string& s) {
  volatile char* p = s.empty() ? nullptr : &s[0];
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

std::string script_path() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, static_cast<size_t>(n));
    std::string p = exe.substr(0, exe.find_last_of('/') + 1) + "sarnovi_plot.py";
    if (path_exists(p)) return p;
  }
  return SARNOVI_PLOT_SCRIPT_SOURCE;
}

// The interpreter: $SARNOVI_PYTHON, else the system's python3 (where Debian's
// python3-matplotlib lives), else python3 from PATH.
std::string python_path() {
  const char* env = std::getenv("SARNOVI_PYTHON");
  if (env && *env) return env;
  if (::access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
  return "python3";
}

// Runs PYTHON SCRIPT JSON PICTURE without a shell. Returns the exit status,
// or minus the errno when the interpreter cannot be started.
int run_plot_script(const std::string& json_path, const std::string& picture) {
  std::string script = script_path();
  std::string python = python_path();
  std::vector<std::string> args = {python, script, json_path, picture};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid;
  // The script's output belongs on standard error (descriptor 1 already is).
  int rc = ::posix_spawnp(&pid, python.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return -rc;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A temporary file with the given suffix, in `dir`.
std::string make_temp(const std::string& dir, const std::string& base, const std::string& suffix) {
  std::string t = dir + "/." + base + ".tmp-XXXXXX" + suffix;
  std::vector<char> b(t.begin(), t.end());
  b.push_back('\0');
  int fd = ::mkstemps(b.data(), static_cast<int>(suffix.size()));
  if (fd < 0)
    bad_input(dir, std::string("cannot create a temporary file: ") + std::strerror(errno));
  ::close(fd);
  return b.data();
}

}  // namespace

int cmd_print(const PrintOptions& o) {
  setting_t_ s = o.config.empty() ? default_setting : parse_settings(o.config);
  bool batch = false;
  std::vector<std::string> files = expand_or_fail(o.inputs, &batch);
  auto one = [&](const std::string& in, const std::string& out) {
    std::vector<int16_t> pcm = load_conditioned(in);
    std::vector<uint8_t> bytes = make_print(pcm, o.seconds, s, in);
    write_output(out, bytes.data(), bytes.size());
  };
  if (batch) return run_files(files, o.output, "print", o.jobs, "print", one);
  std::string out = single_output(files[0], o.output, "print");
  check_binary_output(out, "a binary print");
  one(files[0], out);
  return kExitOk;
}

int cmd_hum(const HumOptions& o) {
  bool batch = false;
  std::vector<std::string> files = expand_or_fail(o.inputs, &batch);
  auto one = [&](const std::string& in, const std::string& out) { hum_one(o, in, out); };
  if (batch) return run_files(files, o.output, "hum", o.jobs, "hum", one);
  std::string out = single_output(files[0], o.output, "hum");
  check_binary_output(out, "binary humming records");
  one(files[0], out);
  return kExitOk;
}

int cmd_show(const ShowOptions& o) {
  const std::string name = display_name(o.input);
  std::vector<uint8_t> bytes = read_input(o.input);
  Kind k = o.kind == "print" ? Kind::kPrint
           : o.kind == "hum" ? Kind::kHum
                             : detect_kind(bytes, name);
  std::string text;
  if (k == Kind::kPrint) {
    auto recs = parse_print(bytes, name);
    text = o.json ? print_jsonl(recs) : print_text(recs, name);
  } else {
    auto recs = parse_hum(bytes, name);
    text = o.json ? hum_jsonl(recs) : hum_text(recs, name);
  }
  write_stdout(text);
  return kExitOk;
}

int cmd_split(const SplitOptions& o) {
  if (o.limit_ms <= 0) usage_error("--limit must be a positive number of milliseconds");
  const std::string name = display_name(o.input);
  check_binary_output(o.output, "a binary print");
  std::vector<uint8_t> bytes = read_input(o.input);
  std::vector<PrintRecord> recs = parse_print(bytes, name);
  size_t k = split_count(bytes.data(), bytes.size(), o.limit_ms);
  if (k == 0)
    bad_input(name, "no record starts within the first " + std::to_string(o.limit_ms) +
                        " ms (the first starts at " +
                        std::to_string(recs.front().time * kMsPerFrame) + " ms)");
  write_output(o.output, bytes.data(), k * kPrintRecordBytes);
  return kExitOk;
}

int cmd_resample(const ResampleOptions& o) {
  std::string ext = o.output == "-" ? "wav" : extension(o.output);
  if (ext != "wav" && ext != "flac")
    usage_error("-o " + o.output + ": the output is written as .wav or .flac");
  check_binary_output(o.output, "audio");
  std::vector<int16_t> pcm = load_conditioned(o.input);
  std::vector<uint8_t> file = encode_audio_file(pcm, kRate, ext == "flac");
  write_output(o.output, file.data(), file.size());
  return kExitOk;
}

int cmd_sign(const SignOptions& o) {
  std::string text = o.text;
  if (text == "-") {
    std::vector<uint8_t> b = read_input("-");
    text.assign(b.begin(), b.end());
  }
  // The signature covers the text up to its first zero byte.
  size_t len = std::strlen(text.c_str());
  if (len > static_cast<size_t>(INT_MAX - 80)) bad_input("<text>", "text too long to sign");
  char sig[33] = {0};
  if (len > 0) gen_sig(text.c_str(), static_cast<int>(len), sig);
  write_stdout(std::string(sig) + "\n");
  return kExitOk;
}

int cmd_encrypt(const CryptOptions& o) {
  std::string key = load_key(o.key_file);
  const std::string name = display_name(o.input);
  std::vector<uint8_t> data = read_input(o.input);
  if (data.empty()) {
    wipe(key);
    bad_input(name, "no data to encrypt");
  }
  if (data.size() > static_cast<size_t>(INT_MAX / 2 - 16)) {
    wipe(key);
    bad_input(name, "too much data for one payload (at most 1 GiB)");
  }
  const void* zero = std::memchr(data.data(), 0, data.size());
  if (zero)
    warn(name + ": the data holds a zero byte at offset " +
         std::to_string(static_cast<const uint8_t*>(zero) - data.data()) +
         "; decryption gives the data only up to that byte");
  const int len = static_cast<int>(data.size());
  std::vector<char> out(2 * (static_cast<size_t>(len) + 8) + 1, 0);
  int n = nice_encrypt(reinterpret_cast<const char*>(data.data()), len, out.data(), key.data(),
                       static_cast<int>(key.size()));
  wipe(key);
  std::fill(data.begin(), data.end(), 0);
  if (n <= 0) bad_input(name, "the cipher produced no output");
  std::string text(out.data(), static_cast<size_t>(n));
  write_output(o.output, text + "\n");
  return kExitOk;
}

int cmd_decrypt(const CryptOptions& o) {
  std::string key = load_key(o.key_file);
  const std::string name = display_name(o.input);
  std::vector<uint8_t> data = read_input(o.input);
  while (!data.empty() &&
         (data.back() == '\n' || data.back() == '\r' || data.back() == ' ' || data.back() == '\t'))
    data.pop_back();
  std::string why;
  if (data.empty()) why = "no ciphertext (empty input)";
  for (size_t i = 0; why.empty() && i < data.size(); ++i) {
    uint8_t c = data[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      char b[8];
      std::snprintf(b, sizeof b, c >= 0x20 && c < 0x7f ? "'%c'" : "0x%02X", c);
      why = std::string("not a ciphertext: character ") + b + " at offset " + std::to_string(i) +
            " is not an upper-case hex digit";
    }
  }
  if (why.empty() && data.size() % 16 != 0)
    why = "not a ciphertext: length " + std::to_string(data.size()) +
          " is not a multiple of 16 hex digits (8-byte blocks)";
  if (why.empty() && data.size() > static_cast<size_t>(INT_MAX / 2)) why = "too much data";
  if (!why.empty()) {
    wipe(key);
    bad_input(name, why);
  }
  const int len = static_cast<int>(data.size());
  // decrypt clears len/2 + 8 bytes of its output.
  std::vector<char> out(static_cast<size_t>(len) / 2 + 9, 0);
  int n = nice_decrypt(reinterpret_cast<const char*>(data.data()), len, out.data(), key.data(),
                       static_cast<int>(key.size()));
  wipe(key);
  if (n < 0) n = 0;
  write_output(o.output, out.data(), static_cast<size_t>(n));
  std::fill(out.begin(), out.end(), 0);
  return kExitOk;
}

int cmd_plot(const PlotOptions& o) {
  setting_t_ s = o.config.empty() ? default_setting : parse_settings(o.config);
  check_binary_output(o.output, "a picture");
  const std::string name = display_name(o.input);
  std::vector<int16_t> pcm = load_conditioned(o.input);
  std::vector<uint8_t> print = make_print(pcm, 0, s, o.input);
  std::vector<PrintRecord> recs = parse_print(print, name);
  HumResult hum = run_hum(pcm, o.type, 4096);
  std::vector<float> contour = pitch_contour(pcm);
  Spectrogram sg = extractor_spectrogram(pcm, s);
  if (sg.frames == 0) bad_input(name, "the extractor made no spectrogram");

  nlohmann::json j;
  j["file"] = name;
  j["seconds"] = static_cast<double>(pcm.size()) / kRate;
  j["shown_seconds"] = static_cast<double>(std::min<size_t>(pcm.size(), kSessionSamples)) / kRate;
  j["settings"] = {s.freq_range,    s.time_range,    s.band_quota[0], s.band_quota[1],
                   s.band_quota[2], s.band_quota[3], s.sleep_us};
  // Spectrogram in tenths of a dB, frame after frame, bins 0..1023.
  std::vector<int> db10(sg.db.size());
  for (size_t i = 0; i < sg.db.size(); ++i)
    db10[i] = static_cast<int>(std::lround(std::max(sg.db[i], -1000.0f) * 10.0f));
  j["spectrogram"] = {{"frames", sg.frames}, {"bins", 1024},      {"hop_s", 0.02},
                      {"frame_s", 0.256},    {"bin_hz", 3.90625}, {"db10", db10}};
  nlohmann::json pj = nlohmann::json::array();
  for (size_t i = 0; i < recs.size(); ++i) pj.push_back(print_record_json(recs[i], i));
  j["print"] = pj;
  nlohmann::json pitch = nlohmann::json::array();
  for (float v : contour) pitch.push_back(std::round(v * 100.0f) / 100.0);
  j["pitch"] = {{"step_s", 0.01}, {"frame_s", 0.03}, {"hz", pitch}};
  nlohmann::json ph = nlohmann::json::array();
  for (const Phrase& p : hum.phrases)
    ph.push_back({{"time_ms", p.time_ms},
                  {"state", phrase_state_name(p.state)},
                  {"record", p.record},
                  {"end_ms", p.end_ms}});
  j["phrases"] = ph;
  j["records"] = hum.records.size() / kHumRecordBytes;
  j["session_type"] = o.type;
  const std::string json_text = j.dump();
  if (!o.data.empty()) write_output(o.data, json_text + "\n");

  // The picture is drawn into a temporary file next to the target (with the
  // target's extension, which picks the image format) and renamed over it.
  std::string dir, base = "sarnovi-plot", ext = ".png";
  if (o.output != "-") {
    size_t slash = o.output.find_last_of('/');
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : o.output.substr(0, slash));
    base = base_name(o.output);
    std::string e = extension(o.output);
    ext = e.empty() ? ".png" : "." + e;
  }
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string tmp = tmpdir && *tmpdir ? tmpdir : "/tmp";
  ScopedTempPath json_file(make_temp(tmp, "sarnovi-plot", ".json"));
  write_output(json_file.path(), json_text);
  ScopedTempPath picture(make_temp(dir.empty() ? tmp : dir, base, ext));
  int rc = run_plot_script(json_file.path(), picture.path());
  if (rc != 0)
    bad_input(name, rc < 0 ? "cannot run " + python_path() +
                                 " for the plot script: " + std::string(std::strerror(-rc))
                           : "the plot script failed (exit status " + std::to_string(rc) + ")");
  if (o.output == "-") {
    std::vector<uint8_t> img = read_input(picture.path());
    write_stdout(img.data(), img.size());
  } else {
    // mkstemps made the file 0600; the picture gets the usual 0666 less the umask.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(picture.path().c_str(), 0666 & ~mask);
    if (::rename(picture.path().c_str(), o.output.c_str()) != 0)
      bad_input(o.output, std::string("cannot write: ") + std::strerror(errno));
    picture.release();
  }
  return kExitOk;
}

}  // namespace sarnovi::cli
