/*
 * Turns typed lines into actions on the host and the plugin loader, and writes the results to two
 * streams. A line enters through execute, which trims it and hands it to run; run chooses a branch
 * by the first word. The parsing helpers throw ConsoleError, and execute turns whatever exception
 * escapes run into one line on the error stream and a false result, so a failed line does not end
 * the console. The host reports back through the listener callbacks, which print to the ordinary
 * stream. Completion runs nothing: it reads the fixed word lists and the current state of the
 * host, the loader and the plugin folder.
 */
#include "korrin/console.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "korrin/text.h"

namespace korrin {

namespace {

// A console line that cannot be carried out as written.
class ConsoleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CommandHelp {
  // A usage text of up to 21 characters keeps its summary in line with the others in writeHelp; a
  // longer one pushes its own summary to the right.
  std::string_view usage;
  std::string_view summary;
};

// The commands in the order `help` lists them.
constexpr CommandHelp kCommands[] = {
    {"plugin load NAME|PATH", "load NAME" KORRIN_MODULE_SUFFIX
                              " from the plugin folder, or the module at PATH"},
    {"plugin unload NAME", "unload the plugin of that class"},
    {"plugin list", "the loaded plugins with display name and version"},
    {"NAME [VALUE]", "print a console variable, or set it"},
    {"map [NAME]", "load a map: a new match at 0:0, then the map-load event"},
    {"goal blue|orange", "that team scores, then the post-goal event"},
    {"score BLUE ORANGE", "set both scores, without an event"},
    {"match none|new", "no running match, or a new one at 0:0, no events"},
    {"status", "the match, both scores and each team's enabled pickups"},
    {"rumble_enable_TEAM_SpecialPickup_PICKUP 0|1",
     "the host's own pickup switch for one team (22 of them)"},
    {"trace [0|1]", "show every command a plugin executes as exec TEXT"},
    {"help", "this list"},
    {"quit, exit", "leave the console"},
};

// What tab completion offers for a line's first word, besides variable names
// and the 22 pickup switches: the command words of kCommands, sorted. A new
// command goes into both lists.
constexpr std::string_view kCommandWords[] = {
    "exit",   "goal", "help",  "map",    "match",
    "plugin", "quit", "score", "status", "trace",
};

// The words are views into `text`, not copies, so they may be used only as long as the caller's
// text lives. Blank text gives an empty vector.
std::vector<std::string_view> splitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = text.find_first_not_of(kBlank);
  while (at != std::string_view::npos) {
    const std::size_t end = text.find_first_of(kBlank, at);
    // For the last word `end` may be npos; substr cuts the overlong length down to what is left of
    // the text.
    words.push_back(text.substr(at, end - at));
    at = end == std::string_view::npos ? end
                                       : text.find_first_not_of(kBlank, end);
  }
  return words;
}

// The text after the first `count` words, trimmed.
std::string_view afterWords(std::string_view text, std::size_t count) {
  // Each round drops one word and the blanks after it, while blanks further on stay as typed. For
  // "plugin load my file" and a count of 2 the result is "my file". With fewer words than `count`
  // the text runs empty and stays so.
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

// Never returns, so code after a failed argument check can index the words without checking again.
[[noreturn]] void usage(std::string_view usageText) {
  throw ConsoleError("usage: " + std::string(usageText));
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

// Takes an optional minus sign and decimal digits, nothing else. "3x" is refused because parsing
// stops at the x, before the end of the word; "+3" is refused because from_chars accepts no plus
// sign.
std::int32_t parseScore(std::string_view word) {
  std::int32_t value = 0;
  const char* end = word.data() + word.size();
  const auto [ptr, error] = std::from_chars(word.data(), end, value);
  // Tested before the general failure so that 2147483648, a whole number too large for 32 bits,
  // gets a message that fits it.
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

// Stream formatting drops trailing zeros, so a bound of 1 reads "1" in an error message, where
// std::to_string would give "1.000000".
std::string formatBound(float bound) {
  std::ostringstream text;
  text << bound;
  return text.str();
}

}  // namespace

std::string describePickups(const Host& host, Team team) {
  std::string names;
  std::size_t count = 0;
  for (std::size_t i = 0; i < kSpecialPickups.size(); ++i) {
    if (host.pickupEnabled(team, i)) {
      // The counter rises with every enabled pickup, and its old value decides the separator:
      // nothing before the first name, a comma before later ones. The final count then tells
      // "none" and "all" from a partial list.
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

// The streams are held by reference and must outlive the console, since unloading plugins during
// destruction can still produce output. The host is given this object's address as its listener,
// so the console must stay where it was built.
Console::Console(std::filesystem::path pluginDir, std::ostream& out,
                 std::ostream& err)
    : pluginDir_(std::move(pluginDir)), out_(out), err_(err) {
  host_.setListener(this);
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

// Returns true for blank lines and comments as well as for commands that succeed. The text is
// trimmed first, so an indented # still starts a comment.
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

void Console::run(std::string_view line) {
  const std::vector<std::string_view> words = splitWords(line);
  // Needs at least one word; execute guarantees it by returning early on blank text.
  const std::string_view name = words.front();
  const std::size_t arguments = words.size() - 1;
  if (name == "plugin") {
    // The rest of the line goes along unsplit, so that a module path containing blanks reaches the
    // loader whole.
    runPlugin(words, afterWords(line, 2));
  } else if (name == "map") {
    if (arguments > 1) {
      usage("map [NAME]");
    }
    const std::string map(arguments == 1 ? words[1] : kDefaultMap);
    // Printed before the load, so that log lines the map event causes appear below it.
    out_ << "map " << map << ": a new match at 0:0\n";
    host_.loadMap(map);
  } else if (name == "goal") {
    if (arguments != 1) {
      usage("goal blue|orange");
    }
    host_.scoreGoal(parseTeam(words[1]));
    // Asked after the goal, because there may be no running match whose scores could be read.
    if (host_.match()) {
      out_ << "score " << describeScores(*host_.match()) << '\n';
    }
  } else if (name == "score") {
    if (arguments != 2) {
      usage("score BLUE ORANGE");
    }
    // Both words are parsed before the host is called, so a bad second score leaves both scores as
    // they were.
    host_.setScores(parseScore(words[1]), parseScore(words[2]));
  } else if (name == "match") {
    if (arguments != 1 || (words[1] != "none" && words[1] != "new")) {
      usage("match none|new");
    }
    if (words[1] == "none") {
      host_.removeMatch();
    } else {
      host_.newMatch();
    }
  } else if (name == "status") {
    if (arguments != 0) {
      usage("status");
    }
    writeStatus();
  } else if (name == "trace") {
    if (arguments > 1) {
      usage("trace [0|1]");
    }
    if (arguments == 0) {
      out_ << "trace = \"" << (trace_ ? 1 : 0) << "\"\n";
    } else {
      // A word other than 0 or 1 throws before the assignment, and the earlier setting stays.
      trace_ = parseSwitch("trace", words[1]);
    }
  } else if (name == "help") {
    if (arguments != 0) {
      usage("help");
    }
    writeHelp(out_);
  } else if (name == "quit" || name == "exit") {
    if (arguments != 0) {
      usage(name);
    }
    // Only sets a flag: execute still returns true, and its result does not tell the caller that
    // the console is to close.
    finished_ = true;
  } else if (Host::isPickupCommand(name)) {
    // The whole line is passed on, argument included; its argument is not checked here.
    host_.runCommand(line);
  } else if (host_.hasCvar(name)) {
    // Variables are looked up last, so one named like a command word, "goal" for instance, cannot
    // be reached by typing its name. The value is the rest of the line and may contain blanks.
    runVariable(name, afterWords(line, 1));
  } else {
    throw ConsoleError("unknown command or variable " + inQuotes(name) +
                       " (help lists the commands)");
  }
}

void Console::runPlugin(const std::vector<std::string_view>& words,
                        std::string_view rest) {
  const std::string_view sub = words.size() > 1 ? words[1] : "";
  if (sub == "load") {
    if (rest.empty()) {
      usage("plugin load NAME|PATH");
    }
    const std::filesystem::path path = resolvePlugin(rest);
    std::error_code error;
    // The overload with an error code reports failure through the type instead of throwing. A path
    // that cannot be examined, for lack of permission say, has neither of the two types tested
    // here and ends in the "not a regular file" message.
    const auto type = std::filesystem::status(path, error).type();
    if (type == std::filesystem::file_type::not_found) {
      throw ConsoleError("cannot load " + inQuotes(path.string()) +
                         ": no such file");
    }
    // A pipe or a device could block the load for ever.
    if (type != std::filesystem::file_type::regular) {
      throw ConsoleError("cannot load " + inQuotes(path.string()) +
                         ": not a regular file");
    }
    const LoadedPlugin& plugin = loader_.load(path);
    out_ << "loaded " << plugin.className << ' ' << plugin.version << " ("
         << plugin.displayName << ")\n";
  } else if (sub == "unload") {
    // Unlike load, this takes exactly one word, and it is the class name that `plugin list` prints
    // first, not a file name.
    if (words.size() != 3) {
      usage("plugin unload NAME");
    }
    const std::string className(words[2]);
    loader_.unload(className);
    out_ << "unloaded " << className << '\n';
  } else if (sub == "list") {
    if (words.size() != 2) {
      usage("plugin list");
    }
    if (loader_.plugins().empty()) {
      out_ << "no plugins loaded\n";
    }
    for (const auto& plugin : loader_.plugins()) {
      out_ << plugin->className << ' ' << plugin->version << " ("
           << plugin->displayName << ")\n";
    }
  } else {
    usage("plugin load NAME|PATH, plugin unload NAME or plugin list");
  }
}

// A text with a separator is used as it stands: no suffix is added, and a relative path starts at
// the working directory. A bare name is looked up in the plugin folder, with the module suffix
// added if it lacks one.
std::filesystem::path Console::resolvePlugin(
    std::string_view nameOrPath) const {
#if defined(_WIN32)
  constexpr std::string_view kSeparators = "/\\";
#else
  constexpr std::string_view kSeparators = "/";
#endif
  if (nameOrPath.find_first_of(kSeparators) != std::string_view::npos) {
    return std::filesystem::path(nameOrPath);
  }
  std::string file(nameOrPath);
  if (!file.ends_with(kModuleSuffix)) {
    file += kModuleSuffix;
  }
  return pluginDir_ / file;
}

// Without a value the variable is printed, so a variable cannot be set to empty text from here.
// Quotes have no special meaning and would become part of the value.
void Console::runVariable(std::string_view name, std::string_view value) {
  if (value.empty()) {
    out_ << name << " = " << inQuotes(host_.cvarValue(name)) << '\n';
    return;
  }
  // A plugin may have given the variable a range; the latest registration
  // holds. The host itself keeps any text, so the range is checked here.
  const auto& registrations = host_.registrations();
  // Searching from the back finds the latest registration of the name; a variable registered twice
  // is held to the second range.
  const auto found =
      std::find_if(registrations.rbegin(), registrations.rend(),
                   [&](const CVarRegistration& r) { return r.name == name; });
  if (found != registrations.rend() && (found->hasMin || found->hasMax)) {
    double number = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, error] = std::from_chars(value.data(), end, number);
    // The whole text must be a number. from_chars also reads "inf", which would satisfy a lone
    // lower bound, so finite values are required as well.
    const bool isNumber =
        error == std::errc{} && ptr == end && std::isfinite(number);
    // Both bounds are inclusive. With a range of 0 to 1, "1" passes, while "2" is refused with
    // "takes a number from 0 to 1".
    const bool inRange = isNumber && (!found->hasMin || number >= found->min) &&
                         (!found->hasMax || number <= found->max);
    if (!inRange) {
      std::string range = "a number";
      if (found->hasMin && found->hasMax) {
        range += " from " + formatBound(found->min) + " to " +
                 formatBound(found->max);
      } else if (found->hasMin) {
        range += " of at least " + formatBound(found->min);
      } else {
        range += " of at most " + formatBound(found->max);
      }
      throw ConsoleError(std::string(name) + " takes " + range + ", not " +
                         inQuotes(value));
    }
  }
  // The text is stored as typed, not as the number parsed above: "1.0" stays "1.0".
  host_.setCvar(name, std::string(value));
}

void Console::writeStatus() {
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

void Console::writeHelp(std::ostream& out) const {
  // Wide enough for all but the pickup switches, which would push every
  // summary past the edge of a terminal.
  constexpr std::size_t kWidth = 23;
  for (const CommandHelp& command : kCommands) {
    const std::size_t used = command.usage.size();
    // The test comes before the subtraction because the sizes are unsigned: for the 43-character
    // pickup usage, 23 - 43 would wrap to a huge count. That row gets two blanks instead; "help"
    // gets 19.
    out << command.usage
        << std::string(used + 2 <= kWidth ? kWidth - used : 2, ' ')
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

// `head` is the part of the line before the word being completed: the number of words in it
// decides what is offered. A half-typed word must not be included, as it would count as finished.
// The candidates are not filtered by what has been typed so far.
std::vector<std::string> Console::completions(std::string_view head) const {
  const std::vector<std::string_view> words = splitWords(head);
  std::vector<std::string> result;
  if (words.empty()) {
    result.assign(std::begin(kCommandWords), std::end(kCommandWords));
    for (const Team team : {Team::Blue, Team::Orange}) {
      for (const std::string_view pickup : kSpecialPickups) {
        result.push_back("rumble_enable_" + std::string(teamName(team)) +
                         "_SpecialPickup_" + std::string(pickup));
      }
    }
    for (std::string& name : host_.cvarNames()) {
      result.push_back(std::move(name));
    }
  } else if (words.size() == 1) {
    const std::string_view name = words[0];
    if (name == "plugin") {
      result = {"list", "load", "unload"};
    } else if (name == "goal") {
      result = {"blue", "orange"};
    } else if (name == "match") {
      result = {"new", "none"};
    } else if (name == "trace" || Host::isPickupCommand(name)) {
      result = {"0", "1"};
    }
  } else if (words.size() == 2 && words[0] == "plugin") {
    if (words[1] == "unload") {
      for (const auto& plugin : loader_.plugins()) {
        result.push_back(plugin->className);
      }
    } else if (words[1] == "load") {
      std::error_code error;
      // Both the constructor and increment report through `error`, so a missing or unreadable
      // plugin folder yields no names, or those found so far, instead of an exception.
      for (std::filesystem::directory_iterator it(pluginDir_, error), end;
           !error && it != end; it.increment(error)) {
        if (it->path().extension() == kModuleSuffix) {
          // Offered without the suffix, which resolvePlugin adds again when the name is loaded.
          result.push_back(it->path().stem().string());
        }
      }
    }
  }
  std::sort(result.begin(), result.end());
  // Removes only neighbours that are equal, hence the sort before it. A duplicate arises when a
  // variable shares its name with a command word.
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

}  // namespace korrin
