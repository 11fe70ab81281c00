// The subcommands of the sarnovi tool. Each returns the exit status, or
// throws ToolError for a failure that ends the command.
#pragma once

#include <string>
#include <vector>

#include "tools/sarnovi/audio_io.h"

namespace sarnovi::cli {

// Audio inputs and how to read them.
struct InputOptions {
  std::vector<std::string> inputs;
  bool raw = false;
  RawFormat raw_format;
  std::string endian = "little";
  double start_s = 0.0;
  double length_s = -1.0;  // set per subcommand
  bool from_end = false;
  DecodeOptions decode() const;
};

// The extractor analyses at most this much of what it is given.
constexpr double kPrintSeconds = 15.0;

struct PrintOptions {
  PrintOptions() { in.length_s = kPrintSeconds; }
  InputOptions in;
  std::string output;  // "" : standard output (one input) or next to each input (batch)
  std::string config;  // "" : the default settings
  double seconds = 0;  // > 0: --from-end --length seconds
  unsigned jobs = 0;
};

struct HumOptions {
  HumOptions() { in.length_s = kPrintSeconds; }  // a session holds 15 s
  InputOptions in;
  std::string output;
  int type = 2;
  int block = 4096;
  unsigned jobs = 0;
  bool json = false;
};

struct ShowOptions {
  std::string input;
  std::string kind = "auto";
  bool json = false;
};

struct SplitOptions {
  std::string input;
  int limit_ms = 0;
  std::string output = "-";
};

struct ResampleOptions {
  InputOptions in;
  std::string output;
};

struct SignOptions {
  std::string text;
};

struct CryptOptions {
  std::string input = "-";
  std::string output = "-";
  std::string key_file;
};

struct PlotOptions {
  PlotOptions() { in.length_s = kPrintSeconds; }
  InputOptions in;
  std::string output;
  std::string config;
  int type = 2;
  std::string data;  // also keep the JSON handed to the plot script
};

// Name of the environment variable that may hold the cipher key.
constexpr const char* kKeyEnv = "SARNOVI_KEY";

int cmd_print(const PrintOptions& o);
int cmd_hum(const HumOptions& o);
int cmd_show(const ShowOptions& o);
int cmd_split(const SplitOptions& o);
int cmd_resample(const ResampleOptions& o);
int cmd_sign(const SignOptions& o);
int cmd_encrypt(const CryptOptions& o);
int cmd_decrypt(const CryptOptions& o);
int cmd_plot(const PlotOptions& o);

// Python scripts of the tool (plots). find_script: NAME next to the
// executable, then in ../share/sarnovi/, else `source_path`. python_path: the
// interpreter, $SARNOVI_PYTHON, else the system's python3 (where Debian's
// python3-matplotlib lives), else python3 from PATH. run_python_script runs
// PYTHON SCRIPT JSON PICTURE without a shell, its output on standard error;
// it returns the exit status, or minus the errno when the interpreter cannot
// be started.
std::string find_script(const std::string& name, const std::string& source_path);
std::string python_path();
int run_python_script(const std::string& script, const std::string& json_path,
                      const std::string& picture);

}  // namespace sarnovi::cli
