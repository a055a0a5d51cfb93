#include "console/console.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "sdk/text.h"

namespace korrin {

namespace {

// A console line that cannot be carried out as written.
class ConsoleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No upper bound on a command's arguments.
constexpr std::size_t kAnyCount = std::numeric_limits<std::size_t>::max();

std::vector<std::string_view> splitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = text.find_first_not_of(kBlank);
  while (at != std::string_view::npos) {
    const std::size_t end = text.find_first_of(kBlank, at);
    words.push_back(text.substr(at, end - at));
    at = end == std::string_view::npos ? end
                                       : text.find_first_not_of(kBlank, end);
  }
  return words;
}

// Whether `word` is one of the blank-separated words of `words`.
bool hasWord(std::string_view words, std::string_view word) {
  while (!words.empty()) {
    const std::size_t end = words.find(' ');
    if (words.substr(0, end) == word) {
      return true;
    }
    words = end == std::string_view::npos ? std::string_view{}
                                          : words.substr(end + 1);
  }
  return false;
}

// The text after the first `count` words, trimmed.
std::string_view afterWords(std::string_view text, std::size_t count) {
  text = trim(text);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = text.find_first_of(kBlank);
    text = end == std::string_view::npos ? std::string_view{}
                                         : trim(text.substr(end));
  }
  return text;
}

std::string inQuotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

Team parseTeam(std::string_view word) {
  if (word == "blue") {
    return Team::Blue;
  }
  if (word == "orange") {
    return Team::Orange;
  }
  throw ConsoleError("unknown team " + inQuotes(word) +
                     ": the teams are blue and orange");
}

std::int32_t parseScore(std::string_view word) {
  std::int32_t value = 0;
  const char* end = word.data() + word.size();
  const auto [ptr, error] = std::from_chars(word.data(), end, value);
  if (error == std::errc::result_out_of_range) {
    throw ConsoleError("score " + inQuotes(word) + " is out of range");
  }
  if (error != std::errc{} || ptr != end) {
    throw ConsoleError("a score is a whole number, not " + inQuotes(word));
  }
  return value;
}

bool parseSwitch(std::string_view name, std::string_view word) {
  if (word != "0" && word != "1") {
    throw ConsoleError(std::string(name) + " takes 0 or 1, not " +
                       inQuotes(word));
  }
  return word == "1";
}

}  // namespace

// How a command is recognised by its first word.
enum class Recognised {
  ByName,        // the word is one of the command's names
  PickupSwitch,  // the word names one of the host's 22 pickup switches
  Variable,      // the word names a console variable
};

// One row of the command table.
struct Console::Command {
  Recognised recognised = Recognised::ByName;
  // The first word, or several that mean the same, separated by blanks. For a
  // row recognised otherwise than by name, what help shows in its place.
  std::string_view names = {};
  // The second word, for a command of several subcommands ("plugin load");
  // rows of one first word stand together.
  std::string_view subcommand = {};
  // The arguments as help and usage errors show them.
  std::string_view arguments = {};
  std::string_view summary = {};
  // How many arguments it takes; any other count is a usage error.
  std::size_t minArguments = 0;
  std::size_t maxArguments = 0;
  // Words completion offers for the first argument, separated by blanks.
  std::string_view argumentWords = {};
  // Or, where they change as the console runs, where to get them.
  WordSource argumentSource = nullptr;
  Handler run = nullptr;

  // "goal blue|orange", with `name` as the first word.
  std::string usage(std::string_view name) const {
    std::string text(name);
    for (const std::string_view part : {subcommand, arguments}) {
      if (!part.empty()) {
        text += ' ';
        text += part;
      }
    }
    return text;
  }
};

// A line on its way to a command's handler.
struct Console::Invocation {
  const Command& command;
  std::string_view line;
  const std::vector<std::string_view>& words;

  // The words after the command's name (and subcommand).
  std::span<const std::string_view> arguments() const {
    return std::span(words).subspan(argumentsAt());
  }
  // The line after the command's name (and subcommand), trimmed: an argument
  // that may hold blanks.
  std::string_view rest() const { return afterWords(line, argumentsAt()); }
  [[noreturn]] void usageError() const {
    throw ConsoleError("usage: " + command.usage(words.front()));
  }

 private:
  std::size_t argumentsAt() const { return command.subcommand.empty() ? 1 : 2; }
};

