// The matcher's subcommands: index add|list|remove|stats, match and eval.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace sarnovi::cli {

struct IndexAddOptions {
  std::string index;
  std::vector<std::string> inputs;
  std::string name;  // one input only: the reference's name (default: the path as given)
  int hop_s = 0;     // 0: the index's (or the default for a new index)
  int fanout = 0;    // 0: likewise
  unsigned jobs = 0;
  int wait_s = 60;
  bool json = false;
};

struct IndexListOptions {
  std::string index;
  bool json = false;
};

struct IndexRemoveOptions {
  std::string index;
  std::vector<std::string> names;
  int wait_s = 60;
};

struct MatchOptionsCli {
  std::string index;
  std::vector<std::string> queries;
  int top = 1;
  int min_score = -1;
  bool speed_search = false;
  bool json = false;
  unsigned jobs = 0;
  bool humming = false;  // audio queries are hummed (.hum queries always are)
  bool records = false;  // humming: also the ranking of every record
};

struct EvalOptions {
  std::string index;
  std::string queries;
  std::string kind = "landmark";
  std::string json;     // "" none, "-" stdout instead of the table, else a file
  std::string plot;     // PNG (or .svg/.pdf) picture
  std::string answers;  // TSV of every answer
  int min_score = -1;
  bool speed_search = false;
  unsigned jobs = 0;
};

int cmd_index_add(const IndexAddOptions& o);
int cmd_index_list(const IndexListOptions& o);
int cmd_index_remove(const IndexRemoveOptions& o);
int cmd_index_stats(const IndexListOptions& o);
int cmd_match(const MatchOptionsCli& o);
int cmd_eval(const EvalOptions& o);

// Adds `index add|list|remove|stats`, `match` and `eval` to the tool; the
// chosen one stores its command in `run`. `common` adds the options every
// subcommand shares.
void add_matcher_subcommands(CLI::App& app, std::function<int()>& run,
                             const std::function<void(CLI::App*)>& common);

// Registers the eval backends this tool knows (landmark).
void register_eval_backends();

}  // namespace sarnovi::cli
