// sarnovi: makes, inspects and pictures the queries of libSarnoviClient.
//
// Exit status: 0 success, 1 usage error, 2 bad input (one error line on
// standard error names the file and the reason).
#include <CLI/CLI.hpp>
#include <cstring>
#include <functional>
#include <iostream>

#include "tools/sarnovi/audio_io.h"
#include "tools/sarnovi/cli_common.h"
#include "tools/sarnovi/commands.h"
#include "tools/sarnovi/match_commands.h"
#include "tools/sarnovi/melody_commands.h"

using namespace sarnovi::cli;

namespace {

// print and plot both pass this text to --config, so a change to the accepted names has to be made
// here once.
const char* kSettingsHelp =
    "Extraction settings: names such as freqRange=40,timeRange=15 (also freq-range or "
    "freq_range; bandQuota0..bandQuota3, sleepMicros, spareFlag; unnamed slots keep their "
    "defaults), or the seven values in slot order (40,15,6,6,6,6,0), or a file holding either";

// Words that users type for a key; the key never goes on the command line.
bool is_key_option(const std::string& a) {
  for (const char* k : {"--key", "-k", "--password", "--passphrase", "--secret"}) {
    const size_t n = std::strlen(k);
    // The word counts alone or with "=" straight after it: --key=abc matches because a[5] is '=',
    // while --key-file has '-' at that place and passes, which keeps the real option usable.
    if (a == k || (a.compare(0, n, k) == 0 && a.size() > n && a[n] == '=')) return true;
  }
  return false;
}

// The options are bound to fields of the caller's InputOptions by reference. That object must
// therefore outlive both the parse and the run of the command; main keeps them as its own locals.
struct AudioOptionsBinder {
  // --raw and its description, shared by every subcommand that reads audio.
  static void add_raw(CLI::App* sub, InputOptions& in) {
    sub->add_flag("--raw", in.raw,
                  "Inputs are headerless signed 16-bit PCM (as fpcalc -format s16le, sox -t raw)");
    sub->add_option("--rate", in.raw_format.rate, "Sample rate of --raw input, Hz")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    sub->add_option("--channels", in.raw_format.channels, "Channels of --raw input, interleaved")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    sub->add_option("--endian", in.endian, "Byte order of --raw input: little or big")
        ->check(CLI::IsMember({"little", "big"}))
        ->capture_default_str();
  }
  // The part of each input to read.
  static void add_window(CLI::App* sub, InputOptions& in, bool length, const char* length_help) {
    // Zero is a valid start, whereas --length below must be greater than zero.
    sub->add_option("--start", in.start_s,
                    "Seconds skipped at the start (with --from-end: left out at the end)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    // hum and plot pass false and an empty help text: they offer no --length, so length_s keeps
    // the default of InputOptions.
    if (length)
      sub->add_option("--length", in.length_s, length_help)
          ->check(CLI::PositiveNumber)
          ->capture_default_str();
    sub->add_flag("--from-end", in.from_end, "Take the part from the end of the input");
  }
};

// The transformer replaces the typed word by its number before the int field is set, so "both"
// arrives as 0. It also accepts the numbers themselves.
const std::map<std::string, int> kSessionTypes = {{"humming", 2}, {"both", 0}};

}  // namespace

// Works in two stages. Parsing only fills the option structs and stores one command in run;
// verbosity, the stdout diversion and signal cleanup are then set up, and only after that does the
// command start. Work done directly in a parser callback would run before that setup.
int main(int argc, char** argv) {
  CLI::App app{
      "sarnovi: makes, inspects and pictures the landmark and humming queries of "
      "libSarnoviClient.\nExit status: 0 success, 1 usage error, 2 bad input."};
  app.name("sarnovi");
  // Exactly one subcommand is needed; with none the parse fails as a usage error.
  app.require_subcommand(1, 1);
  app.set_help_all_flag("--help-all", "Help of every subcommand");
  app.set_version_flag("--version", std::string("sarnovi ") + SARNOVI_VERSION);
  // Has to be set before the subcommands are added, because each copies this setting from its
  // parent when it is created.
  app.fallthrough();  // the global options may follow the subcommand

  bool log = false, quiet = false, verbose = false;
  app.add_flag("--log", log, "Library diagnostics on standard error (D/sarnoviclientsession: ...)");
  app.add_flag("-q,--quiet", quiet, "Errors only: no warnings, reports or progress bar");
  app.add_flag("-v,--verbose", verbose, "Also say what was read and how (decoder, window)");
  // Filled by the callback of the subcommand that was typed and called once at the end of main. An
  // empty one converts to false.
  std::function<int()> run;
  // Subcommands inherit --help-all from the app; calling the setter without a name removes it
  // again, so their help doesn't list it.
  auto common = [&](CLI::App* sub) { sub->set_help_all_flag(); };

  PrintOptions po;
  auto* print = app.add_subcommand("print", "Landmark query (print bytes) of audio files");
  print
      ->add_option("AUDIO", po.in.inputs,
                   "Audio files or folders (WAV, FLAC, OGG, Opus, MP3, M4A/AAC, ...; - for stdin)")
      ->required();
  print->add_option("-o,--output", po.output,
                    "Output file (default stdout); with several inputs or a folder, the output "
                    "folder (default: next to each input, as STEM.print)");
  print->add_option("--config", po.config, kSettingsHelp);
  AudioOptionsBinder::add_window(print, po.in, true,
                                 "Seconds of audio read; the extractor analyses at most the "
                                 "first 15 s of them");
  print
      ->add_option("--seconds", po.seconds,
                   "The last N seconds, as the session's encode(N) takes them: the same as "
                   "--from-end --length N (kept from earlier versions)")
      ->check(CLI::NonNegativeNumber);
  AudioOptionsBinder::add_raw(print, po.in);
  print->add_option("-j,--jobs", po.jobs, "Files in parallel (0: one per CPU)")
      ->capture_default_str();
  common(print);
  // The outer lambda runs inside app.parse, the inner one after it. The inner one refers to po,
  // which stays alive until main returns.
  print->callback([&] { run = [&] { return cmd_print(po); }; });

  HumOptions ho;
  auto* hum = app.add_subcommand("hum", "Humming query (records) of audio files, via a session");
  hum->add_option("AUDIO", ho.in.inputs, "Audio files or folders (- for stdin)")->required();
  hum->add_option("-o,--output", ho.output,
                  "Output file (default stdout); in a batch the output folder (default: next "
                  "to each input, as STEM.hum)");
  // default_str changes only what the help shows. The field is a number, so capture_default_str
  // would print that instead of the word; the real default comes from HumOptions.
  hum->add_option("--type", ho.type,
                  "Session type: humming (humming only) or both (landmark and humming)")
      ->transform(CLI::CheckedTransformer(kSessionTypes, CLI::ignore_case))
      ->default_str("humming");
  hum->add_option("--block", ho.block, "Bytes per resume call, as an app records (even)")
      ->check(CLI::Range(2, 240000))
      ->capture_default_str();
  AudioOptionsBinder::add_window(hum, ho.in, false, "");
  AudioOptionsBinder::add_raw(hum, ho.in);
  hum->add_flag("--json", ho.json, "Phrase report as one JSON line per input (on stderr)");
  hum->add_option("-j,--jobs", ho.jobs, "Files in parallel (0: one per CPU)")
      ->capture_default_str();
  common(hum);
  hum->callback([&] {
    // Range can't express evenness: 3 lies within 2..240000 and is stopped here. The callback runs
    // during app.parse, so the exception lands in the ParseError handler below and ends as a usage
    // error.
    if (ho.block % 2 != 0) throw CLI::ValidationError("--block", "must be even (16-bit samples)");
    run = [&] { return cmd_hum(ho); };
  });

  ShowOptions so;
  auto* show = app.add_subcommand("show", "Decodes a print or a humming-record file");
  show->add_option("FILE", so.input, "Print or record file (- for stdin)")->required();
  show->add_flag("--json", so.json, "JSON lines, one record per line");
  show->add_option("--kind", so.kind, "File kind (auto: by extension, then by content)")
      ->check(CLI::IsMember({"auto", "print", "hum"}))
      ->capture_default_str();
  common(show);
  show->callback([&] { run = [&] { return cmd_show(so); }; });

  SplitOptions sp;
  auto* split =
      app.add_subcommand("split", "Keeps the records of a print that start within a limit");
  split->add_option("FILE", sp.input, "Print file (- for stdin)")->required();
  split->add_option("--limit", sp.limit_ms, "Limit in milliseconds (a record starts at frame * 20)")
      ->required();
  split->add_option("-o,--output", sp.output, "Output file (- for stdout)")->capture_default_str();
  common(split);
  split->callback([&] { run = [&] { return cmd_split(sp); }; });

  ResampleOptions ro;
  auto* rs = app.add_subcommand("resample", "Conditions audio to 8000 Hz mono 16-bit");
  // The target is the same list of inputs that print and hum fill with many files; expected(1)
  // limits it to one here.
  rs->add_option("AUDIO", ro.in.inputs, "Audio file (- for stdin)")->required()->expected(1);
  rs->add_option("-o,--output", ro.output,
                 "Output .wav, .flac or .raw (headerless 16-bit little-endian); - for WAV on "
                 "stdout")
      ->required();
  AudioOptionsBinder::add_window(rs, ro.in, true, "Seconds of audio read (default: all)");
  AudioOptionsBinder::add_raw(rs, ro.in);
  common(rs);
  rs->callback([&] { run = [&] { return cmd_resample(ro); }; });

  SignOptions sg;
  auto* sign = app.add_subcommand("sign", "Request signature of a text (32 hex digits)");
  sign->add_option("TEXT", sg.text, "Text to sign (- reads it from stdin)")->required();
  common(sign);
  sign->callback([&] { run = [&] { return cmd_sign(sg); }; });

  // Two separate structs, so that each of the two commands keeps its own defaults and values.
  CryptOptions eo, dopt;
  const std::string key_help = std::string(
                                   "Key file (its first line is the key); without it "
                                   "the key is taken from $") +
                               kKeyEnv;
  auto* enc = app.add_subcommand("encrypt", "Encrypts data to upper-case hex text (ICE)");
  enc->add_option("INPUT", eo.input, "Data (- for stdin)")->capture_default_str();
  enc->add_option("-o,--output", eo.output, "Output file (- for stdout)")->capture_default_str();
  enc->add_option("--key-file", eo.key_file, key_help);
  common(enc);
  enc->callback([&] { run = [&] { return cmd_encrypt(eo); }; });

  auto* dec = app.add_subcommand("decrypt", "Decrypts hex text made by encrypt");
  dec->add_option("INPUT", dopt.input, "Hex text (- for stdin)")->capture_default_str();
  dec->add_option("-o,--output", dopt.output,
                  "Output file (- for stdout; binary data is not written to a terminal)")
      ->capture_default_str();
  dec->add_option("--key-file", dopt.key_file, key_help);
  common(dec);
  dec->callback([&] { run = [&] { return cmd_decrypt(dopt); }; });

  PlotOptions pl;
  auto* plot = app.add_subcommand(
      "plot", "Picture of what the queries see: spectrogram with the print, pitch with phrases");
  plot->add_option("AUDIO", pl.in.inputs, "Audio file (- for stdin)")->required()->expected(1);
  plot->add_option("-o,--output", pl.output, "Picture file (.png, .svg, .pdf)")->required();
  plot->add_option("--config", pl.config, kSettingsHelp);
  // Same words and numbers as hum --type, taken from the same map.
  plot->add_option("--type", pl.type, "Session type for the humming side: humming or both")
      ->transform(CLI::CheckedTransformer(kSessionTypes, CLI::ignore_case))
      ->default_str("humming");
  AudioOptionsBinder::add_window(plot, pl.in, false, "");
  AudioOptionsBinder::add_raw(plot, pl.in);
  plot->add_option("--data", pl.data, "Also write the JSON handed to the plot script");
  common(plot);
  plot->callback([&] { run = [&] { return cmd_plot(pl); }; });

  // Reference matcher: index, match, eval (tools/sarnovi/match_commands.cpp).
  add_matcher_subcommands(app, run, common);
  // Melodies for humming queries in the same index (tools/sarnovi/melody_commands.cpp).
  add_melody_subcommands(app, run, common);

  // Runs before the parser sees the arguments, because the parser's message for an unknown option
  // quotes it and would print the key. The message here leaves the argument out.
  for (int i = 1; i < argc; ++i) {
    if (is_key_option(argv[i])) {
      std::cerr << "sarnovi: error: keys are read from --key-file or $" << kKeyEnv
                << ", never from the command line (other users can read it in the process list)"
                << std::endl;
      return kExitUsage;
    }
  }
  // Looks only at a first argument that isn't an option; with options in front, the parser reports
  // a wrong word itself. An empty first argument also comes here, as its first character is the
  // terminator and not '-'.
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    // With an empty filter get_subcommands returns every registered subcommand; without an
    // argument, as in where() below, it returns those that were parsed.
    for (const auto* sub : app.get_subcommands({})) known = known || sub->get_name() == argv[1];
    if (!known) {
      std::cerr << "sarnovi: error: unknown subcommand '" << argv[1] << "' (see 'sarnovi --help')"
                << std::endl;
      return kExitUsage;
    }
  }
  // Names the help page that fits an error: "sarnovi hum" once hum has been recognised, plain
  // "sarnovi" before that. Only direct children of the app are listed, so an error in "index add"
  // points to "sarnovi index".
  auto where = [&] {
    std::string w = "sarnovi";
    for (auto* sub : app.get_subcommands()) w += " " + sub->get_name();
    return w;
  };
  // The help and version requests are subclasses of ParseError, so their handlers must come first;
  // otherwise asking for help would be reported as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // When a subcommand lacks the option, the parser's text says it was "not expected", which
    // selects the first replacement below. Any other complaint about --key-file gets the second.
    std::string msg = e.what();
    // A value for --key-file that does not exist is not echoed: people type
    // the key there by mistake.
    if (msg.find("--key-file") != std::string::npos)
      msg = msg.find("not expected") != std::string::npos
                ? "--key-file belongs to encrypt and decrypt"
                : "--key-file needs the path of a file";
    std::cerr << "sarnovi: error: " << msg << " (see '" << where() << " --help')" << std::endl;
    return kExitUsage;
  }
  if (quiet && verbose) {
    std::cerr << "sarnovi: error: -q and -v exclude each other" << std::endl;
    return kExitUsage;
  }
  set_verbosity(quiet ? Verbosity::kQuiet : verbose ? Verbosity::kVerbose : Verbosity::kNormal);
  set_decoder_messages(verbose);

  // Comes before run(), so that the diversion is already in place when a command first calls the
  // library.
  divert_library_stdout();
  install_signal_cleanup();
  if (log) enable_library_log();
  try {
    // The command's return value becomes the exit status. Besides ToolError, only running out of
    // memory is caught here, so commands must turn other failures into a ToolError themselves.
    return run ? run() : kExitUsage;
  } catch (const ToolError& e) {
    // Usage errors found by a command get the same pointer to the help as those of the parser; the
    // others concern the data, where the help wouldn't be of use.
    if (e.status() == kExitUsage)
      err_line(std::string("sarnovi: error: ") + e.what() + " (see '" + where() + " --help')");
    else
      report_error(e);
    return e.status();
  } catch (const std::bad_alloc&) {
    err_line("sarnovi: error: out of memory");
    return kExitBadInput;
  }
}
