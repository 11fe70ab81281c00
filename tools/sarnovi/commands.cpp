/*
 * Carries out the tool's subcommands, from parsed options to an exit status. The audio commands
 * share one path: inputs are expanded, load_audio decodes, condition_audio yields 16-bit samples,
 * and the result is computed from those and written. Printing and humming use that path for one
 * file or, through run_files, for many files on a pool of threads. Failures leave a command as
 * ToolError; in a batch, run_batch catches them per file and run_files turns the count into the
 * status. Checks that need only the options mostly come before the costly work, and the plot
 * command ends by running a Python script on a JSON file.
 */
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

// Gathers the command-line fields into what read_audio expects. Only the exact text "big" sets the
// big-endian flag, and the memory budget is left for load_audio to fill in.
DecodeOptions InputOptions::decode() const {
  DecodeOptions d;
  d.raw = raw;
  d.raw_format = raw_format;
  d.raw_format.big_endian = endian == "big";
  d.window.start_s = start_s;
  d.window.length_s = length_s;
  d.window.from_end = from_end;
  return d;
}

// For an executable /opt/bin/sarnovi this tries /opt/bin/NAME, then
// /opt/bin/../share/sarnovi/NAME. When neither exists or the link cannot be read, source_path is
// returned without a check, so a wrong path shows up only when the script is run.
std::string find_script(const std::string& name, const std::string& source_path) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::string exe(buf, static_cast<size_t>(n));
    // Cutting after the last slash keeps the slash in dir, so a name can be appended directly.
    const std::string dir = exe.substr(0, exe.find_last_of('/') + 1);
    // Next to the executable (the build tree), then where an install puts it.
    for (const std::string& p : {dir + name, dir + "../share/sarnovi/" + name})
      if (path_exists(p)) return p;
  }
  return source_path;
}

