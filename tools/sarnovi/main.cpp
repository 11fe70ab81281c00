// sarnovi: makes, inspects and pictures the queries of libSarnoviClient.
//
// Exit status: 0 success, 1 usage error, 2 bad input (one error line on
// standard error names the file and the reason).
#include <CLI/CLI.hpp>
#include <functional>
#include <iostream>

#include "tools/sarnovi/cli_common.h"
#include "tools/sarnovi/commands.h"
#include "tools/sarnovi/match_commands.h"

using namespace sarnovi_cli;

namespace {

const char* kSettingsHelp =
    "Seven extraction settings: a list such as 40,15,6,6,6,6,0 or a file holding one "
    "(freq_range, time_range, quotas of bands 0-3, sleep_us)";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "sarnovi: makes, inspects and pictures the landmark and humming queries of "
      "libSarnoviClient.\nExit status: 0 success, 1 usage error, 2 bad input."};
  app.name("sarnovi");
  app.require_subcommand(1, 1);
  app.set_help_all_flag("--help-all", "Help of every subcommand");

  bool log = false;
  std::function<int()> run;
  auto common = [&](CLI::App* sub) {
    sub->set_help_all_flag();
    sub->add_flag("--log", log, "Library diagnostics on standard error");
  };

  PrintOptions po;
  auto* print = app.add_subcommand("print", "Landmark query (print bytes) of audio files");
  print->add_option("AUDIO", po.inputs, "Audio files or folders (WAV, FLAC, OGG, ...; - for stdin)")
      ->required();
  print->add_option("-o,--output", po.output,
                    "Output file (default stdout); with several inputs or a folder, the output "
                    "folder (default: next to each input, as STEM.print)");
  print->add_option("--config", po.config, kSettingsHelp);
  print->add_option("--seconds", po.seconds, "Print only the last N seconds (0: whole take)")
      ->check(CLI::NonNegativeNumber);
  print->add_option("-j,--jobs", po.jobs, "Files in parallel (default: one per CPU)");
  common(print);
  print->callback([&] { run = [&] { return cmd_print(po); }; });

  HumOptions ho;
  auto* hum = app.add_subcommand("hum", "Humming query (records) of audio files, via a session");
  hum->add_option("AUDIO", ho.inputs, "Audio files or folders (- for stdin)")->required();
  hum->add_option("-o,--output", ho.output,
                  "Output file (default stdout); in a batch the output folder (default: next "
                  "to each input, as STEM.hum)");
  hum->add_option("--type", ho.type, "Session type: 2 humming only, 0 landmark and humming")
      ->check(CLI::IsMember({0, 2}));
  hum->add_option("--block", ho.block, "Bytes per resume call, as an app records (even)")
      ->check(CLI::Range(2, 240000));
  hum->add_option("-j,--jobs", ho.jobs, "Files in parallel (default: one per CPU)");
  hum->add_flag("-q,--quiet", ho.quiet, "No phrase report on standard error");
  common(hum);
  hum->callback([&] {
    if (ho.block % 2 != 0) throw CLI::ValidationError("--block", "must be even (16-bit samples)");
    run = [&] { return cmd_hum(ho); };
  });

  ShowOptions so;
  auto* show = app.add_subcommand("show", "Decodes a print or a humming-record file");
  show->add_option("FILE", so.input, "Print or record file (- for stdin)")->required();
  show->add_flag("--json", so.json, "JSON lines, one record per line");
  show->add_option("--kind", so.kind, "File kind (default: by extension, then by content)")
      ->check(CLI::IsMember({"auto", "print", "hum"}));
  common(show);
  show->callback([&] { run = [&] { return cmd_show(so); }; });

  SplitOptions sp;
  auto* split =
      app.add_subcommand("split", "Keeps the records of a print that start within a limit");
  split->add_option("FILE", sp.input, "Print file (- for stdin)")->required();
  split->add_option("--limit", sp.limit_ms, "Limit in milliseconds (a record starts at frame * 20)")
      ->required();
  split->add_option("-o,--output", sp.output, "Output file (default stdout)");
  common(split);
  split->callback([&] { run = [&] { return cmd_split(sp); }; });

  ResampleOptions ro;
  auto* rs = app.add_subcommand("resample", "Conditions audio to 8000 Hz mono 16-bit");
  rs->add_option("AUDIO", ro.input, "Audio file (- for stdin)")->required();
  rs->add_option("-o,--output", ro.output, "Output .wav or .flac (- for WAV on stdout)")
      ->required();
  common(rs);
  rs->callback([&] { run = [&] { return cmd_resample(ro); }; });

  SignOptions sg;
  auto* sign = app.add_subcommand("sign", "Request signature of a text (32 hex digits)");
  sign->add_option("TEXT", sg.text, "Text to sign (- reads it from stdin)")->required();
  common(sign);
  sign->callback([&] { run = [&] { return cmd_sign(sg); }; });

  CryptOptions eo, dopt;
  const std::string key_help = std::string(
                                   "Key file (its first line is the key); without it "
                                   "the key is taken from $") +
                               kKeyEnv;
  auto* enc = app.add_subcommand("encrypt", "Encrypts data to upper-case hex text (ICE)");
  enc->add_option("INPUT", eo.input, "Data (default: stdin)");
  enc->add_option("-o,--output", eo.output, "Output file (default stdout)");
  enc->add_option("--key-file", eo.key_file, key_help);
  common(enc);
  enc->callback([&] { run = [&] { return cmd_encrypt(eo); }; });

  auto* dec = app.add_subcommand("decrypt", "Decrypts hex text made by encrypt");
  dec->add_option("INPUT", dopt.input, "Hex text (default: stdin)");
  dec->add_option("-o,--output", dopt.output, "Output file (default stdout)");
  dec->add_option("--key-file", dopt.key_file, key_help);
  common(dec);
  dec->callback([&] { run = [&] { return cmd_decrypt(dopt); }; });

  PlotOptions pl;
  auto* plot = app.add_subcommand(
      "plot", "Picture of what the queries see: spectrogram with the print, pitch with phrases");
  plot->add_option("AUDIO", pl.input, "Audio file (- for stdin)")->required();
  plot->add_option("-o,--output", pl.output, "Picture file (.png, .svg, .pdf)")->required();
  plot->add_option("--config", pl.config, kSettingsHelp);
  plot->add_option("--type", pl.type, "Session type for the humming side: 2 or 0")
      ->check(CLI::IsMember({0, 2}));
  plot->add_option("--data", pl.data, "Also write the JSON handed to the plot script");
  common(plot);
  plot->callback([&] { run = [&] { return cmd_plot(pl); }; });

  // Reference matcher: an index of whole tracks, matching and a recognition report.
  const char* kIndexHelp = "Index: an SQLite file, or a postgresql:// URI";
  auto* index = app.add_subcommand("index", "Reference index: add, list, remove, stats");
  index->require_subcommand(1, 1);
  index->set_help_all_flag();
  IndexAddOptions ia;
  auto* iadd =
      index->add_subcommand("add", "Adds reference recordings (files or folders, recursively)");
  iadd->add_option("INDEX", ia.index, kIndexHelp)->required();
  iadd->add_option("AUDIO", ia.inputs, "Audio files or folders")->required();
  iadd->add_option("--name", ia.name,
                   "Name of the reference (one file; default: the path as given)");
  iadd->add_option("--hop", ia.hop_s, "New index: a 15-s window every N seconds (default 10)")
      ->check(CLI::Range(1, 15));
  iadd->add_option("--fanout", ia.fanout, "New index: targets paired with each anchor (default 6)")
      ->check(CLI::Range(1, 64));
  iadd->add_option("-j,--jobs", ia.jobs, "Files decoded in parallel (default: one per CPU)");
  iadd->add_option("--wait", ia.wait_s, "Seconds to wait for another writer (default 60)")
      ->check(CLI::NonNegativeNumber);
  iadd->add_flag("--json", ia.json, "One JSON array of the files added");
  common(iadd);
  iadd->callback([&] { run = [&] { return cmd_index_add(ia); }; });
  IndexListOptions il;
  auto* ilist = index->add_subcommand("list", "Lists the references");
  ilist->add_option("INDEX", il.index, kIndexHelp)->required();
  ilist->add_flag("--json", il.json, "JSON array");
  common(ilist);
  ilist->callback([&] { run = [&] { return cmd_index_list(il); }; });
  IndexRemoveOptions ir;
  auto* irm = index->add_subcommand("remove", "Removes references by name (all or none)");
  irm->add_option("INDEX", ir.index, kIndexHelp)->required();
  irm->add_option("NAME", ir.names, "Reference names as listed")->required();
  irm->add_option("--wait", ir.wait_s, "Seconds to wait for another writer (default 60)")
      ->check(CLI::NonNegativeNumber);
  common(irm);
  irm->callback([&] { run = [&] { return cmd_index_remove(ir); }; });
  IndexListOptions is;
  auto* istats = index->add_subcommand("stats", "References, hours, hashes and bytes");
  istats->add_option("INDEX", is.index, kIndexHelp)->required();
  istats->add_flag("--json", is.json, "JSON object");
  common(istats);
  istats->callback([&] { run = [&] { return cmd_index_stats(is); }; });

  MatchOptionsCli mo;
  auto* match = app.add_subcommand("match", "Names the reference of each query (audio or .print)");
  match->add_option("INDEX", mo.index, kIndexHelp)->required();
  match->add_option("QUERY", mo.queries, "Query audio files or .print files")->required();
  match->add_option("--top", mo.top, "Candidates to show (default 1)")->check(CLI::Range(1, 100));
  match
      ->add_option("--min-score", mo.min_score,
                   "Score a match needs (default: the calibrated threshold)")
      ->check(CLI::NonNegativeNumber);
  match->add_flag("--speed-search", mo.speed_search,
                  "Also try playback speeds within +-3 % (31 times the cost)");
  match->add_flag("--json", mo.json, "One JSON object per query");
  common(match);
  match->callback([&] { run = [&] { return cmd_match(mo); }; });

  EvalOptions ev;
  auto* eval = app.add_subcommand("eval", "Recognition report of a query list against an index");
  eval->add_option("INDEX", ev.index, kIndexHelp)->required();
  eval->add_option("--queries", ev.queries,
                   "Tab-separated list: QUERY, EXPECTED (or none), [LENGTH, [CONDITION]]")
      ->required();
  eval->add_option("--kind", ev.kind, "Which matcher answers (default landmark)");
  eval->add_option("--json", ev.json, "Write the report as JSON to a file (- : stdout, no table)");
  eval->add_option("--plot", ev.plot, "Picture of the rates (.png, .svg, .pdf)");
  eval->add_option("--answers", ev.answers, "Write every answer as a tab-separated file");
  eval->add_option("--min-score", ev.min_score, "Score a match needs (default: the matcher's own)")
      ->check(CLI::NonNegativeNumber);
  eval->add_flag("--speed-search", ev.speed_search, "Landmark: also try speeds within +-3 %");
  eval->add_option("-j,--jobs", ev.jobs, "Queries in parallel (default: one per CPU)");
  common(eval);
  eval->callback([&] { run = [&] { return cmd_eval(ev); }; });

  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    for (const auto* sub : app.get_subcommands({})) known = known || sub->get_name() == argv[1];
    if (!known) {
      std::cerr << "sarnovi: error: unknown subcommand '" << argv[1] << "' (see 'sarnovi --help')"
                << std::endl;
      return kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string where = "sarnovi";
    for (auto* sub : app.get_subcommands()) where += " " + sub->get_name();
    std::cerr << "sarnovi: error: " << e.what() << " (see '" << where << " --help')" << std::endl;
    return kExitUsage;
  }

  divert_library_stdout();
  install_signal_cleanup();
  if (log) enable_library_log();
  try {
    return run ? run() : kExitUsage;
  } catch (const ToolError& e) {
    if (e.status() == kExitUsage) {
      std::string where = "sarnovi";
      for (auto* sub : app.get_subcommands()) where += " " + sub->get_name();
      err_line(std::string("sarnovi: error: ") + e.what() + " (see '" + where + " --help')");
    } else {
      report_error(e);
    }
    return e.status();
  } catch (const std::bad_alloc&) {
    err_line("sarnovi: error: out of memory");
    return kExitBadInput;
  }
}
