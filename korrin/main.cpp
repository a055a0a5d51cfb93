// korrin: the stand-in host's console program. Three ways in: an interactive
// prompt when standard input is a terminal, console lines from a script, from
// standard input or from -c, and `korrin play`, a whole match on its own.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ext/stdio_filebuf.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <istream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/console.h"
#include "console/paint.h"
#include "korrin/play.h"
#include "korrin/stdout_watch.h"
#include "korrin/terminal.h"
#include "korrin/version.h"
#include "plugin/version.h"
#include "sdk/text.h"

namespace {

using korrin::kLongestLine;

// What --version prints: the program's own version, and that of the plugin
// built with it.
constexpr std::string_view kVersionText =
    "korrin " KORRIN_VERSION_TEXT "\nPickLadder " PICKLADDER_VERSION_TEXT;

// How much of standard input is read at a time.
constexpr std::size_t kReadSize = 64 * 1024;

// UTF-8's byte-order mark, which some editors write at the start of a file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The help's layout: option names in the first kHelpColumn columns, their
// descriptions in the rest, no line wider than kHelpWidth.
constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kHelpColumn = 24;

// `text` with line ends put between words so that no line is wider than
// `width`; the line ends it has are kept, and a line that starts with a blank
// (an example command) is left as it is. A word wider than `width` gets a
// line of its own rather than being cut. CLI11 indents every line after the
// first of an option's description to the description column, and prints the
// program's description and footer as they are.
std::string wrapped(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (!out.empty()) {
      out += '\n';
    }
    if (line.starts_with(' ')) {
      out += line;
    } else {
      std::size_t column = 0;
      std::size_t word = 0;
      while (word < line.size()) {
        const std::size_t after = std::min(line.find(' ', word), line.size());
        const std::size_t length = after - word;
        if (column > 0 && column + 1 + length > width) {
          out += '\n';
          column = 0;
        } else if (column > 0) {
          out += ' ';
          ++column;
        }
        out += line.substr(word, length);
        column += length;
        word = after + 1;
      }
    }
    start = end + 1;
  }
  return out;
}

// An option's description, wrapped to the column it is printed in.
std::string described(std::string_view text) {
  return wrapped(text, kHelpWidth - kHelpColumn);
}

// One line on standard error, through the painter: it may name a file or
// repeat what the user gave, which may hold anything.
void reportLine(std::string_view text) {
  korrin::Painter().writeLine(std::cerr, {{text}});
}

// "korrin: WHAT: the system's reason", on standard error.
void reportFailure(std::string_view what, int error) {
  std::string text = "korrin: " + std::string(what);
  if (error != 0) {
    text += ": " + std::generic_category().message(error);
  }
  reportLine(text);
}

// What reading one line gave.
enum class Read { kLine, kTooLong, kEnd, kError };

// Reads the next line of `input` into `line`, without its line end. Of a line
// longer than kLongestLine no more is read than that: skipLine then reads
// past the rest without keeping it, so that no input makes korrin hold more
// than that much of it. A line cut by a read error is no line: it gives
// kError, with the system's reason in `error`, and nothing of it to run.
//
// `buffer` has room for the longest line and the NUL that istream::getline
// ends it with (kLongestLine + 1), and is kept from line to line. getline
// stops with failbit only when a byte other than the line end follows a full
// buffer, so a line of exactly kLongestLine bytes is taken whole. `input`
// throws on badbit (runLines asks it to), which is how the file buffer under
// it hands on the reason of the read that failed, before anything else can
// change errno.
Read readLine(std::istream& input, std::vector<char>& buffer, std::string& line,
              int& error) {
  line.clear();
  try {
    input.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  } catch (const std::ios_base::failure& failure) {
    error = failure.code().value();
    return Read::kError;
  }
  const auto count = static_cast<std::size_t>(input.gcount());
  if (input.fail() && !input.eof() && count >= kLongestLine) {
    // Stopped for want of room, the line end not yet reached.
    input.clear();
    return Read::kTooLong;
  }
  if (count == 0 && input.fail()) {
    return Read::kEnd;
  }
  // gcount counts the line end that getline took, unless the input ended
  // before one.
  const bool ended = !input.eof();
  line.assign(buffer.data(), ended ? count - 1 : count);
  input.clear(input.rdstate() & ~std::ios::failbit);
  return Read::kLine;
}

// Reads past the rest of a line that was too long, up to its line end. False,
// with the reason in `error`, on a read error.
bool skipLine(std::istream& input, int& error) {
  try {
    input.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  } catch (const std::ios_base::failure& failure) {
    error = failure.code().value();
    return false;
  }
  return true;
}

