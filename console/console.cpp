#include "console/console.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "console/suggestion.h"
#include "console/words.h"
#include "loader/module.h"
#include "sdk/current_exception.h"
#include "sdk/text.h"

namespace korrin {

namespace {

// No upper bound on a command's arguments.
constexpr std::size_t kAnyCount = std::numeric_limits<std::size_t>::max();

Team parseTeam(std::string_view word) {
  for (const Team team : {Team::Blue, Team::Orange}) {
    if (word == teamName(team)) {
      return team;
    }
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

// Whether the file name ends in the module suffix. Windows file names ignore
// case, so there PickLadder.DLL is a module as PickLadder.dll is.
bool hasModuleSuffix(std::string_view file) {
#if defined(_WIN32)
  if (file.size() < kModuleSuffix.size()) {
    return false;
  }
  const std::string_view end = file.substr(file.size() - kModuleSuffix.size());
  return std::equal(end.begin(), end.end(), kModuleSuffix.begin(),
                    [](char typed, char suffix) {
                      return (typed >= 'A' && typed <= 'Z' ? typed - 'A' + 'a'
                                                           : typed) == suffix;
                    });
#else
  return file.ends_with(kModuleSuffix);
#endif
}

// Whether a line is a comment: "//" or "#" first.
bool isComment(std::string_view text) {
  return text.starts_with("//") || text.starts_with('#');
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
  const std::vector<Word>& words;

  std::string_view name() const { return words.front().text; }
  // The words after the command's name (and subcommand).
  std::span<const Word> arguments() const {
    return std::span(words).subspan(argumentsAt());
  }
  // The arguments as one text, for an argument that may hold blanks: the one
  // word, or the line after the command as typed where several words were
  // typed without quotes (`plugin load My Plugins/PickLadder` worked before
  // quotes did). Several words of which some were quoted are a usage error.
  std::string rest() const {
    const auto given = arguments();
    if (given.empty()) {
      return {};
    }
    if (given.size() == 1) {
      return given.front().text;
    }
    for (const Word& word : given) {
      if (!word.literal) {
        throw ConsoleError("usage: " + command.usage(name()) +
                           " (one argument: a text with blanks goes in double "
                           "quotes as a whole)");
      }
    }
    return std::string(line.substr(given.front().begin,
                                   given.back().end - given.front().begin));
  }
  [[noreturn]] void usageError() const {
    throw ConsoleError("usage: " + command.usage(name()));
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
                     " from the plugin folder, or from PATH",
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
          .arguments = "[NAME]",
          .summary = "this list, or what a command or variable does",
          .maxArguments = 2,
          .argumentSource = &Console::knownNames,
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

Console::Console(std::filesystem::path pluginDir, std::ostream& out,
                 std::ostream& err)
    : pluginDir_(std::move(pluginDir)), out_(out), err_(err) {
  host_.setListener(this);
  // The console shows what plugins do as it happens and reads no record back:
  // kept, they would only cost time and memory over a long script.
  host_.setRecordLimit(0);
}

void Console::setStyle(ConsoleStyle style) {
  outPainter_ = Painter(style.colourOut);
  errPainter_ = Painter(style.colourErr);
}

// The members go in reverse order: the loader unloads the plugins while the
// host, the streams and this listener are still whole.
Console::~Console() = default;

void Console::onLog(const LogLine& line) {
  const Paint paint =
      line.source == kHostSource ? Paint::HostLog : Paint::PluginLog;
  say({{"[" + line.source + "] " + line.text, paint}});
}

void Console::onCommand(const CommandRecord& command) {
  if (trace_) {
    say({{"exec " + command.text, Paint::Trace}});
  }
}

void Console::onEndGame() { say({{"match ended"}}); }

bool Console::execute(std::string_view line, std::string_view errorPrefix) {
  const std::string_view text = trim(line);
  if (text.empty() || isComment(text)) {
    return true;
  }
  try {
    // The line as given, so that a column in an error counts from its start.
    run(line);
    return true;
  } catch (...) {
    errPainter_.writeLine(
        err_, {{errorPrefix}, {describeCurrentException(), Paint::Error}});
    return false;
  }
}

bool Console::execute(std::string_view line, std::string_view where,
                      std::size_t number) {
  return execute(line,
                 std::string(where) + ':' + std::to_string(number) + ": ");
}

bool Console::matches(const Command& command, std::string_view word) const {
  switch (command.recognised) {
    case Recognised::ByName:
      return hasWord(command.names, word);
    case Recognised::PickupSwitch:
      return parsePickupSwitch(word).has_value();
    case Recognised::Variable:
      return host_.hasCvar(word);
  }
  return false;
}

void Console::run(std::string_view line) {
  std::vector<Word> words;
  tokenize(line, words);
  const std::string_view name = words.front().text;
  const std::string_view second =
      words.size() > 1 ? std::string_view(words[1].text) : std::string_view();
  // Names first, so that a variable cannot hide a command.
  for (const Recognised recognised :
       {Recognised::ByName, Recognised::PickupSwitch, Recognised::Variable}) {
    std::string subcommands;              // the usage of every row of this name
    std::vector<std::string_view> known;  // their subcommands
    for (const Command& command : commands()) {
      if (command.recognised != recognised || !matches(command, name)) {
        continue;
      }
      if (command.subcommand.empty() || command.subcommand == second) {
        dispatch(command, line, words);
        return;
      }
      subcommands += (known.empty() ? "" : ", ") + command.usage(name);
      known.emplace_back(command.subcommand);
    }
    if (!known.empty()) {
      // "plugin load NAME|PATH, plugin unload NAME or plugin list"
      const std::size_t last = subcommands.rfind(", ");
      if (last != std::string::npos) {
        subcommands.replace(last, 2, " or ");
      }
      throw ConsoleError("usage: " + subcommands +
                         (second.empty() ? "" : suggestion(second, known)));
    }
  }
  const std::string hint = suggestionFor(name);
  throw ConsoleError("unknown command or variable " + inQuotes(name) +
                     (hint.empty() ? " (help lists the commands)" : hint));
}

void Console::dispatch(const Command& command, std::string_view line,
                       const std::vector<Word>& words) {
  const Invocation call{command, line, words};
  const std::size_t count = call.arguments().size();
  if (count < command.minArguments || count > command.maxArguments) {
    call.usageError();
  }
  (this->*command.run)(call);
}

// --- The commands

void Console::runPluginLoad(const Invocation& call) {
  const std::string given = call.rest();
  const std::filesystem::path path = resolvePlugin(given);
  std::error_code error;
  if (path.parent_path() == pluginDir_ &&
      !std::filesystem::exists(path, error)) {
    // A name of the plugin folder that is not there may be one mistyped
    // (only its case, say): the names that are there are the guesses.
    const std::vector<std::string> modules = moduleNames();
    const std::vector<std::string_view> names(modules.begin(), modules.end());
    const std::string_view name =
        hasModuleSuffix(given) ? std::string_view(given).substr(
                                     0, given.size() - kModuleSuffix.size())
                               : std::string_view(given);
    const std::string hint = suggestion(name, names);
    if (!hint.empty()) {
      throw ConsoleError("cannot load " + inQuotes(path.string()) +
                         ": no such file" + hint);
    }
  }
  const LoadedPlugin& plugin = loader_.loadFile(path);
  say({{"loaded " + plugin.className + ' ' + plugin.version + " (" +
        plugin.displayName + ")"}});
}

void Console::runPluginUnload(const Invocation& call) {
  const std::string& className = call.arguments()[0].text;
  if (loader_.find(className) == nullptr) {
    const std::vector<std::string> loaded = loadedPluginNames();
    const std::vector<std::string_view> names(loaded.begin(), loaded.end());
    throw ConsoleError("no plugin " + className + " is loaded" +
                       suggestion(className, names));
  }
  loader_.unload(className);
  say({{"unloaded " + className}});
}

void Console::runPluginList(const Invocation& /*call*/) {
  if (loader_.plugins().empty()) {
    say({{"no plugins loaded"}});
  }
  for (const auto& plugin : loader_.plugins()) {
    say({{plugin->className + ' ' + plugin->version + " (" +
          plugin->displayName + ")"}});
  }
}

void Console::runVariable(const Invocation& call) {
  const std::string_view name = call.name();
  const std::string value = call.rest();
  if (call.arguments().empty()) {
    say({{std::string(name) + " = " + inQuotes(host_.cvarValue(name))}});
  } else {
    host_.setCvarChecked(name, value);
  }
}

void Console::runMap(const Invocation& call) {
  const auto arguments = call.arguments();
  if (!arguments.empty() && trim(arguments[0].text).empty()) {
    throw ConsoleError("a map needs a name, not " +
                       inQuotes(arguments[0].text) + " (map alone loads " +
                       std::string(kDefaultMap) + ")");
  }
  const std::string map(arguments.empty() ? kDefaultMap : arguments[0].text);
  say({{"map " + map + ": a new match at 0:0"}});
  host_.loadMap(map);
}

void Console::runGoal(const Invocation& call) {
  host_.scoreGoal(parseTeam(call.arguments()[0].text));
  if (host_.match()) {
    const auto& scores = host_.match()->scores;
    say({{"score "},
         {"blue " + std::to_string(scores[0]), Paint::Blue},
         {", "},
         {"orange " + std::to_string(scores[1]), Paint::Orange}});
    say({{"pickups: "},
         {"blue " + describePickups(host_, Team::Blue), Paint::Blue},
         {"; "},
         {"orange " + describePickups(host_, Team::Orange), Paint::Orange}});
  }
}

void Console::runScore(const Invocation& call) {
  const auto arguments = call.arguments();
  // One after the other: as two arguments of one call they would be read in
  // any order, and the wrong one blamed.
  const std::int32_t blue = parseScore(arguments[0].text);
  const std::int32_t orange = parseScore(arguments[1].text);
  host_.setScores(blue, orange);
}

void Console::runMatch(const Invocation& call) {
  const std::string_view which = call.arguments()[0].text;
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
    say({{"match: none"}});
  } else {
    std::string state = "match: ";
    state += match->ended ? "ended" : "running";
    if (!host_.mapName().empty()) {
      state += " on " + host_.mapName();
    }
    say({{state + ", "},
         {"blue " + std::to_string(match->scores[0]), Paint::Blue},
         {", "},
         {"orange " + std::to_string(match->scores[1]), Paint::Orange}});
  }
  for (const Team team : {Team::Blue, Team::Orange}) {
    say({{std::string(teamName(team)) + " pickups: ", teamPaint(team)},
         {describePickups(host_, team)}});
  }
}

void Console::runPickupSwitch(const Invocation& call) {
  // The table recognised the name, so it parses.
  const PickupSwitch which = *parsePickupSwitch(call.name());
  if (call.arguments().empty()) {
    const bool on = host_.pickupEnabled(which);
    say({{std::string(call.name()) + " = \"" + (on ? "1" : "0") + "\""}});
    return;
  }
  // Blanks around a quoted value go, as they would in a command a plugin
  // sends.
  host_.setPickupSwitch(which, trim(call.rest()));
}

void Console::runTrace(const Invocation& call) {
  const auto arguments = call.arguments();
  if (arguments.empty()) {
    say({{std::string("trace = \"") + (trace_ ? "1" : "0") + "\""}});
  } else {
    trace_ = parseSwitchValue("trace", arguments[0].text);
  }
}

void Console::writeCommandHelp(const Command& command, std::string_view name) {
  say({{"usage: " + command.usage(name)}});
  say({{"  " + std::string(command.summary)}});
}

void Console::runHelp(const Invocation& call) {
  const auto arguments = call.arguments();
  if (arguments.empty()) {
    for (const std::string& line : helpLines()) {
      say({{line}});
    }
    return;
  }
  const std::string_view name = arguments[0].text;
  const std::string_view second = arguments.size() > 1
                                      ? std::string_view(arguments[1].text)
                                      : std::string_view();
  bool found = false;
  for (const Command& command : commands()) {
    if (command.recognised == Recognised::Variable || !matches(command, name) ||
        (!second.empty() && command.subcommand != second)) {
      continue;
    }
    writeCommandHelp(command, name);
    if (command.recognised == Recognised::PickupSwitch) {
      if (const auto which = parsePickupSwitch(name)) {
        const bool on = host_.pickupEnabled(*which);
        say({{"  now \"" + std::string(on ? "1" : "0") + "\""}});
      }
    }
    found = true;
  }
  if (!found && second.empty() && host_.hasCvar(name)) {
    const CVarInfo info = host_.cvarInfo(name);
    say({{std::string(name) + " = " + inQuotes(info.value) + " (default " +
          inQuotes(info.defaultValue) + ")"}});
    say({{info.range.bounded() ? "  takes " + describeRange(info.range)
                               : std::string("  takes any text")}});
    if (!info.description.empty()) {
      for (const std::string& line : wrap(info.description, 78)) {
        say({{"  " + line}});
      }
    }
    found = true;
  }
  if (!found) {
    const std::string what =
        second.empty() ? std::string(name)
                       : std::string(name) + " " + std::string(second);
    const std::string hint = suggestionFor(what);
    // One name may be a plugin's variable, which is not there before the
    // plugin is loaded.
    const char* const lists =
        second.empty()
            ? " (help lists them; a plugin adds its variables when it is "
              "loaded)"
            : " (help lists them)";
    throw ConsoleError("help: no command or variable " + inQuotes(what) +
                       (hint.empty() ? lists : hint));
  }
}

void Console::runQuit(const Invocation& /*call*/) { finished_ = true; }

// --- Help and completion

std::vector<std::string> Console::helpLines() const {
  // Summaries start in one column, and each is written short enough to fit
  // on one line after it, within 80 columns; a usage wider than that column
  // (the pickup switches) stands on a line of its own, its summary below in
  // the column. The variables, which plugins name, take as many lines as
  // they need.
  constexpr std::size_t kLineWidth = 80;
  constexpr std::size_t kColumn = 23;
  std::vector<std::string> lines;
  const auto line = [&lines](std::string text) {
    lines.push_back(std::move(text));
  };
  for (const Command& command : commands()) {
    std::string names;
    for (const std::string_view name : splitWords(command.names)) {
      names += (names.empty() ? "" : ", ") + std::string(name);
    }
    std::string first = command.usage(names);
    if (first.size() + 2 > kColumn) {
      line(first);
      first.clear();
    }
    first.resize(kColumn, ' ');
    line(first.append(command.summary));
  }
  std::vector<std::string> names = host_.cvarNames();
  std::string variables = "variables:";
  if (names.empty()) {
    variables += " none yet (a plugin registers its own)";
  }
  for (const std::string& variable : names) {
    variables += ' ' + variable;
  }
  const std::vector<std::string> wrapped = wrap(variables, kLineWidth - 2);
  for (std::size_t i = 0; i < wrapped.size(); ++i) {
    line((i == 0 ? "" : "  ") + wrapped[i]);
  }
  line("help NAME tells more of one command or variable");
  return lines;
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
    // Only plugins: the folder also holds the SDK and other libraries,
    // which a load would refuse. The file is read, not loaded, so that no
    // code of a module runs for a completion.
    if (hasModuleSuffix(it->path().filename().string()) &&
        moduleExports(it->path(), "exports")) {
      names.push_back(it->path().stem().string());
    }
  }
  return names;
}

const std::vector<std::string>& Console::fixedNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const Command& command : commands()) {
      if (command.recognised == Recognised::ByName) {
        for (const std::string_view name : splitWords(command.names)) {
          all.emplace_back(name);
        }
      } else if (command.recognised == Recognised::PickupSwitch) {
        for (const Team team : {Team::Blue, Team::Orange}) {
          for (std::size_t pickup = 0; pickup < kSpecialPickups.size();
               ++pickup) {
            all.push_back(pickupSwitchName({team, pickup}));
          }
        }
      }
    }
    std::sort(all.begin(), all.end());
    return all;
  }();
  return names;
}

std::vector<std::string> Console::knownNames() const { return completions(""); }

std::string Console::suggestionFor(std::string_view word) const {
  // The fixed names are made once; only the variables are read each time, so
  // that a script of many mistyped lines does not build 22 switch names for
  // each.
  const std::vector<std::string> variables = host_.cvarNames();
  const std::vector<std::string>& fixed = fixedNames();
  std::vector<std::string_view> names;
  names.reserve(fixed.size() + variables.size());
  std::merge(fixed.begin(), fixed.end(), variables.begin(), variables.end(),
             std::back_inserter(names), std::less<>());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return suggestion(word, names);
}

std::vector<std::string> Console::completions(std::string_view head) const {
  const std::vector<std::string_view> words = splitWords(head);
  std::vector<std::string> result;
  if (words.empty()) {
    // Command names, pickup switches and variables.
    const std::vector<std::string> variables = host_.cvarNames();
    const std::vector<std::string>& fixed = fixedNames();
    std::merge(fixed.begin(), fixed.end(), variables.begin(), variables.end(),
               std::back_inserter(result));
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
  }
  const auto add = [&result](std::string_view text) {
    for (const std::string_view word : splitWords(text)) {
      result.emplace_back(word);
    }
  };
  for (const Command& command : commands()) {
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
  // A separator makes a path, and so does a drive on Windows ("Z:PickLadder"
  // names a file in drive Z's current folder: joined to the plugin folder it
  // would replace it).
  std::filesystem::path given(nameOrPath);
  if (nameOrPath.find_first_of(kPathSeparators) != std::string_view::npos ||
      given.has_root_name()) {
    return given;
  }
  if (!hasModuleSuffix(nameOrPath)) {
    given += kModuleSuffix;
  }
  return pluginDir_ / given;
}

}  // namespace korrin