std::span<const Console::Command> Console::commands() {
  using enum Recognised;
  static constexpr Command kTable[] = {
      {
          .names = "plugin",
          .subcommand = "load",
          .arguments = "NAME|PATH",
          .summary = "load NAME" KORRIN_MODULE_SUFFIX
                     " from the plugin folder, or the module at PATH",
          .minArguments = 1,
          .maxArguments = kAnyCount,
          .argumentSource = &Console::moduleNames,
          .run = &Console::runPluginLoad,
      },
      {
          .names = "plugin",
          .subcommand = "unload",
          .arguments = "NAME",
          .summary = "unload the plugin of that class",
          .minArguments = 1,
          .maxArguments = 1,
          .argumentSource = &Console::loadedPluginNames,
          .run = &Console::runPluginUnload,
      },
      {
          .names = "plugin",
          .subcommand = "list",
          .summary = "the loaded plugins with display name and version",
          .run = &Console::runPluginList,
      },
      {
          .recognised = Variable,
          .names = "NAME",
          .arguments = "[VALUE]",
          .summary = "print a console variable, or set it",
          .maxArguments = kAnyCount,
          .run = &Console::runVariable,
      },
      {
          .names = "map",
          .arguments = "[NAME]",
          .summary = "load a map: a new match at 0:0, then the map-load event",
          .maxArguments = 1,
          .run = &Console::runMap,
      },
      {
          .names = "goal",
          .arguments = "blue|orange",
          .summary = "that team scores, then the post-goal event",
          .minArguments = 1,
          .maxArguments = 1,
          .argumentWords = "blue orange",
          .run = &Console::runGoal,
      },
      {
          .names = "score",
          .arguments = "BLUE ORANGE",
          .summary = "set both scores, without an event",
          .minArguments = 2,
          .maxArguments = 2,
          .run = &Console::runScore,
      },
      {
          .names = "match",
          .arguments = "none|new",
          .summary = "no running match, or a new one at 0:0, no events",
          .minArguments = 1,
          .maxArguments = 1,
          .argumentWords = "new none",
          .run = &Console::runMatch,
      },
      {
          .names = "status",
          .summary = "the match, both scores and each team's enabled pickups",
          .run = &Console::runStatus,
      },
      {
          .recognised = PickupSwitch,
          .names = "rumble_enable_TEAM_SpecialPickup_PICKUP",
          .arguments = "0|1",
          .summary = "the host's own pickup switch for one team (22 of them)",
          .maxArguments = kAnyCount,
          .argumentWords = "0 1",
          .run = &Console::runPickupSwitch,
      },
      {
          .names = "trace",
          .arguments = "[0|1]",
          .summary = "show every command a plugin executes as exec TEXT",
          .maxArguments = 1,
          .argumentWords = "0 1",
          .run = &Console::runTrace,
      },
      {
          .names = "help",
          .summary = "this list",
          .run = &Console::runHelp,
      },
      {
          .names = "quit exit",
          .summary = "leave the console",
          .run = &Console::runQuit,
      },
  };
  return kTable;
}

std::string describePickups(const Host& host, Team team) {
  std::string names;
  std::size_t count = 0;
  for (std::size_t i = 0; i < kSpecialPickups.size(); ++i) {
    if (host.pickupEnabled(team, i)) {
      names += (count++ == 0 ? "" : ", ");
      names += kSpecialPickups[i];
    }
  }
  if (count == 0) {
    return "none";
  }
  return count == kSpecialPickups.size() ? "all" : names;
}

std::string describeScores(const Match& match) {
  return "blue " + std::to_string(match.scores[0]) + ", orange " +
         std::to_string(match.scores[1]);
}

const LoadedPlugin& loadPluginFile(PluginLoader& loader,
                                   const std::filesystem::path& path) {
  std::error_code error;
  const auto type = std::filesystem::status(path, error).type();
  const std::string cannot = "cannot load " + inQuotes(path.string()) + ": ";
  if (type == std::filesystem::file_type::not_found) {
    throw PluginLoadError(cannot + "no such file");
  }
  if (type == std::filesystem::file_type::none) {
    throw PluginLoadError(cannot + error.message());
  }
  if (type != std::filesystem::file_type::regular) {
    throw PluginLoadError(cannot + "not a regular file");
  }
  return loader.load(path);
}

Console::Console(std::filesystem::path pluginDir, std::ostream& out,
                 std::ostream& err)
    : pluginDir_(std::move(pluginDir)), out_(out), err_(err) {
  host_.setListener(this);
  // The console shows what plugins do as it happens and reads no record back:
  // kept, they would only cost time and memory over a long script.
  host_.setRecordLimit(0);
}

