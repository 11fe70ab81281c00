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

// Moves the real standard output away from file descriptor 1 and points
// descriptor 1 at standard error. The library writes its failure lines with
// printf; they must never mix with the data the tool writes to its standard
// output. Call once, after argument parsing (help text still goes to stdout).
void divert_library_stdout();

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
void warn(const std::string& line);  // "sarnovi: warning: ..."

// Progress bar on standard error, drawn only when stderr is a terminal.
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

// Writes a whole output: "-" is standard output; any other path is written to
// a temporary file in the same folder and renamed over the target, so the
// target is never seen half-written. The temporary file is removed on any
// failure and on SIGINT/SIGTERM/SIGHUP. Throws ToolError (status 2).
void write_output(const std::string& path, const void* data, size_t n);
inline void write_output(const std::string& path, const std::string& s) {
  write_output(path, s.data(), s.size());
}
// Refuses (usage error) to put binary data on a terminal.
void check_binary_output(const std::string& path, const char* what);

// Path helpers.
bool is_directory(const std::string& path);
bool path_exists(const std::string& path);
std::string base_name(const std::string& path);  // "a/b/song.wav" -> "song.wav"
std::string stem(const std::string& path);       // "a/b/song.wav" -> "song"
std::string extension(const std::string& path);  // "a/b/song.WAV" -> "wav"

// Installs the signal handlers that remove temporary outputs.
void install_signal_cleanup();

// A temporary file made elsewhere (e.g. for a child process): removed when
// the object goes out of scope, and on SIGINT/SIGTERM/SIGHUP. release() keeps
// the file (after it was renamed into place).
class ScopedTempPath {
 public:
  explicit ScopedTempPath(const std::string& path);
  ~ScopedTempPath();
  ScopedTempPath(const ScopedTempPath&) = delete;
  ScopedTempPath& operator=(const ScopedTempPath&) = delete;
  const std::string& path() const { return path_; }
  void release();

 private:
  std::string path_;
  std::vector<char> c_path_;
  int slot_;
};

}  // namespace sarnovi::cli