// Runs every line of `input` until a `quit`; a failed line is reported as
// "WHERE:LINE: what was wrong". A byte-order mark before the first line is
// skipped. Stops after a line whose output standard output refused (main
// says so) and at a read error, which it reports as one of `source`. Returns
// the exit status.
int runLines(korrin::Console& console, std::istream& input,
             std::string_view where, std::string_view source,
             const korrin::StdoutWatch& output) {
  bool failed = false;
  std::string line;
  std::vector<char> buffer(kLongestLine + 1);
  input.exceptions(std::ios::badbit);
  int error = 0;
  for (int number = 1; !console.finished(); ++number) {
    const Read read = readLine(input, buffer, line, error);
    if (read == Read::kEnd) {
      break;
    }
    if (read == Read::kError) {
      reportFailure("cannot read " + std::string(source), error);
      return 1;
    }
    if (read == Read::kTooLong) {
      reportLine(std::string(where) + ':' + std::to_string(number) +
                 ": the line is longer than " + std::to_string(kLongestLine) +
                 " bytes, the most a line may have");
      failed = true;
      if (!skipLine(input, error)) {
        reportFailure("cannot read " + std::string(source), error);
        return 1;
      }
      continue;
    }
    if (number == 1 && line.starts_with(kByteOrderMark)) {
      line.erase(0, kByteOrderMark.size());
    }
    failed |= !console.execute(line, where, static_cast<std::size_t>(number));
    if (output.failed()) {
      return 1;
    }
  }
  return failed ? 1 : 0;
}

// Flushes standard output and turns a failed write into exit status 1, with
// the message; else returns `status`.
int finish(int status, const korrin::StdoutWatch& output) {
  std::cout.flush();
  if (output.failed()) {
    reportFailure("cannot write to standard output", output.error());
    return 1;
  }
  return status;
}

// A seed, read once from its text: decimal whatever it looks like (CLI11's
// own conversion would read "010" as octal, "0x10" as hex and "" as 0). Empty
// with the message when the text is no seed.
std::optional<std::uint32_t> decimalSeed(const std::string& text,
                                         std::string& message) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || ptr != end) {
    message =
        "a seed is a whole number from 0 to 4294967295, written in "
        "decimal, not " +
        korrin::inQuotes(text);
    return std::nullopt;
  }
  return value;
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

// The console's ways in other than play: each -c LINE, the lines of a script,
// a prompt on a terminal, the lines of standard input. Returns the exit
// status; a failed write is main's to report.
int runConsole(const std::filesystem::path& folder, bool trace,
               const korrin::ConsoleStyle& style, bool history,
               const std::vector<std::string>& lines, const std::string& script,
               const korrin::StdoutWatch& output) {
  korrin::Console console(folder, std::cout, std::cerr);
  console.setTrace(trace);
  console.setStyle(style);
  if (!lines.empty()) {
    bool failed = false;
    for (std::size_t i = 0; i < lines.size() && !console.finished(); ++i) {
      failed |=
          !console.execute(lines[i], "-c:" + std::to_string(i + 1) + ": ");
      if (output.failed()) {
        return 1;
      }
    }
    return failed ? 1 : 0;
  }
  if (!script.empty()) {
    std::ifstream file(script);
    if (!file) {
      reportFailure("cannot read " + script, errno);
      return 1;
    }
    return runLines(console, file, script, script, output);
  }
  if (korrin::stdinIsTerminal()) {
    return korrin::runInteractive(console,
                                  "korrin " KORRIN_VERSION_TEXT
                                  ": type help for the commands, quit to leave",
                                  {.history = history, .output = &output});
  }
  // Standard input read through a buffer of its own: std::cin reads C's
  // stdin a byte at a time, and being tied to std::cout it flushes before
  // each read, one write per line. Into a file or a pipe that is only cost;
  // on a terminal each answer is shown before the next line is read, as a
  // person watching would expect. Errors stay in order either way, since
  // std::cerr flushes std::cout first.
  __gnu_cxx::stdio_filebuf<char> standardInput(0, std::ios::in, kReadSize);
  std::istream input(&standardInput);
  if (korrin::stdoutIsTerminal()) {
    input.tie(&std::cout);
  }
  return runLines(console, input, "stdin", "standard input", output);
}

}  // namespace

