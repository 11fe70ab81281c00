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

  // Reference matcher: index, match, eval (tools/sarnovi/match_commands.cpp).
  add_matcher_subcommands(app, run, common);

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
