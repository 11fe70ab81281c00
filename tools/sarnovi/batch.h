// Batch work: many inputs, one output each, run on a pool of threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace sarnovi::cli {

// Expands the inputs: a folder stands for the audio files directly inside it
// (by extension, sorted by name); files are taken as given. Throws bad input
// for a folder that cannot be read.
std::vector<std::string> expand_inputs(const std::vector<std::string>& inputs, bool* any_folder);

// Output path of one input in batch mode: DIR/STEM.SUFFIX when out_dir is
// set, otherwise next to the input.
std::string batch_output(const std::string& input, const std::string& out_dir,
                         const std::string& suffix);
// Inputs that would be written to one output name: one message per pair
// ("'a.wav' and 'a.mp3' would both be written to 'a.print'; neither is
// written"), and the outputs of every such input set to "".
std::vector<std::string> output_clashes(const std::vector<std::string>& inputs,
                                        std::vector<std::string>& outputs);

// Runs work(i) for i in [0, n) on `jobs` threads (0: one per CPU). A
// ToolError of one item is reported as its error line and the others go on.
// Shows a progress bar on a terminal. Returns the number of failed items.
size_t run_batch(size_t n, unsigned jobs, const std::string& label,
                 const std::function<void(size_t)>& work);

}  // namespace sarnovi::cli
