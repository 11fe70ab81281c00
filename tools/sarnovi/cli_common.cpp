#include "tools/sarnovi/cli_common.h"

#include <android/log.h>
#include <fcntl.h>
#include <sys/stat.h>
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

#include "base/base.h"

namespace sarnovi_cli {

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

int g_stdout_fd = STDOUT_FILENO;

std::mutex g_err_mu;  // guards standard error and the progress bar
bool g_bar_active = false;
size_t g_bar_total = 0;
size_t g_bar_done = 0;
std::string g_bar_label;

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

}  // namespace

void divert_library_stdout() {
  std::cout.flush();
  std::fflush(stdout);
  int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return;  // no standard output at all: nothing to protect
  g_stdout_fd = saved;
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

void write_stdout(const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(g_stdout_fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw ToolError(kExitBadInput,
                      std::string("<stdout>: cannot write: ") + std::strerror(errno));
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

bool stdout_is_terminal() { return ::isatty(g_stdout_fd) == 1; }
bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void err_line(const std::string& line) {
  std::lock_guard<std::mutex> lk(g_err_mu);
  if (g_bar_active) clear_bar_locked();
  std::string s = line + "\n";
  raw_write(STDERR_FILENO, s.data(), s.size());
  if (g_bar_active) draw_bar_locked();
}

void report_error(const ToolError& e) { err_line(std::string("sarnovi: error: ") + e.what()); }

void warn(const std::string& line) { err_line("sarnovi: warning: " + line); }

Progress::Progress(size_t total, const std::string& label) : shown_(stderr_is_terminal()) {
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

constexpr int kTempSlots = 256;
std::atomic<char*> g_temp_paths[kTempSlots];

int register_temp(char* path) {
  for (int i = 0; i < kTempSlots; ++i) {
    char* expected = nullptr;
    if (g_temp_paths[i].compare_exchange_strong(expected, path)) return i;
  }
  return -1;
}

void unregister_temp(int slot) {
  if (slot >= 0) g_temp_paths[slot].store(nullptr);
}

extern "C" void cleanup_on_signal(int sig) {
  for (int i = 0; i < kTempSlots; ++i) {
    char* p = g_temp_paths[i].load();
    if (p) ::unlink(p);
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

ScopedTempPath::ScopedTempPath(const std::string& path)
    : path_(path), c_path_(path.begin(), path.end()) {
  c_path_.push_back('\0');
  slot_ = register_temp(c_path_.data());
}

ScopedTempPath::~ScopedTempPath() {
  if (!path_.empty()) ::unlink(path_.c_str());
  unregister_temp(slot_);
}

void ScopedTempPath::release() {
  unregister_temp(slot_);
  slot_ = -1;
  path_.clear();
}

void install_signal_cleanup() {
  std::signal(SIGINT, cleanup_on_signal);
  std::signal(SIGTERM, cleanup_on_signal);
  std::signal(SIGHUP, cleanup_on_signal);
}

void check_binary_output(const std::string& path, const char* what) {
  if (path == "-" && stdout_is_terminal())
    usage_error(std::string("refusing to write ") + what +
                " to a terminal; give -o FILE or redirect the output");
}

void write_output(const std::string& path, const void* data, size_t n) {
  if (path == "-") {
    write_stdout(data, n);
    return;
  }
  if (is_directory(path)) bad_input(path, "cannot write: is a directory");
  std::string dir = ".";
  std::string name = path;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  std::string tmpl = dir + "/." + name + ".tmp-XXXXXX";
  std::vector<char> tmp(tmpl.begin(), tmpl.end());
  tmp.push_back('\0');
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) bad_input(path, "cannot write: " + errno_text());
  int slot = register_temp(tmp.data());
  auto fail = [&](const std::string& why) {
    ::close(fd);
    ::unlink(tmp.data());
    unregister_temp(slot);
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
  if (::fsync(fd) != 0 && errno != EINVAL) fail(errno_text());
  if (::close(fd) != 0) {
    std::string why = errno_text();
    ::unlink(tmp.data());
    unregister_temp(slot);
    bad_input(path, "cannot write: " + why);
  }
  if (::rename(tmp.data(), path.c_str()) != 0) {
    std::string why = errno_text();
    ::unlink(tmp.data());
    unregister_temp(slot);
    bad_input(path, "cannot write: " + why);
  }
  unregister_temp(slot);
}

// --- inputs ---------------------------------------------------------------

std::vector<uint8_t> read_input(const std::string& path) {
  int fd = STDIN_FILENO;
  if (path != "-") {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) bad_input(path, "cannot open: " + errno_text());
    struct stat st;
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

}  // namespace sarnovi_cli
