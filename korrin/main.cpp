// korrin: the stand-in host's console program. Three ways in: an interactive
// prompt when standard input is a terminal, console lines from a script, from
// standard input or from -c, and `korrin play`, a whole match on its own.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <istream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "korrin/play.h"
#include "korrin/terminal.h"
#include "korrin/version.h"
#include "plugin/version.h"

namespace {

// What --version prints: the program's own version, and that of the plugin
// built with it.
constexpr std::string_view kVersionText =
    "korrin " KORRIN_VERSION_TEXT "\nPickLadder " PICKLADDER_VERSION_TEXT;

// Runs every line of `input` until a `quit`; a failed line is reported as
// "WHERE:LINE: what was wrong". Returns the exit status.
int runLines(korrin::Console& console, std::istream& input,
             std::string_view where) {
  bool failed = false;
  std::string line;
  for (int number = 1; !console.finished() && std::getline(input, line);
       ++number) {
    const std::string prefix =
        std::string(where) + ':' + std::to_string(number) + ": ";
    failed |= !console.execute(line, prefix);
  }
  return failed ? 1 : 0;
}

// --color: "always", "never", or "auto": only on a terminal, and not where
// NO_COLOR is set to anything but the empty string. `terminal` asks the
// stream (and, on Windows, switches its colours on).
bool colourWanted(std::string_view mode, bool (*terminal)()) {
  if (mode != "auto") {
    return mode == "always";
  }
  const char* noColour = std::getenv("NO_COLOR");
  return (noColour == nullptr || noColour[0] == '\0') && terminal();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "korrin, the stand-in Korrin host: loads plugins and drives a simulated "
      "match from console lines.\nInteractive when standard input is a "
      "terminal; else it runs the lines of standard input, of --script FILE, "
      "or of each -c LINE."};
  app.set_version_flag("--version", std::string(kVersionText));

  std::string pluginDir;
  bool trace = false;
  std::string script;
  std::vector<std::string> lines;
  app.add_option("--plugin-dir", pluginDir,
                 "where plugin load NAME finds NAME" KORRIN_MODULE_SUFFIX
                 " (default: the folder "
                 "of the korrin program)")
      ->check(CLI::ExistingDirectory);
  app.add_flag("--trace", trace,
               "show every command a plugin executes, as exec TEXT");
  std::string colour = "auto";
  app.add_option("--color", colour,
                 "colour the teams, errors and plugins' lines: auto (on a "
                 "terminal, unless NO_COLOR is set), always or never")
      ->option_text("WHEN")
      ->check(CLI::IsMember({"auto", "always", "never"}));
  bool noHistory = false;
  app.add_flag("--no-history", noHistory,
               "at the interactive prompt, neither read nor save the history "
               "file ($XDG_STATE_HOME/korrin/history, else "
               "~/.local/state/korrin/history)");
  auto* scriptOption =
      app.add_option("--script", script, "run the console lines of FILE")
          ->option_text("FILE")
          ->check(CLI::ExistingFile);
  app.add_option("-c", lines, "run LINE; may be given more than once")
      ->option_text("LINE")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->excludes(scriptOption);

  auto* play = app.add_subcommand(
      "play", "play a whole match with PickLadder, goals for random teams");
  std::uint32_t seed = 0;
  auto* seedOption = play->add_option(
      "--seed", seed, "fixes which team scores each goal (default: random)");
  play->fallthrough();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : 2;
  }

  const std::filesystem::path folder = pluginDir.empty()
                                           ? korrin::programFolder(argv[0])
                                           : std::filesystem::path(pluginDir);

  if (play->parsed()) {
    if (!script.empty() || !lines.empty()) {
      std::cerr << "korrin play takes no --script or -c\n";
      return 2;
    }
    korrin::PlayOptions options;
    options.pluginDir = folder;
    options.seed = seedOption->count() > 0 ? seed : std::random_device{}();
    options.trace = trace;
    options.colour = colourWanted(colour, korrin::stdoutShowsColour);
    return korrin::playMatch(options, std::cout, std::cerr);
  }

  korrin::Console console(folder, std::cout, std::cerr);
  console.setTrace(trace);
  console.setStyle({colourWanted(colour, korrin::stdoutShowsColour),
                    colourWanted(colour, korrin::stderrShowsColour)});
  if (!lines.empty()) {
    bool failed = false;
    for (std::size_t i = 0; i < lines.size() && !console.finished(); ++i) {
      failed |=
          !console.execute(lines[i], "-c:" + std::to_string(i + 1) + ": ");
    }
    return failed ? 1 : 0;
  }
  if (!script.empty()) {
    std::ifstream file(script);
    if (!file) {
      std::cerr << "cannot read " << script << '\n';
      return 2;
    }
    return runLines(console, file, script);
  }
  if (korrin::stdinIsTerminal()) {
    return korrin::runInteractive(console,
                                  "korrin " KORRIN_VERSION_TEXT
                                  ": type help for the commands, quit to leave",
                                  {.history = !noHistory});
  }
  return runLines(console, std::cin, "stdin");
}