// The members go in reverse order: the loader unloads the plugins while the
// host, the streams and this listener are still whole.
Console::~Console() = default;

void Console::onLog(const LogLine& line) {
  out_ << '[' << line.source << "] " << line.text << '\n';
}

void Console::onCommand(const CommandRecord& command) {
  if (trace_) {
    out_ << "exec " << command.text << '\n';
  }
}

void Console::onEndGame() { out_ << "match ended\n"; }

bool Console::execute(std::string_view line, std::string_view errorPrefix) {
  const std::string_view text = trim(line);
  if (text.empty() || text.starts_with("//") || text.starts_with('#')) {
    return true;
  }
  try {
    run(text);
    return true;
  } catch (...) {
    err_ << errorPrefix << describeCurrentException() << '\n';
    return false;
  }
}

bool Console::matches(const Command& command, std::string_view word) const {
  switch (command.recognised) {
    case Recognised::ByName:
      return hasWord(command.names, word);
    case Recognised::PickupSwitch:
      return Host::isPickupCommand(word);
    case Recognised::Variable:
      return host_.hasCvar(word);
  }
  return false;
}

void Console::run(std::string_view line) {
  const std::vector<std::string_view> words = splitWords(line);
  const std::string_view name = words.front();
  const std::string_view second = words.size() > 1 ? words[1] : "";
  // Names first, so that a variable cannot hide a command.
  for (const Recognised recognised :
       {Recognised::ByName, Recognised::PickupSwitch, Recognised::Variable}) {
    std::string subcommands;  // the usage of every row of this name
    std::size_t rows = 0;
    for (const Command& command : commands()) {
      if (command.recognised != recognised || !matches(command, name)) {
        continue;
      }
      if (command.subcommand.empty() || command.subcommand == second) {
        const Invocation call{command, line, words};
        const std::size_t count = call.arguments().size();
        if (count < command.minArguments || count > command.maxArguments) {
          call.usageError();
        }
        (this->*command.run)(call);
        return;
      }
      subcommands += (rows++ == 0 ? "" : ", ") + command.usage(name);
    }
    if (rows > 0) {
      // "plugin load NAME|PATH, plugin unload NAME or plugin list"
      const std::size_t last = subcommands.rfind(", ");
      if (last != std::string::npos) {
        subcommands.replace(last, 2, " or ");
      }
      throw ConsoleError("usage: " + subcommands);
    }
  }
  throw ConsoleError("unknown command or variable " + inQuotes(name) +
                     " (help lists the commands)");
}

// --- The commands

void Console::runPluginLoad(const Invocation& call) {
  const std::filesystem::path path = resolvePlugin(call.rest());
  const LoadedPlugin& plugin = loadPluginFile(loader_, path);
  out_ << "loaded " << plugin.className << ' ' << plugin.version << " ("
       << plugin.displayName << ")\n";
}

void Console::runPluginUnload(const Invocation& call) {
  const std::string className(call.arguments()[0]);
  loader_.unload(className);
  out_ << "unloaded " << className << '\n';
}

void Console::runPluginList(const Invocation& /*call*/) {
  if (loader_.plugins().empty()) {
    out_ << "no plugins loaded\n";
  }
  for (const auto& plugin : loader_.plugins()) {
    out_ << plugin->className << ' ' << plugin->version << " ("
         << plugin->displayName << ")\n";
  }
}

void Console::runVariable(const Invocation& call) {
  const std::string_view name = call.words.front();
  const std::string_view value = call.rest();
  if (value.empty()) {
    out_ << name << " = " << inQuotes(host_.cvarValue(name)) << '\n';
  } else {
    host_.setCvarChecked(name, std::string(value));
  }
}

void Console::runMap(const Invocation& call) {
  const auto arguments = call.arguments();
  const std::string map(arguments.empty() ? kDefaultMap : arguments[0]);
  out_ << "map " << map << ": a new match at 0:0\n";
  host_.loadMap(map);
}

void Console::runGoal(const Invocation& call) {
  host_.scoreGoal(parseTeam(call.arguments()[0]));
  if (host_.match()) {
    out_ << "score " << describeScores(*host_.match()) << '\n';
  }
}

void Console::runScore(const Invocation& call) {
  const auto arguments = call.arguments();
  host_.setScores(parseScore(arguments[0]), parseScore(arguments[1]));
}

void Console::runMatch(const Invocation& call) {
  const std::string_view which = call.arguments()[0];
  if (which == "none") {
    host_.removeMatch();
  } else if (which == "new") {
    host_.newMatch();
  } else {
    call.usageError();
  }
}

