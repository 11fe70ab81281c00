// Plumbing shared by every subcommand of the sarnovi tool: the error type and
// exit statuses, the standard streams, atomic output files and input reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sarnovi::cli {

// Exit statuses of the tool.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;     // bad arguments
constexpr int kExitBadInput = 2;  // an input (or an output) could not be used

// A failure that ends the work on one file. `what()` is the complete error
// line without the program prefix, e.g. "song.wav: cannot open: No such file".
class ToolError : public std::runtime_error {
 public:
  ToolError(int status, const std::string& line) : std::runtime_error(line), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Bad input: "FILE: REASON", exit status 2.
[[noreturn]] void bad_input(const std::string& file, const std::string& reason);
// Usage error: exit status 1.
[[noreturn]] void usage_error(const std::string& message);

// How a path is named in messages ("-" is standard input or output).
std::string display_name(const std::string& path, bool output = false);

// --- standard streams ---------------------------------------------------

// The library writes its failure lines with printf on standard output; they
// must never mix with the data the tool writes there. This points the C
// `stdout` stream at a writer that turns each line into an error-stream line
// "sarnovi: FILE: text" (FILE: the input that the calling thread works on,
// see CurrentFile), drawn around the progress bar. Call once, after argument
// parsing (help text still goes to stdout).
void divert_library_stdout();

// Names the input the calling thread works on, for the library's lines.
class CurrentFile {
 public:
  explicit CurrentFile(const std::string& name);
  ~CurrentFile();
  CurrentFile(const CurrentFile&) = delete;
  CurrentFile& operator=(const CurrentFile&) = delete;

 private:
  std::string previous_;
};

// How much the tool says on standard error, as in sox and aubio:
// -q quiet (errors only), default (warnings, reports, progress bar on a
// terminal), -v verbose (also what was read and how).
enum class Verbosity { kQuiet, kNormal, kVerbose };
void set_verbosity(Verbosity v);
Verbosity verbosity();
// A report or note line, shown unless quiet ("sarnovi: " is not added).
void note(const std::string& line);
// A line shown only with -v.
void detail(const std::string& line);

// Writes bytes to the tool's standard output (the real one). Throws ToolError.
void write_stdout(const void* data, size_t n);
inline void write_stdout(const std::string& s) { write_stdout(s.data(), s.size()); }
bool stdout_is_terminal();
bool stderr_is_terminal();

// One line on standard error ("sarnovi: " is not added). Thread-safe, and it
// keeps a progress bar that is being shown intact.
void err_line(const std::string& line);
// Error line for a ToolError: "sarnovi: error: " + what.
void report_error(const ToolError& e);
void warn(const std::string& line);  // "sarnovi: warning: ...", not when quiet

// Progress bar on standard error, drawn only when stderr is a terminal and
// the tool is not quiet.
class Progress {
 public:
  Progress(size_t total, const std::string& label);
  ~Progress();
  void step();  // one item done (success or failure)

 private:
  bool shown_;
};

// Switches the library's diagnostics on and sends them to standard error
// through liblog's logger hook ("D/sarnoviclientsession: text").
void enable_library_log();

// --- files --------------------------------------------------------------

// Reads a whole file, or standard input for "-". Throws bad input naming the
// file (missing, unreadable, a directory).
std::vector<uint8_t> read_input(const std::string& path);

// Writes a whole output. "-" and /dev/stdout are standard output. A FIFO, a
// character device or a socket (also behind a symbolic link) is written
// straight through. Any other path, or the file a symbolic link points to, is
// written to a temporary file in the target's folder and renamed over the
// target, so the target is never seen half-written (a link stays a link).
// The temporary file is removed on any failure and on SIGINT/SIGTERM/SIGHUP.
// Throws ToolError (status 2).
void write_output(const std::string& path, const void* data, size_t n);
inline void write_output(const std::string& path, const std::string& s) {
  write_output(path, s.data(), s.size());
}
// Refuses (usage error) to put binary data on a terminal: standard output or
// a path that is a terminal (/dev/tty, /dev/stdout, ...).
void check_binary_output(const std::string& path, const char* what);
// True when the output path is a terminal.
bool output_is_terminal(const std::string& path);

// Path helpers.
bool is_directory(const std::string& path);
bool path_exists(const std::string& path);
std::string base_name(const std::string& path);  // "a/b/song.wav" -> "song.wav"
std::string stem(const std::string& path);       // "a/b/song.wav" -> "song"
std::string extension(const std::string& path);  // "a/b/song.WAV" -> "wav"

// Blocks SIGINT, SIGTERM and SIGHUP in every thread and starts a thread that
// waits for them: it removes the temporary outputs, and no thread can create
// another one after that, then ends the process by the signal. Call before
// any other thread starts.
void install_signal_cleanup();
// A child process (the plot script) that the signal thread ends first, so
// that it cannot write a temporary file again after the cleanup; 0: none.
void set_child_process(int pid);

// A temporary file in `dir` named ".BASE.tmp-XXXXXX" + suffix, created and
// registered for removal in one step. Returns the path; fd receives the open
// descriptor (or is closed when fd is null).
std::string create_temp(const std::string& dir, const std::string& base, const std::string& suffix,
                        int* fd);

// A temporary file made elsewhere (e.g. for a child process): removed when
// the object goes out of scope, and on SIGINT/SIGTERM/SIGHUP. release() keeps
// the file (after it was renamed into place).
class ScopedTempPath {
 public:
  // Takes over a path made by create_temp.
  explicit ScopedTempPath(const std::string& path);
  ~ScopedTempPath();
  ScopedTempPath(const ScopedTempPath&) = delete;
  ScopedTempPath& operator=(const ScopedTempPath&) = delete;
  const std::string& path() const { return path_; }
  void release();

 private:
  std::string path_;
};
// Forgets a registered temporary path (after it was renamed or removed).
void forget_temp(const std::string& path);

}  // namespace sarnovi::cli
