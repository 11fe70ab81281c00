/*
 * Connects the tool to its streams, files and signals. Failures travel as ToolError, and text for
 * standard error goes through err_line, which shares a mutex with the progress bar; printf output
 * of the library is led the same way, while result bytes go straight to descriptor 1. Ordinary
 * output files are built under a registered temporary name and then renamed, and a signal thread
 * shares that registry to remove what is left. install_signal_cleanup has to run before other
 * threads exist, and where both mutexes are held, g_temp_mu is taken before g_err_mu.
 */
#include "tools/sarnovi/cli_common.h"

#include <android/log.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>

#include "base/base.h"

namespace sarnovi::cli {

void bad_input(const std::string& file, const std::string& reason) {
  throw ToolError(kExitBadInput, file + ": " + reason);
}

void usage_error(const std::string& message) { throw ToolError(kExitUsage, message); }

std::string display_name(const std::string& path, bool output) {
  if (path == "-") return output ? "<stdout>" : "<stdin>";
  return path;
}

// --- standard streams ---------------------------------------------------

namespace {

std::mutex g_err_mu;  // guards standard error and the progress bar
bool g_bar_active = false;
size_t g_bar_total = 0;
size_t g_bar_done = 0;
std::string g_bar_label;
std::atomic<int> g_verbosity{static_cast<int>(Verbosity::kNormal)};

// Kept per thread, because batch workers handle different files at the same time and their
// half-finished lines must not run together.
thread_local std::string t_current_file;
thread_local std::string t_library_line;  // a library line not yet ended

// Best effort for standard error: a write may take only part of the bytes, so the rest is sent
// again, and an interrupted call is repeated. Other errors are dropped, since there is no stream
// left to report them on.
void raw_write(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// The caller holds g_err_mu. With 3 of 12 items done, 3 * 30 / 12 gives 7 '#' and 23 '.'; a total
// of 0 draws a full bar and avoids the division. The done count must not pass the total, or the
// number of dots would wrap around.
void draw_bar_locked() {
  constexpr size_t kWidth = 30;
  size_t filled = g_bar_total ? g_bar_done * kWidth / g_bar_total : kWidth;
  std::string s = "\r\033[K" + g_bar_label + " [";
  s.append(filled, '#');
  s.append(kWidth - filled, '.');
  s += "] " + std::to_string(g_bar_done) + "/" + std::to_string(g_bar_total);
  raw_write(STDERR_FILENO, s.data(), s.size());
}

void clear_bar_locked() { raw_write(STDERR_FILENO, "\r\033[K", 4); }

void library_line(const std::string& text) {
  std::string where = t_current_file.empty() ? "" : t_current_file + ": ";
  err_line("sarnovi: " + where + text);
}

// The C stream that stands for standard output in the library's printf
// calls. Unbuffered: each call arrives here on the calling thread, which
// knows its file.
ssize_t library_stdout_write(void*, const char* buf, size_t size) {
  // One call may bring a piece of a line or several lines. Text is held until its newline arrives,
  // so that it reaches standard error as one whole line with the file name in front.
  for (size_t i = 0; i < size; ++i) {
    if (buf[i] == '\n') {
      library_line(t_library_line);
      t_library_line.clear();
    } else {
      t_library_line += buf[i];
    }
  }
  // The whole buffer is reported as taken; a smaller count would make the C stream see a write
  // error.
  return static_cast<ssize_t>(size);
}

void flush_library_line() {
  if (t_library_line.empty()) return;
  library_line(t_library_line);
  t_library_line.clear();
}

}  // namespace

void divert_library_stdout() {
  // Text already buffered was meant for the real standard output, so it is flushed before the
  // stream is replaced. write_stdout uses the descriptor and is not touched by the switch.
  std::cout.flush();
  std::fflush(stdout);
  cookie_io_functions_t io{};
  io.write = library_stdout_write;
  FILE* f = ::fopencookie(nullptr, "w", io);
  if (!f) return;
  std::setvbuf(f, nullptr, _IONBF, 0);
  stdout = f;
}

CurrentFile::CurrentFile(const std::string& name) : previous_(t_current_file) {
  t_current_file = name;
}

CurrentFile::~CurrentFile() {
  // An unfinished library line still belongs to this file, so it is printed before the outer name
  // comes back. Restoring the previous name lets these objects nest.
  flush_library_line();
  t_current_file = previous_;
}

void set_verbosity(Verbosity v) { g_verbosity.store(static_cast<int>(v)); }
Verbosity verbosity() { return static_cast<Verbosity>(g_verbosity.load()); }

void note(const std::string& line) {
  if (verbosity() != Verbosity::kQuiet) err_line(line);
}

void detail(const std::string& line) {
  if (verbosity() == Verbosity::kVerbose) err_line(line);
}

void write_stdout(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw ToolError(kExitBadInput,
                      std::string("<stdout>: cannot write: ") + std::strerror(errno));
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void err_line(const std::string& line) {
  std::lock_guard<std::mutex> lk(g_err_mu);
  // The bar stands on a line without a newline. It is wiped first and drawn again below the new
  // text, all under one lock, so another thread cannot write in between.
  if (g_bar_active) clear_bar_locked();
  std::string s = line + "\n";
  raw_write(STDERR_FILENO, s.data(), s.size());
  if (g_bar_active) draw_bar_locked();
}

void report_error(const ToolError& e) { err_line(std::string("sarnovi: error: ") + e.what()); }

void warn(const std::string& line) { note("sarnovi: warning: " + line); }

// Whether the bar shows is decided once, so step() and the destructor agree with the constructor
// even if the verbosity changes later. The bar's state is global, which allows one shown bar at a
// time.
Progress::Progress(size_t total, const std::string& label)
    : shown_(stderr_is_terminal() && verbosity() != Verbosity::kQuiet) {
  if (!shown_) return;
  std::lock_guard<std::mutex> lk(g_err_mu);
  g_bar_active = true;
  g_bar_total = total;
  g_bar_done = 0;
  g_bar_label = label;
  draw_bar_locked();
}

Progress::~Progress() {
  if (!shown_) return;
  std::lock_guard<std::mutex> lk(g_err_mu);
  clear_bar_locked();
  g_bar_active = false;
}

void Progress::step() {
  if (!shown_) return;
  std::lock_guard<std::mutex> lk(g_err_mu);
  ++g_bar_done;
  draw_bar_locked();
}

namespace {

void stderr_logger(const __android_logger_data* d, const char* msg) {
  static const char kPrio[] = "??VDIWEFS";
  std::string text = msg ? msg : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // The mask keeps the index inside the letter table: priority 3 gives 'D', and a missing record
  // counts as 0 and gives '?'.
  char p = kPrio[(d ? d->priority : 0) & 7];
  err_line(std::string(1, p) + "/" + (d && d->tag ? d->tag : "") + ": " + text);
}

}  // namespace

void enable_library_log() {
  __android_log_set_logger(stderr_logger);
  __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
  set_is_log(1);
}

// --- temporary outputs ----------------------------------------------------

namespace {

// Registered temporary paths. The signal thread takes the mutex, removes
// them and ends the process without releasing it, so a temporary file is
// either created and registered before the cleanup (and removed by it) or
// never created.
std::mutex g_temp_mu;
// Because the set outlives static destruction, the signal thread can still walk it while the
// process is exiting normally.
std::set<std::string>* g_temp_paths = new std::set<std::string>;  // never freed

std::string errno_text() { return std::strerror(errno); }

std::atomic<int> g_child{0};

// Sleeps in sigwait until one of the three signals arrives, then cleans up and does not return.
// The signals must be blocked in the other threads as well, or one of those could take the signal
// with its default action.
void* signal_thread(void*) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  g_temp_mu.lock();
  if (const int child = g_child.load()) {
    ::kill(child, SIGKILL);
    // Waiting for the killed child makes sure that it has really ended before the files it might
    // write are removed.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  for (const std::string& p : *g_temp_paths) ::unlink(p.c_str());
  {
    // Leave the terminal tidy: no half-drawn progress bar.
    std::lock_guard<std::mutex> lk(g_err_mu);
    if (g_bar_active) clear_bar_locked();
  }
  // With the default action restored and the signal unblocked here, raise ends the process by that
  // signal, and the parent sees it as such. Should raise return, the exit status carries the same
  // news: SIGINT, number 2, gives 130.
  std::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace

void set_child_process(int pid) { g_child.store(pid); }

std::string create_temp(const std::string& dir, const std::string& base, const std::string& suffix,
                        int* fd_out) {
  // For dir "out", base "a.print" and no suffix the template is "out/.a.print.tmp-XXXXXX".
  // mkostemps is told the suffix length so that it finds the six X characters in front of it.
  std::string t = dir + "/." + base + ".tmp-XXXXXX" + suffix;
  std::vector<char> b(t.begin(), t.end());
  b.push_back('\0');
  std::lock_guard<std::mutex> lk(g_temp_mu);
  int fd = ::mkostemps(b.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  // Failure is an empty string with the reason in errno; nothing has been registered then.
  if (fd < 0) return std::string();
  g_temp_paths->insert(b.data());
  if (fd_out)
    *fd_out = fd;
  else
    ::close(fd);
  return b.data();
}

void forget_temp(const std::string& path) {
  std::lock_guard<std::mutex> lk(g_temp_mu);
  g_temp_paths->erase(path);
}

ScopedTempPath::ScopedTempPath(const std::string& path) : path_(path) {}

// The file is unlinked before its path is forgotten, so a signal between the two steps still finds
// it registered. After release() the path is empty and nothing happens here.
ScopedTempPath::~ScopedTempPath() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  forget_temp(path_);
}

void ScopedTempPath::release() {
  forget_temp(path_);
  path_.clear();
}

void install_signal_cleanup() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  // New threads inherit the mask of the thread that creates them, which is why this has to come
  // first. sigwait also needs the signals to be blocked.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_t t;
  if (pthread_create(&t, nullptr, signal_thread, nullptr) == 0) pthread_detach(t);
}

bool output_is_terminal(const std::string& path) {
  if (path == "-") return stdout_is_terminal();
  // Only a character device can be a terminal; opening anything else (a
  // FIFO's reader would see the open and close) is avoided.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // O_NOCTTY keeps the probe from gaining a controlling terminal, and O_NONBLOCK keeps the open
  // from waiting on the device.
  int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool tty = ::isatty(fd) == 1;
  ::close(fd);
  return tty;
}

void check_binary_output(const std::string& path, const char* what) {
  if (path == "-" ? stdout_is_terminal() : (!path.empty() && output_is_terminal(path)))
    usage_error(std::string("refusing to write ") + what +
                " to a terminal; give -o FILE or redirect the output");
}

namespace {

// These names are matched as text so that output goes to the open descriptor 1. Opening them by
// path could start at the beginning of a redirected file, over what is already there.
bool is_stdout_path(const std::string& p) {
  return p == "/dev/stdout" || p == "/dev/fd/1" || p == "/proc/self/fd/1";
}

// The file that `path` names after following symbolic links (the last one
// may point to a file that does not exist yet). Empty when the chain is too
// long.
std::string resolve_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // Links under /proc report a size of 0, so a buffer of 256 bytes is used for them.
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return path;
    std::string target(buf.data(), static_cast<size_t>(n));
    if (target.empty()) return path;
    // A relative target counts from the link's own folder: "out/cur" pointing to "v2.print"
    // becomes "out/v2.print".
    if (target[0] != '/') {
      size_t slash = path.find_last_of('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    // The walk stops here because /proc/self/fd/1 is itself a link; following it would lead to the
    // file behind standard output.
    if (is_stdout_path(target)) return target;
    path = target;
  }
  return std::string();
}

// On failure this closes fd before it throws; on success the caller still owns it. The error text
// is made before close, which may change errno.
void write_all_fd(int fd, const char* p, size_t left, const std::string& shown) {
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      std::string why = errno_text();
      ::close(fd);
      bad_input(shown, "cannot write: " + why);
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
}

}  // namespace

void write_output(const std::string& path, const void* data, size_t n) {
  if (path == "-" || is_stdout_path(path)) {
    write_stdout(data, n);
    return;
  }
  const std::string target = resolve_links(path);
  if (target.empty()) bad_input(path, "cannot write: too many levels of symbolic links");
  if (is_stdout_path(target)) {
    write_stdout(data, n);
    return;
  }
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) bad_input(path, "cannot write: is a directory");
    if (!S_ISREG(st.st_mode)) {
      // A FIFO, a device or a socket: no temporary file, no rename.
      int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) bad_input(path, "cannot write: " + errno_text());
      write_all_fd(fd, static_cast<const char*>(data), n, path);
      ::close(fd);
      return;
    }
  }
  // The temporary file goes into the target's own folder, because rename replaces a file in one
  // step only within one file system. For "/a.print" the folder is "/" and not an empty string.
  std::string dir = ".";
  std::string name = target;
  size_t slash = target.find_last_of('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : target.substr(0, slash);
    name = target.substr(slash + 1);
  }
  int fd = -1;
  const std::string tmp = create_temp(dir, name, "", &fd);
  if (tmp.empty()) bad_input(path, "cannot write: " + errno_text());
  // Ends by throwing, so code after a call to it is not reached. The reason arrives as finished
  // text, because close and unlink may overwrite errno.
  auto fail = [&](const std::string& why) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    forget_temp(tmp);
    bad_input(path, "cannot write: " + why);
  };
  // mkstemp creates the file 0600; outputs get the usual 0666 less the umask.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  const char* p = static_cast<const char*>(data);
  size_t left = n;
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      fail(errno_text());
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  // EINVAL means that the file does not support syncing, which is no reason to give up the output.
  if (::fsync(fd) != 0 && errno != EINVAL) fail(errno_text());
  int rc = ::close(fd);
  // The descriptor is gone even when close reports an error, so fail must not close it again.
  fd = -1;
  if (rc != 0) fail(errno_text());
  if (::rename(tmp.c_str(), target.c_str()) != 0) fail(errno_text());
  forget_temp(tmp);
}