void Console::runStatus(const Invocation& /*call*/) {
  const auto& match = host_.match();
  if (!match) {
    out_ << "match: none\n";
  } else {
    out_ << "match: " << (match->ended ? "ended" : "running");
    if (!host_.mapName().empty()) {
      out_ << " on " << host_.mapName();
    }
    out_ << ", " << describeScores(*match) << '\n';
  }
  out_ << "blue pickups: " << describePickups(host_, Team::Blue) << '\n';
  out_ << "orange pickups: " << describePickups(host_, Team::Orange) << '\n';
}

void Console::runPickupSwitch(const Invocation& call) {
  host_.runCommand(call.line);
}

void Console::runTrace(const Invocation& call) {
  const auto arguments = call.arguments();
  if (arguments.empty()) {
    out_ << "trace = \"" << (trace_ ? 1 : 0) << "\"\n";
  } else {
    trace_ = parseSwitch("trace", arguments[0]);
  }
}

void Console::runHelp(const Invocation& /*call*/) { writeHelp(out_); }

void Console::runQuit(const Invocation& /*call*/) { finished_ = true; }

// --- Help and completion

void Console::writeHelp(std::ostream& out) const {
  // Wide enough for all but the pickup switches, which would push every
  // summary past the edge of a terminal.
  constexpr std::size_t kWidth = 23;
  for (const Command& command : commands()) {
    std::string names;
    for (const std::string_view name : splitWords(command.names)) {
      names += (names.empty() ? "" : ", ") + std::string(name);
    }
    const std::string usage = command.usage(names);
    const std::size_t used = usage.size();
    out << usage << std::string(used + 2 <= kWidth ? kWidth - used : 2, ' ')
        << command.summary << '\n';
  }
  const std::vector<std::string> names = host_.cvarNames();
  out << "variables:";
  if (names.empty()) {
    out << " none yet (a plugin registers its own)";
  }
  for (const std::string& variable : names) {
    out << ' ' << variable;
  }
  out << '\n';
}

std::vector<std::string> Console::loadedPluginNames() const {
  std::vector<std::string> names;
  for (const auto& plugin : loader_.plugins()) {
    names.push_back(plugin->className);
  }
  return names;
}

std::vector<std::string> Console::moduleNames() const {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(pluginDir_, error), end;
       !error && it != end; it.increment(error)) {
    if (it->path().extension() == kModuleSuffix) {
      names.push_back(it->path().stem().string());
    }
  }
  return names;
}

std::vector<std::string> Console::completions(std::string_view head) const {
  const std::vector<std::string_view> words = splitWords(head);
  std::vector<std::string> result;
  const auto add = [&result](std::string_view text) {
    for (const std::string_view word : splitWords(text)) {
      result.emplace_back(word);
    }
  };
  for (const Command& command : commands()) {
    if (words.empty()) {
      switch (command.recognised) {
        case Recognised::ByName:
          add(command.names);
          break;
        case Recognised::PickupSwitch:
          for (const Team team : {Team::Blue, Team::Orange}) {
            for (const std::string_view pickup : kSpecialPickups) {
              result.push_back("rumble_enable_" + std::string(teamName(team)) +
                               "_SpecialPickup_" + std::string(pickup));
            }
          }
          break;
        case Recognised::Variable:
          for (std::string& name : host_.cvarNames()) {
            result.push_back(std::move(name));
          }
          break;
      }
      continue;
    }
    if (words.size() > 2 || !matches(command, words[0])) {
      continue;
    }
    // The word after the name is the subcommand, where there is one, else
    // the first argument; after a subcommand, its first argument.
    const bool atSubcommand = words.size() == 1 && !command.subcommand.empty();
    const bool atArgument = words.size() == 1 ? command.subcommand.empty()
                                              : command.subcommand == words[1];
    if (atSubcommand) {
      add(command.subcommand);
    } else if (atArgument) {
      add(command.argumentWords);
      if (command.argumentSource != nullptr) {
        for (std::string& word : (this->*command.argumentSource)()) {
          result.push_back(std::move(word));
        }
      }
    }
  }
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

std::filesystem::path Console::resolvePlugin(
    std::string_view nameOrPath) const {
  if (nameOrPath.find_first_of(kPathSeparators) != std::string_view::npos) {
    return std::filesystem::path(nameOrPath);
  }
  std::string file(nameOrPath);
  if (!file.ends_with(kModuleSuffix)) {
    file += kModuleSuffix;
  }
  return pluginDir_ / file;
}

}  // namespace korrin
