// The humming side of the reference index: melody add|list|remove, matching
// humming records (or audio made into records by a session) against the
// melodies, and the "humming" backend of `sarnovi eval`.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace sarnovi::cli {

struct MelodyAddOptions {
  std::string index;
  std::vector<std::string> inputs;  // MIDI files or folders
  std::string name;                 // one input only (default: the path as given)
  int track = 0;                    // 1-based; 0 chooses
  int channel = 0;                  // 1-based; 0 chooses
  int wait_s = 60;
  bool json = false;
};

struct MelodyListOptions {
  std::string index;
  bool json = false;
};

struct MelodyRemoveOptions {
  std::string index;
  std::vector<std::string> names;
  int wait_s = 60;
};

struct HumMatchOptions {
  std::string index;
  std::vector<std::string> queries;  // .hum files, or audio
  int top = 5;
  bool records = false;  // also the ranking of every record
  bool json = false;
};

int cmd_melody_add(const MelodyAddOptions& o);
int cmd_melody_list(const MelodyListOptions& o);
int cmd_melody_remove(const MelodyRemoveOptions& o);
int cmd_hum_match(const HumMatchOptions& o);

// True when a query file is humming records (by its extension).
bool is_hum_file(const std::string& path);

// Registers the "humming" backend of `sarnovi eval`.
void register_melody_eval_backend();

// Adds `melody add|list|remove` to the tool and registers the eval backend;
// `run` receives the command to run, `common` adds the options every
// subcommand has. (Humming queries go through `match`, which hands .hum files
// and --humming audio to cmd_hum_match.)
void add_melody_subcommands(CLI::App& app, std::function<int()>& run,
                            const std::function<void(CLI::App*)>& common);

}  // namespace sarnovi::cli