// --- inputs ---------------------------------------------------------------

std::vector<uint8_t> read_input(const std::string& path) {
  int fd = STDIN_FILENO;
  if (path != "-") {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) bad_input(path, "cannot open: " + errno_text());
    struct stat st;
    // Opening a folder for reading succeeds, and only the later read would fail; checking here
    // gives a clearer message.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      bad_input(path, "cannot read: is a directory");
    }
  }
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::string why = errno_text();
      // Standard input is not this function's to close. Empty input is no error and gives an empty
      // vector.
      if (fd != STDIN_FILENO) ::close(fd);
      bad_input(display_name(path), "cannot read: " + why);
    }
    if (r == 0) break;
    data.insert(data.end(), buf, buf + r);
  }
  if (fd != STDIN_FILENO) ::close(fd);
  return data;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the last dot counts, so "a.tar.gz" gives "a.tar". A leading dot starts no extension: ".wav"
// is returned whole, and extension() gives "" for it.
std::string stem(const std::string& path) {
  std::string b = base_name(path);
  size_t dot = b.find_last_of('.');
  return (dot == std::string::npos || dot == 0) ? b : b.substr(0, dot);
}

std::string extension(const std::string& path) {
  std::string b = base_name(path);
  size_t dot = b.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string e = b.substr(dot + 1);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

}  // namespace sarnovi::cli