// A non-empty SARNOVI_PYTHON wins without being checked. The last resort is a bare name, which
// works because posix_spawnp searches PATH for it.
std::string python_path() {
  const char* env = std::getenv("SARNOVI_PYTHON");
  if (env && *env) return env;
  if (::access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
  return "python3";
}

// Starts the script, waits for it and packs three outcomes into one number: a negative errno when
// it could not be started, its exit status from 0 up, or 128 plus the signal that ended it, so
// SIGKILL, number 9, gives 137. cmd_plot relies on the sign to choose its message.
int run_python_script(const std::string& script, const std::string& json_path,
                      const std::string& picture) {
  std::string python = python_path();
  std::vector<std::string> args = {python, script, json_path, picture};
  // argv points into the strings of args, so args must stay unchanged and alive until the spawn
  // call. The null pointer ends the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid;
  // The script's output belongs on standard error, and it gets the signals
  // that the tool's own threads leave to the signal thread.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Sends whatever the script prints to standard error, since the tool's standard output may be
  // carrying the picture.
  posix_spawn_file_actions_adddup2(&fa, STDERR_FILENO, STDOUT_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  // A child inherits the blocked signals of its parent. The empty mask lets SIGINT, SIGTERM and
  // SIGHUP act on the script as usual.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  int rc = ::posix_spawnp(&pid, python.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -rc;
  set_child_process(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Once the child has been waited for, its number may be given to another process, so the signal
  // thread must no longer kill it.
  set_child_process(0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

std::string secs(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", s);
  return b;
}

// Headerless PCM by its usual extensions: FFmpeg or libsndfile would guess.
bool is_raw_extension(const std::string& ext) {
  return ext == "raw" || ext == "pcm" || ext == "s16" || ext == "sw";
}

// Decodes one input and, with -v, tells what was read. Files with a raw extension are refused
// unless --raw is given, because nothing in them says how the samples are laid out. A
// memory_budget other than 0 is passed only by cmd_resample.
Audio load_audio(const std::string& path, const InputOptions& in, int64_t memory_budget = 0) {
  const std::string name = display_name(path);
  if (!in.raw && is_raw_extension(extension(path)))
    usage_error(name +
                ": headerless PCM; say how it is laid out with --raw --rate HZ "
                "--channels N [--endian big]");
  DecodeOptions d = in.decode();
  d.memory_budget = memory_budget;
  Audio a = read_audio(path, d);
  // Times are frames divided by the rate: first frame 16000 and 8000 frames at 8000 Hz read as
  // "2.00-3.00 s". A negative total means that the length is unknown, and then only more_after can
  // tell that the input goes on.
  detail("sarnovi: " + name + ": " + a.format + ", " + std::to_string(a.rate) + " Hz, " +
         std::to_string(a.channels) + " channel" + (a.channels == 1 ? "" : "s") + "; read " +
         secs(static_cast<double>(a.first_frame) / a.rate) + "-" +
         secs(static_cast<double>(a.first_frame + a.frames) / a.rate) + " s" +
         (a.total_frames >= 0 ? " of " + secs(static_cast<double>(a.total_frames) / a.rate) + " s"
          : a.more_after      ? " (the input goes on)"
                              : ""));
  return a;
}

// Says which part of a longer input a 15-s query used.
void note_used_part(const std::string& path, const Audio& a, const char* what) {
  // A query takes at most kPrintSeconds of what was decoded, so the part used can be shorter than
  // the part read.
  const int64_t used = std::min<int64_t>(a.frames, static_cast<int64_t>(kPrintSeconds * a.rate));
  // Nothing is said when the whole input was used: it started at frame 0, nothing followed, and
  // the limit cut nothing off.
  if (a.first_frame == 0 && !a.more_after && used == a.frames) return;
  const double from = static_cast<double>(a.first_frame) / a.rate;
  const double to = static_cast<double>(a.first_frame + used) / a.rate;
  std::string of = a.total_frames >= 0
                       ? " of " + secs(static_cast<double>(a.total_frames) / a.rate) + " s"
                       : " of a longer input";
  note("sarnovi: " + display_name(path) + ": " + what + " of " + secs(from) + "-" + secs(to) +
       " s" + of + " (--start, --length and --from-end choose the part)");
}

// Batch mode: more than one input, or a folder. Returns the output folder
// ("" for next to each input), creating it when missing.
std::string prepare_out_dir(const std::string& output) {
  if (output.empty()) return "";
  if (output == "-") usage_error("-o - is for one input; a batch writes one file per input");
  // mkdir creates the last folder of the path only, so a missing parent is an error. A path that
  // exists but is a plain file passes this test and is refused by the next one.
  if (!path_exists(output) && ::mkdir(output.c_str(), 0777) != 0)
    bad_input(output, std::string("cannot create output folder: ") + std::strerror(errno));
  if (!is_directory(output)) usage_error("-o " + output + ": a batch needs an output folder");
  return output;
}

// Runs one-file-per-input work in batch mode and prints the summary line.
// Inputs whose outputs would have one name are reported and left out; the
// others go on.
int run_files(const std::vector<std::string>& inputs, const std::string& output,
              const std::string& suffix, unsigned jobs, const std::string& label,
              const std::function<void(const std::string&, const std::string&)>& one) {
  std::string dir = prepare_out_dir(output);
  std::vector<std::string> outs;
  for (const auto& in : inputs) {
    // Standard input has no name from which an output name could be made. The check runs over all
    // inputs before any work starts.
    if (in == "-") usage_error("'-' (standard input) cannot be part of a batch");
    outs.push_back(batch_output(in, dir, suffix));
  }
  std::vector<std::string> clashes = output_clashes(inputs, outs);
  for (const std::string& c : clashes) err_line("sarnovi: error: " + c);
  std::vector<size_t> todo;
  for (size_t i = 0; i < inputs.size(); ++i)
    if (!outs[i].empty()) todo.push_back(i);
  const size_t skipped = inputs.size() - todo.size();
  size_t failed = run_batch(todo.size(), jobs, label, [&](size_t k) {
    const size_t i = todo[k];
    // Created inside the callback so that it names the file on the worker thread that prints the
    // library's lines.
    CurrentFile cf(display_name(inputs[i]));
    one(inputs[i], outs[i]);
  });
  // Clashing inputs count as failures. Of 5 inputs with 2 in conflict and 1 failed, the summary
  // says 2 of 5 written and 3 failed, and the status is kExitBadInput.
  failed += skipped;
  note("sarnovi " + label + ": " + std::to_string(inputs.size() - failed) + " of " +
       std::to_string(inputs.size()) + " files written" +
       (failed ? ", " + std::to_string(failed) + " failed" : ""));
  return failed ? kExitBadInput : kExitOk;
}

// Expands the inputs and decides between single and batch mode. A folder means a batch even when
// it holds one file, so the meaning of -o does not depend on how full the folder is.
std::vector<std::string> expand_or_fail(const std::vector<std::string>& inputs, bool* batch) {
  bool folder = false;
  std::vector<std::string> files = expand_inputs(inputs, &folder);
  // Plain files pass through expand_inputs untouched, so an empty list from given inputs means
  // that they were all folders without audio. The message names the first one.
  if (files.empty()) bad_input(inputs.front(), "folder holds no audio files");
  *batch = folder || files.size() > 1;
  return files;
}

// A single output: "" means standard output; an existing folder gets STEM.SUFFIX.
std::string single_output(const std::string& input, const std::string& output,
                          const std::string& suffix) {
  if (output.empty()) return "-";
  // Only an existing folder is treated as one here; otherwise the name is taken as a file, unlike
  // in a batch, where a missing folder is created.
  if (output != "-" && is_directory(output)) return batch_output(input, output, suffix);
  return output;
}

// Builds one line such as "a.wav: 1 phrase start: 1200 ms -> record 0 (1200-5000 ms); 1 record". A
// phrase that became no record shows its state instead.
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
  // records is a flat byte buffer, so its length divided by kHumRecordBytes is the number of
  // records.
  s += "; " + std::to_string(r.records.size() / kHumRecordBytes) + " record" +
       (r.records.size() == kHumRecordBytes ? "" : "s");
  return s;
}

nlohmann::json hum_report_json(const std::string& file, const HumResult& r) {
  nlohmann::json ph = nlohmann::json::array();
  for (const Phrase& p : r.phrases) {
    nlohmann::json j = {{"time_ms", p.time_ms}, {"state", phrase_state_name(p.state)}};
    // Only a phrase that became a record has these two keys, so readers of the JSON must test the
    // state or the key first.
    if (p.state == Phrase::kRecord) {
      j["record"] = p.record;
      j["end_ms"] = p.end_ms;
    }
    ph.push_back(j);
  }
  return {{"file", file},
          {"phrases", ph},
          {"records", r.records.size() / kHumRecordBytes},
          {"take_ms", r.take_samples / (kRate / 1000)},
          {"approximate", r.ambiguous}};
}

// Handles one humming input for both the single and the batch mode. Warnings and the report go to
// standard error, so they do not mix with records written to standard output.
void hum_one(const HumOptions& o, const std::string& in, const std::string& out) {
  const std::string name = display_name(in);
  Audio a = load_audio(in, o.in);
  note_used_part(in, a, "humming query");
  std::vector<int16_t> pcm = condition_audio(a, in);
  // Assigning a new vector gives the decoded samples' memory back, which clear() would not do.
  // This matters when several workers hold long files at once.
  a.pcm = std::vector<int16_t>();
  HumResult r = run_hum(pcm, o.type, o.block);
  if (r.capped) warn(name + ": only the first 15 s were used (a session holds 120000 samples)");
  if (r.ambiguous)
    warn(name +
         ": blocks above 4096 bytes can run several scheduler passes per call; the phrase "
         "report is approximate");
  // Having no records is an error, so no empty file is written. Audio up to kHumDueSamples is
  // reported as too short; for longer audio the message gives the number of phrase starts that
  // came to nothing.
  if (r.records.empty()) {
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.2f", r.take_samples / static_cast<double>(kRate));
    if (r.take_samples <= kHumDueSamples)
      bad_input(name, std::string("audio too short for a humming query: ") + secs +
                          " s, a phrase needs more than 3.8 s of audio after its start");
    bad_input(name, "no hummed phrase became a record in " + std::string(secs) + " s of audio (" +
                        std::to_string(r.phrases.size()) + " phrase starts found)");
  }
  if (o.json)
    note(hum_report_json(name, r).dump());
  else
    note(hum_report(name, r));
  write_output(out, r.records.data(), r.records.size());
}

// The cipher key: from --key-file (its first line) or from the environment.
// It is never taken from the command line, where the process list shows it.
std::string load_key(const std::string& key_file) {
  std::string key;
  // A key file takes precedence, and the environment is not looked at when one is named, even if
  // reading the file fails.
  if (!key_file.empty()) {
    if (key_file == "-") usage_error("--key-file - : standard input carries the data");
    // The path is not repeated in messages: people type the key there by
    // mistake.
    std::vector<uint8_t> b;
    try {
      b = read_input(key_file);
    } catch (const ToolError& e) {
      const std::string w = e.what();
      // read_input's message starts with the path. For "k.txt: cannot open: No such file or
      // directory" the text from "cannot" on is kept, and "--key-file" takes the place of the
      // path.
      const size_t colon = w.find(": cannot ");
      bad_input("--key-file", colon == std::string::npos ? "cannot read the key file"
                                                         : w.substr(colon + 2) + " (the key file)");
    }
    if (b.empty()) bad_input("--key-file", "the key file is empty");
    // The first line is the key, as `echo KEY > FILE` writes it.
    auto eol = std::find(b.begin(), b.end(), '\n');
    // Without a newline, eol is the end of the data and the whole file becomes the key.
    key.assign(b.begin(), eol);
    std::fill(b.begin(), b.end(), 0);
    // A file with CR LF line ends would otherwise give a key with one byte more than the same text
    // in the environment. An empty line is found only after this step.
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (key.empty()) bad_input("--key-file", "the key file's first line is empty");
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

// Printable text (UTF-8 allowed, tabs and line ends, no other control
// bytes): safe to show on a terminal.
bool is_text(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // The cast makes bytes from 0x80 up positive, so UTF-8 passes instead of looking like control
    // characters. Empty data counts as text.
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 && c != '\n' && c != '\t' && c != '\r') return false;
    if (c == 0x7f) return false;
  }
  return true;
}

// Writing through a volatile pointer keeps the zeroing from being optimised away, as it could be
// for a string that is not read again. Only then is the length set to 0.
void wipe(std::string& s) {
  volatile char* p = s.empty() ? nullptr : &s[0];
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

std::string script_path() { return find_script("sarnovi_plot.py", SARNOVI_PLOT_SCRIPT_SOURCE); }

int run_plot_script(const std::string& json_path, const std::string& picture) {
  return run_python_script(script_path(), json_path, picture);
}

// A temporary file with the given suffix, in `dir`, registered for removal.
std::string make_temp(const std::string& dir, const std::string& base, const std::string& suffix) {
  std::string p = create_temp(dir, base, suffix, nullptr);
  // create_temp reports failure as an empty path with errno set. On success the caller must give
  // the path to a ScopedTempPath or forget it.
  if (p.empty())
    bad_input(dir, std::string("cannot create a temporary file: ") + std::strerror(errno));
  return p;
}

// Memory that a whole-file conditioning may use: what the system has free,
// or less when $SARNOVI_MEMORY_LIMIT says so (bytes, or with K, M or G).
int64_t available_memory() {
  // Stays 0 when /proc/meminfo cannot be read or has no such line. The file counts in kB, hence
  // the factor of 1024.
  int64_t avail = 0;
  if (FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    long long kb = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
    std::fclose(f);
    avail = static_cast<int64_t>(kb) * 1024;
  }
  if (const char* env = std::getenv("SARNOVI_MEMORY_LIMIT")) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(env, &end, 10);
    int shift = 0;
    if (end && (*end == 'K' || *end == 'k')) shift = 10;
    if (end && (*end == 'M' || *end == 'm')) shift = 20;
    if (end && (*end == 'G' || *end == 'g')) shift = 30;
    // Rejects text without a number, values that are not positive and anything after the unit, so
    // "512MB" fails. The upper bound is tested before the shift, so that even a G suffix, a shift
    // by 30, cannot overflow.
    if (end == env || v <= 0 || errno == ERANGE || v > (INT64_MAX >> 30) ||
        (end[0] && (shift == 0 || end[1])))
      usage_error(std::string("SARNOVI_MEMORY_LIMIT='") + env +
                  "' is not a size such as 512M or 2G");
    const int64_t limit = static_cast<int64_t>(v) << shift;
    // The variable can only lower a known amount, but it stands alone when the free memory is
    // unknown. "512M" is 512 << 20, or 536870912 bytes.
    if (avail == 0 || limit < avail) avail = limit;
  }
  return avail;
}

}  // namespace

int cmd_print(const PrintOptions& o) {
  setting_t_ s = o.config.empty() ? default_setting : parse_settings(o.config);
  InputOptions in = o.in;
  // A positive value replaces both --length and --from-end: 10 means the last 10 seconds of the
  // input.
  if (o.seconds > 0) {
    in.from_end = true;
    in.length_s = o.seconds;
  }
  bool batch = false;
  std::vector<std::string> files = expand_or_fail(in.inputs, &batch);
  // Shared by both modes. In a batch it runs on several threads at once, and the settings captured
  // by reference are common to all of them.
  auto one = [&](const std::string& path, const std::string& out) {
    Audio a = load_audio(path, in);
    note_used_part(path, a, "print");
    std::vector<int16_t> pcm = condition_audio(a, path);
    a.pcm = std::vector<int16_t>();
    std::vector<uint8_t> bytes = make_print(pcm, 0, s, path);
    write_output(out, bytes.data(), bytes.size());
  };
  if (batch) return run_files(files, o.output, "print", o.jobs, "print", one);
  std::string out = single_output(files[0], o.output, "print");
  // Refused before decoding, so the user does not wait for a result that cannot be shown. A batch
  // needs no such check here, since it returned above with files as its outputs.
  check_binary_output(out, "a binary print");
  CurrentFile cf(display_name(files[0]));
  one(files[0], out);
  return kExitOk;
}

int cmd_hum(const HumOptions& o) {
  bool batch = false;
  std::vector<std::string> files = expand_or_fail(o.in.inputs, &batch);
  auto one = [&](const std::string& in, const std::string& out) { hum_one(o, in, out); };
  if (batch) return run_files(files, o.output, "hum", o.jobs, "hum", one);
  std::string out = single_output(files[0], o.output, "hum");
  check_binary_output(out, "binary humming records");
  CurrentFile cf(display_name(files[0]));
  one(files[0], out);
  return kExitOk;
}

int cmd_show(const ShowOptions& o) {
  const std::string name = display_name(o.input);
  std::vector<uint8_t> bytes = read_input(o.input);
  // An explicit kind skips detection, so a file whose kind is not recognised can still be read as
  // the kind the user names. Other values leave the choice to detect_kind.
  Kind k = o.kind == "print" ? Kind::kPrint
           : o.kind == "hum" ? Kind::kHum
                             : detect_kind(bytes, name);
  // The text is built completely before the write, so a fault found while parsing leaves standard
  // output empty.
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
  // Parsing checks the input and supplies the first record's time for the message below. The
  // output itself is not built from these records.
  std::vector<PrintRecord> recs = parse_print(bytes, name);
  size_t k = split_count(bytes.data(), bytes.size(), o.limit_ms);
  if (k == 0)
    bad_input(name, "no record starts within the first " + std::to_string(o.limit_ms) +
                        " ms (the first starts at " +
                        std::to_string(recs.front().time * kMsPerFrame) + " ms)");
  // The result is the first k records copied byte for byte, so a split print equals the beginning
  // of the whole one.
  write_output(o.output, bytes.data(), k * kPrintRecordBytes);
  return kExitOk;
}

int cmd_resample(const ResampleOptions& o) {
  // The extension picks the container. Standard output has none and gets WAV; other names must end
  // in one of the four known extensions, in either case, because extension() lowers the letters.
  std::string ext = o.output == "-" ? "wav" : extension(o.output);
  if (ext != "wav" && ext != "flac" && ext != "raw" && ext != "pcm")
    usage_error("-o " + o.output + ": the output is written as .wav, .flac or .raw");
  check_binary_output(o.output, "audio");
  const std::string& input = o.in.inputs.at(0);
  CurrentFile cf(display_name(input));
  // The chain conditions the whole part at once: refuse what would not fit.
  Audio a = load_audio(input, o.in, available_memory());
  // Here the whole chosen part is the result, with no limit of kPrintSeconds, which is why no note
  // about a used part is printed.
  std::vector<int16_t> pcm = condition_audio(a, input);
  a.pcm = std::vector<int16_t>();
  std::vector<uint8_t> file =
      encode_audio_file(pcm, kRate,
                        ext == "flac"                    ? AudioContainer::kFlac
                        : (ext == "raw" || ext == "pcm") ? AudioContainer::kRaw
                                                         : AudioContainer::kWav);
  write_output(o.output, file.data(), file.size());
  return kExitOk;
}

int cmd_sign(const SignOptions& o) {
  std::string text = o.text;
  if (text == "-") {
    std::vector<uint8_t> b = read_input("-");
    text.assign(b.begin(), b.end());
  }
  // The app's bytes for the same text; they hold no zero byte.
  text = modified_utf8(text);
  size_t len = std::strlen(text.c_str());
  // The length is passed on as an int, so it is bounded before the cast. The 80 bytes keep it
  // clear of the largest int.
  if (len > static_cast<size_t>(INT_MAX - 80)) bad_input("<text>", "text too long to sign");
  char sig[33] = {0};
  // For empty text gen_sig is not called; sig stays all zero and the output is an empty line.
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
  // The bound keeps the output size within an int: the largest input, 1073741807 bytes, needs 2 *
  // (1073741807 + 8) + 1 = 2147483631, just below INT_MAX. The key is wiped before the throw,
  // which would skip the later wipe.
  if (data.size() > static_cast<size_t>(INT_MAX / 2 - 16)) {
    wipe(key);
    bad_input(name, "too much data for one payload (at most 1 GiB)");
  }
  const void* zero = std::memchr(data.data(), 0, data.size());
  // Only a warning, because the encryption itself works on the given length and keeps the bytes
  // after the zero.
  if (zero)
    warn(name + ": the data holds a zero byte at offset " +
         std::to_string(static_cast<const uint8_t*>(zero) - data.data()) +
         "; decryption gives the data only up to that byte");
  const int len = static_cast<int>(data.size());
  // Twice the data plus 8 bytes, and one byte more: 8 bytes of input get a buffer of 33.
  std::vector<char> out(2 * (static_cast<size_t>(len) + 8) + 1, 0);
  int n = nice_encrypt(reinterpret_cast<const char*>(data.data()), len, out.data(), key.data(),
                       static_cast<int>(key.size()));
  // Key and plaintext are cleared as soon as the cipher has run, before the result is tested, so
  // the error below does not leave them in memory.
  wipe(key);
  std::fill(data.begin(), data.end(), 0);
  if (n <= 0) bad_input(name, "the cipher produced no output");
  std::string text(out.data(), static_cast<size_t>(n));
  // The newline is not part of the cipher text; it only ends the line.
  write_output(o.output, text + "\n");
  return kExitOk;
}

int cmd_decrypt(const CryptOptions& o) {
  std::string key = load_key(o.key_file);
  const std::string name = display_name(o.input);
  std::vector<uint8_t> data = read_input(o.input);
  // The data is checked before the cipher sees it, so damaged or foreign input gives a message
  // instead of meaningless plaintext.
  std::string why = ciphertext_fault(data);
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
  // Whether the result may go to a terminal depends on its content, so this check comes after
  // decryption. Text is allowed, and other bytes are refused only when the output is a terminal.
  if (!is_text(out.data(), static_cast<size_t>(n))) {
    try {
      check_binary_output(o.output, "binary plaintext");
    } catch (...) {
      // The exception leaves the function before the last fill, so the plaintext is cleared here
      // and the error passed on.
      std::fill(out.begin(), out.end(), 0);
      throw;
    }
  }
  write_output(o.output, out.data(), static_cast<size_t>(n));
  std::fill(out.begin(), out.end(), 0);
  return kExitOk;
}

int cmd_plot(const PlotOptions& o) {
  setting_t_ s = o.config.empty() ? default_setting : parse_settings(o.config);
  check_binary_output(o.output, "a picture");
  const std::string& input = o.in.inputs.at(0);
  const std::string name = display_name(input);
  CurrentFile cf(name);
  Audio a = load_audio(input, o.in);
  note_used_part(input, a, "picture");
  std::vector<int16_t> pcm = condition_audio(a, input);
  a.pcm = std::vector<int16_t>();
  // Silent audio has no print; the picture then shows an empty spectrogram.
  std::vector<PrintRecord> recs;
  // A print that cannot be made does not stop the picture: recs stays empty and a note gives the
  // reason. Audio shorter than kMinPrintSamples is the exception, and its error ends the command.
  try {
    std::vector<uint8_t> print = make_print(pcm, 0, s, input);
    recs = parse_print(print, name);
  } catch (const ToolError& e) {
    if (pcm.size() < kMinPrintSamples) throw;
    note("sarnovi: " + name + ": no print (" + e.what() + ")");
  }
  // With blocks of 4096 bytes the phrase report stays exact; hum_one warns that larger ones make
  // it approximate.
  HumResult hum = run_hum(pcm, o.type, 4096);
  std::vector<float> contour = pitch_contour(pcm);
  Spectrogram sg = extractor_spectrogram(pcm, s);
  if (sg.frames == 0) bad_input(name, "the extractor made no spectrogram");

  nlohmann::json j;
  j["file"] = name;
  j["seconds"] = static_cast<double>(pcm.size()) / kRate;
  // The session holds at most kSessionSamples, so for longer audio this is smaller than "seconds"
  // and tells the script where to end the time axis.
  j["shown_seconds"] = static_cast<double>(std::min<size_t>(pcm.size(), kSessionSamples)) / kRate;
  j["settings"] = {s.freq_range,    s.time_range,    s.band_quota[0], s.band_quota[1],
                   s.band_quota[2], s.band_quota[3], s.sleep_us};
  // Spectrogram in tenths of a dB, frame after frame, bins 0..1023.
  std::vector<int> db10(sg.db.size());
  // Whole tenths keep the JSON small: -42.37 dB becomes -424. The floor of -1000 dB turns minus
  // infinity into -10000, since lround has no defined result for it.
  for (size_t i = 0; i < sg.db.size(); ++i)
    db10[i] = static_cast<int>(std::lround(std::max(sg.db[i], -1000.0f) * 10.0f));
  // The figures belong together: a frame of 0.256 s gives bins of 1 / 0.256 = 3.90625 Hz, and 1024
  // of them reach 4000 Hz. If the extractor's frames change, these have to follow.
  j["spectrogram"] = {{"frames", sg.frames}, {"bins", 1024},      {"hop_s", 0.02},
                      {"frame_s", 0.256},    {"bin_hz", 3.90625}, {"db10", db10}};
  nlohmann::json pj = nlohmann::json::array();
  for (size_t i = 0; i < recs.size(); ++i) pj.push_back(print_record_json(recs[i], i));
  j["print"] = pj;
  nlohmann::json pitch = nlohmann::json::array();
  // Rounded to hundredths of a hertz, so 220.456 is stored as 220.46.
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
  // Written before the script runs, so the data is there even if Python is missing or drawing
  // fails.
  if (!o.data.empty()) write_output(o.data, json_text + "\n");

  // The picture is drawn into a temporary file next to the target (with the
  // target's extension, which picks the image format) and renamed over it.
  std::string dir, base = "sarnovi-plot", ext = ".png";
  // For standard output dir stays empty and the picture is made in the temporary folder. Otherwise
  // it has to be in the target's folder, so that the rename does not cross file systems.
  if (o.output != "-") {
    size_t slash = o.output.find_last_of('/');
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : o.output.substr(0, slash));
    base = base_name(o.output);
    std::string e = extension(o.output);
    // The extension comes back in lower case, so "a.PNG" is drawn with ".png", while the final
    // rename still uses the name the user gave.
    ext = e.empty() ? ".png" : "." + e;
  }
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string tmp = tmpdir && *tmpdir ? tmpdir : "/tmp";
  ScopedTempPath json_file(make_temp(tmp, "sarnovi-plot", ".json"));
  // write_output makes its own temporary file and renames it over this one. The path stays the
  // same, so json_file still removes it at the end.
  write_output(json_file.path(), json_text);
  ScopedTempPath picture(make_temp(dir.empty() ? tmp : dir, base, ext));
  // The picture's file exists already and is empty; the script is expected to fill it under
  // exactly this path.
  int rc = run_plot_script(json_file.path(), picture.path());
  // The throw leaves both temporary files to their destructors, and an older picture at the target
  // stays untouched.
  if (rc != 0)
    bad_input(name, rc < 0 ? "cannot run " + python_path() +
                                 " for the plot script: " + std::string(std::strerror(-rc))
                           : "the plot script failed (exit status " + std::to_string(rc) + ")");
  if (o.output == "-") {
    // The finished picture is read back and sent on; its file is not released, so it is removed
    // when the command returns.
    std::vector<uint8_t> img = read_input(picture.path());
    write_stdout(img.data(), img.size());
  } else {
    // mkstemps made the file 0600; the picture gets the usual 0666 less the umask.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(picture.path().c_str(), 0666 & ~mask);
    if (::rename(picture.path().c_str(), o.output.c_str()) != 0)
      bad_input(o.output, std::string("cannot write: ") + std::strerror(errno));
    // The path no longer exists after the rename. Releasing it keeps the destructor and the signal
    // thread from removing anything under that name later.
    picture.release();
  }
  return kExitOk;
}

}  // namespace sarnovi::cli
