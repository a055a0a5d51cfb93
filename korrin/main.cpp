// korrin: the stand-in host's console program. Three ways in: an interactive
// prompt when standard input is a terminal, console lines from a script, from
// standard input or from -c, and `korrin play`, a whole match on its own.
//
// On Windows there is no line-editing library: the prompt reads plain lines,
// without history or completion.
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <editline/readline.h>
#include <unistd.h>
#endif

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

#include "korrin/console.h"
#include "korrin/play.h"

namespace {

// The folder of the running program, where PickLadder is built.
std::filesystem::path programFolder(const char* argv0) {
  std::error_code error;
#if defined(_WIN32)
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, self.data(),
                                              static_cast<DWORD>(self.size()));
    if (length == 0) {
      break;
    }
    if (length < self.size()) {  // else the name was cut short
      self.resize(length);
      return std::filesystem::path(self).parent_path();
    }
    self.resize(self.size() * 2);
  }
#else
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    return self.parent_path();
  }
#endif
  return std::filesystem::absolute(argv0, error).parent_path();
}

#if defined(_WIN32)
bool stdinIsTerminal() { return ::_isatty(::_fileno(stdin)) != 0; }

// Whether standard output is a console that shows ANSI colours, which a
// Windows console does only once it is asked to.
bool stdoutShowsColour() {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return ::GetConsoleMode(output, &mode) &&
         ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}
#else
bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stdoutShowsColour() { return ::isatty(STDOUT_FILENO) == 1; }
#endif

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

// --- The interactive prompt --------------------------------------------------

#if defined(_WIN32)

int runInteractive(korrin::Console& console) {
  std::cout << "korrin " PICKLADDER_VERSION
               ": type help for the commands, quit to leave\n";
  std::string line;
  while (!console.finished()) {
    std::cout << "korrin> " << std::flush;
    if (!std::getline(std::cin, line)) {  // end of input
      std::cout << '\n';
      break;
    }
    console.execute(line);
    std::cout.flush();
  }
  return 0;
}

#else

// The completion callbacks of the line editor take no context of their own.
korrin::Console* gCompletingConsole = nullptr;
std::vector<std::string> gCandidates;
std::size_t gNextCandidate = 0;

char* nextCandidate(const char* typed, int state) {
  if (state == 0) {
    gNextCandidate = 0;
  }
  const std::string_view prefix(typed);
  while (gNextCandidate < gCandidates.size()) {
    const std::string& candidate = gCandidates[gNextCandidate++];
    if (candidate.starts_with(prefix)) {
      return ::strdup(candidate.c_str());  // the editor frees it
    }
  }
  return nullptr;
}

char** completeWord(const char* typed, int start, int /*end*/) {
  // No file names in place of console words.
  rl_attempted_completion_over = 1;
  gCandidates = gCompletingConsole->completions(
      std::string_view(rl_line_buffer, static_cast<std::size_t>(start)));
  return rl_completion_matches(typed, nextCandidate);
}

int runInteractive(korrin::Console& console) {
  gCompletingConsole = &console;
  rl_readline_name = "korrin";
  rl_attempted_completion_function = completeWord;
  std::cout << "korrin " PICKLADDER_VERSION
               ": type help for the commands, quit to leave\n";
  while (!console.finished()) {
    char* raw = ::readline("korrin> ");
    if (raw == nullptr) {  // end of input
      std::cout << '\n';
      break;
    }
    const std::string line(raw);
    std::free(raw);
    if (line.find_first_not_of(" \t") != std::string::npos) {
      ::add_history(line.c_str());
    }
    console.execute(line);
    std::cout.flush();
  }
  gCompletingConsole = nullptr;
  return 0;
}

#endif

bool colourWanted() {
  const char* noColour = std::getenv("NO_COLOR");
  return (noColour == nullptr || noColour[0] == '\0') && stdoutShowsColour();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "korrin, the stand-in Korrin host: loads plugins and drives a simulated "
      "match from console lines.\nInteractive when standard input is a "
      "terminal; else it runs the lines of standard input, of --script FILE, "
      "or of each -c LINE."};
  app.set_version_flag("--version", "korrin " PICKLADDER_VERSION);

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
                                           ? programFolder(argv[0])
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
    options.colour = colourWanted();
    return korrin::playMatch(options, std::cout, std::cerr);
  }

  korrin::Console console(folder, std::cout, std::cerr);
  console.setTrace(trace);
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
  if (stdinIsTerminal()) {
    return runInteractive(console);
  }
  return runLines(console, std::cin, "stdin");
}
