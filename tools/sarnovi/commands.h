// The subcommands of the sarnovi tool. Each returns the exit status, or
// throws ToolError for a failure that ends the command.
#pragma once

#include <string>
#include <vector>

namespace sarnovi::cli {

struct PrintOptions {
  std::vector<std::string> inputs;
  std::string output;  // "" : standard output (one input) or next to each input (batch)
  std::string config;  // "" : the default settings
  int seconds = 0;
  unsigned jobs = 0;
};

struct HumOptions {
  std::vector<std::string> inputs;
  std::string output;
  int type = 2;
  int block = 4096;
  unsigned jobs = 0;
  bool quiet = false;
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
  std::string input;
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
  std::string input;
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

}  // namespace sarnovi::cli
