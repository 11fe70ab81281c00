/*
 * Turns the paths of a command line into a list of files, gives an output path to each of them,
 * and works through the list on several threads. The steps depend on that order: inputs are
 * expanded, outputs named, colliding outputs blanked, and run_batch then gets the count of what
 * remains. It knows only indices, so its callback must map an index to a file and be fit to run on
 * several threads at once.
 */
#include "tools/sarnovi/batch.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include "tools/sarnovi/audio_io.h"
#include "tools/sarnovi/cli_common.h"

namespace sarnovi::cli {

std::vector<std::string> expand_inputs(const std::vector<std::string>& inputs, bool* any_folder) {
  std::vector<std::string> out;
  if (any_folder) *any_folder = false;
  for (const std::string& in : inputs) {
    if (in == "-" || !is_directory(in)) {
      out.push_back(in);
      continue;
    }
    if (any_folder) *any_folder = true;
    DIR* d = ::opendir(in.c_str());
    if (!d) bad_input(in, std::string("cannot read folder: ") + std::strerror(errno));
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name.empty() || name[0] == '.') continue;
      std::string path = (in.back() == '/' ? in : in + "/") + name;
      if (!is_directory(path) && is_audio_extension(extension(name))) names.push_back(path);
    }
    ::closedir(d);
    // readdir promises no order. Sorting within one folder makes the list repeatable, while the
    // order in which the inputs were given is kept.
    std::sort(names.begin(), names.end());
    out.insert(out.end(), names.begin(), names.end());
  }
  return out;
}

std::string batch_output(const std::string& input, const std::string& out_dir,
                         const std::string& suffix) {
  std::string name = stem(input) + "." + suffix;
  if (!out_dir.empty()) return (out_dir.back() == '/' ? out_dir : out_dir + "/") + name;
  size_t slash = input.find_last_of('/');
  return slash == std::string::npos ? name : input.substr(0, slash + 1) + name;
}

std::vector<std::string> output_clashes(const std::vector<std::string>& inputs,
                                        std::vector<std::string>& outputs) {
  std::map<std::string, std::vector<size_t>> by_output;
  for (size_t i = 0; i < outputs.size(); ++i) by_output[outputs[i]].push_back(i);
  std::vector<std::string> messages;
  for (const auto& [out, ins] : by_output) {
    if (ins.size() < 2) continue;
    // Each later input is paired with the first, so a.wav, a.mp3 and a.flac give two messages, yet
    // all three outputs are cleared.
    for (size_t k = 1; k < ins.size(); ++k)
      messages.push_back("'" + inputs[ins[0]] + "' and '" + inputs[ins[k]] +
                         "' would both be written to '" + out + "'; neither is written");
    for (size_t i : ins) outputs[i].clear();
  }
  return messages;
}

size_t run_batch(size_t n, unsigned jobs, const std::string& label,
                 const std::function<void(size_t)>& work) {
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  // Never more threads than items: 3 items with 8 jobs use 3. With no items one worker remains,
  // draws index 0 and stops.
  jobs = static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(n, 1)));
  std::atomic<size_t> next{0};
  std::atomic<size_t> failed{0};
  Progress bar(n, label);
  auto worker = [&] {
    // fetch_add gives an index to one worker only. Exceptions are caught inside the loop because
    // one that left a thread would end the process.
    for (size_t i; (i = next.fetch_add(1)) < n;) {
      try {
        work(i);
      } catch (const ToolError& e) {
        report_error(e);
        failed.fetch_add(1);
      } catch (const std::exception& e) {
        report_error(ToolError(kExitBadInput, e.what()));
        failed.fetch_add(1);
      }
      bar.step();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < jobs; ++t) pool.emplace_back(worker);
  worker();
  for (auto& t : pool) t.join();
  return failed.load();
}

}  // namespace sarnovi::cli