int main(int argc, char** argv) {
  const korrin::StdoutWatch output;
  CLI::App app{
      wrapped(
          "korrin, the stand-in Korrin host: loads plugins and drives a "
          "simulated "
          "match from console lines.\nInteractive when standard input is a "
          "terminal; else it runs the lines of standard input, of --script "
          "FILE, "
          "or of each -c LINE. A line has at most 65536 bytes; a longer one is "
          "reported and skipped.",
          kHelpWidth),
      "korrin"};
  app.get_formatter()->column_width(kHelpColumn);
  static_assert(kLongestLine == 65536, "the help above gives the limit");
  app.set_version_flag("--version", std::string(kVersionText));

  std::string pluginDir;
  bool trace = false;
  std::string script;
  std::vector<std::string> lines;
  std::string colour = "auto";
  // Given to play as well, so that `korrin play --help` lists them too.
  const auto addSharedOptions = [&](CLI::App& command) {
    command
        .add_option("--plugin-dir", pluginDir,
                    described("where plugin load NAME finds "
                              "NAME" KORRIN_MODULE_SUFFIX
                              " (default: the folder of the korrin program)"))
        ->check(CLI::ExistingDirectory)
        ->option_text("DIR");
    command.add_flag(
        "--trace", trace,
        described("show every command a plugin executes, as exec TEXT"));
    command
        .add_option("--color", colour,
                    described("colour the teams, errors and plugins' lines: "
                              "auto (on a terminal, unless NO_COLOR is set), "
                              "always or never"))
        ->option_text("WHEN")
        ->check(CLI::IsMember({"auto", "always", "never"}));
  };
  addSharedOptions(app);
  bool noHistory = false;
  app.add_flag("--no-history", noHistory,
               described("at the interactive prompt, neither read nor save "
                         "the history file ($XDG_STATE_HOME/korrin/history, "
                         "else ~/.local/state/korrin/history)"));
  // A folder or an unreadable file is left to the reading, which says what
  // the system said.
  auto* scriptOption =
      app.add_option("--script", script,
                     described("run the console lines of FILE"))
          ->option_text("FILE")
          ->check(CLI::ExistingPath);
  app.add_option("-c", lines,
                 described("run LINE; may be given more than once"))
      ->option_text("LINE")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->excludes(scriptOption);

  auto* play = app.add_subcommand(
      "play", described("play a whole match with PickLadder, random goals"));
  play->get_formatter()->column_width(kHelpColumn);
  // Taken as text, every time it is given, so that a seed given twice is
  // named as such, and converted once below.
  std::vector<std::string> seedTexts;
  play->add_option("--seed", seedTexts,
                   described("fixes which team scores each goal, a decimal "
                             "number (default: random); the ladder comes "
                             "from the clock"))
      ->option_text("N")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  std::string picture;
  play->add_option("--picture", picture,
                   described("once the match has ended, draw it into FILE, "
                             "an SVG picture"))
      ->option_text("FILE");
  addSharedOptions(*play);
  play->footer(wrapped(
      "The module shuffles the ladder from the clock, so the same seed "
      "gives the same goals on another ladder each run. To replay a whole "
      "match, freeze the clock too:\n"
      "  faketime -f '2026-12-19 10:00:00' korrin play --seed 7",
      kHelpWidth));
  play->fallthrough();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // The message may repeat an argument, a file's name say: each of its
    // lines goes through the painter. Help and the version go out as they are.
    std::ostringstream message;
    const int status = app.exit(error, std::cout, message);
    std::string_view rest = message.view();
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      reportLine(rest.substr(0, end));
      rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    }
    return finish(status == 0 ? 0 : 2, output);
  }

  const std::filesystem::path folder = pluginDir.empty()
                                           ? korrin::programFolder(argv[0])
                                           : std::filesystem::path(pluginDir);

  if (play->parsed()) {
    if (!script.empty() || !lines.empty()) {
      std::cerr << "korrin play takes no --script or -c\n";
      return 2;
    }
    std::uint32_t seed = 0;
    if (seedTexts.size() > 1) {
      std::cerr << "--seed: given " << seedTexts.size()
                << " times; give one seed\n"
                << "Run with --help for more information.\n";
      return 2;
    }
    if (seedTexts.empty()) {
      seed = std::random_device{}();
    } else {
      std::string message;
      const std::optional<std::uint32_t> given =
          decimalSeed(seedTexts.front(), message);
      if (!given) {
        reportLine("--seed: " + message);
        reportLine("Run with --help for more information.");
        return 2;
      }
      seed = *given;
    }
    korrin::PlayOptions options;
    options.pluginDir = folder;
    options.seed = seed;
    options.trace = trace;
    options.colour = colourWanted(colour, korrin::stdoutShowsColour);
    options.picture = picture;
    return finish(korrin::playMatch(options, std::cout, std::cerr), output);
  }
  const korrin::ConsoleStyle style{
      colourWanted(colour, korrin::stdoutShowsColour),
      colourWanted(colour, korrin::stderrShowsColour)};
  return finish(
      runConsole(folder, trace, style, !noHistory, lines, script, output),
      output);
}
