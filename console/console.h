// The console of the stand-in host: it takes one line at a time, as a user
// types it or a script holds it, and carries it out on a Host of its own with
// the plugins it has loaded.
//
// The console needs no terminal: it writes to the two streams it is given, so
// a script, a test or a fuzzer can drive it like a person at a prompt. Every
// line, whatever it holds, either succeeds or fails with one line on the error
// stream; none throws, and none can bring the console down.
//
// Output, line by line, so that a transcript can be compared:
//   [NAME] TEXT       a line that the plugin of class NAME logged
//   [korrin] TEXT     a line of the host's own log: a plugin's hook or onLoad
//                     that threw, a plugin command that the host refused. The
//                     host carried on, so the console line still succeeds.
//   exec TEXT         with trace on, a command a plugin executes, exactly as
//                     received, before it takes effect
//   match ended       a plugin ended the match
//
// Whatever the console echoes (a name, a value, a plugin's log line) is
// written with its control bytes as visible escapes (\x1b, \0), so that
// no line of input or of a plugin can act on the terminal or be cut short.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/paint.h"
#include "loader/plugin_loader.h"
#include "sdk/host.h"

namespace korrin {

// How the console marks up its output, where the stream shows ANSI colours
// (the caller knows; the console never asks a terminal).
struct ConsoleStyle {
  // Teams in their colours; plugins' log lines, the host's and traced
  // commands set apart from the console's own answers.
  bool colourOut = false;
  // Errors in red.
  bool colourErr = false;
};

// A console line that cannot be carried out as written.
class ConsoleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Word;  // console/words.h

class Console : private HostListener {
 public:
  // `pluginDir` is where `plugin load NAME` looks for NAME.so. Output goes to
  // `out`, errors to `err`; both must outlive the console.
  Console(std::filesystem::path pluginDir, std::ostream& out,
          std::ostream& err);
  // Unloads every plugin, the last loaded first; what they log meanwhile is
  // still written out.
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Carries out one console line. Blank lines and lines starting with "//" or
  // "#" do nothing and succeed. Returns false if the line failed, after
  // writing `errorPrefix` and what was wrong, as one line, to the error
  // stream.
  bool execute(std::string_view line, std::string_view errorPrefix = {});
  // The same for line `number` of a script called `where`: an error is
  // written after "WHERE:NUMBER: ".
  bool execute(std::string_view line, std::string_view where,
               std::size_t number);

  // Whether a `quit` or `exit` line has run. Lines after it still run if
  // given; stopping is the caller's choice.
  bool finished() const { return finished_; }

  // Whether every command a plugin executes is shown as "exec TEXT".
  bool trace() const { return trace_; }
  void setTrace(bool on) { trace_ = on; }

  void setStyle(ConsoleStyle style);

  // The words that may stand after `head`, the part of a line before the word
  // being completed: command and variable names first, then a command's own
  // words (teams, subcommands, loaded plugins, modules in the plugin folder).
  // Sorted and not yet filtered by what has been typed of the word.
  std::vector<std::string> completions(std::string_view head) const;

  // Every command, one line each, and the variables known right now; no line
  // is wider than 80 columns.
  // The lines of `help` alone, unescaped: runHelp says each through the
  // painter, as every line.
  std::vector<std::string> helpLines() const;

 private:
  struct Command;
  struct Invocation;
  using Handler = void (Console::*)(const Invocation&);
  using WordSource = std::vector<std::string> (Console::*)() const;

  // Every command, in the order help lists them. Help, completion, usage
  // errors and dispatch all read this one table.
  static std::span<const Command> commands();

  void onLog(const LogLine& line) override;
  void onCommand(const CommandRecord& command) override;
  void onEndGame() override;

  // Carries out a line that is not blank; throws what is wrong.
  void run(std::string_view line);
  // Runs the command of the line's words, or throws its usage error where it
  // was given too few or too many arguments.
  void dispatch(const Command& command, std::string_view line,
                const std::vector<Word>& words);
  bool matches(const Command& command, std::string_view word) const;
  // One line of output: every line the console writes goes through its two
  // painters.
  void say(std::initializer_list<Piece> pieces) {
    outPainter_.writeLine(out_, pieces);
  }

  void runPluginLoad(const Invocation& call);
  void runPluginUnload(const Invocation& call);
  void runPluginList(const Invocation& call);
  void runVariable(const Invocation& call);
  void runMap(const Invocation& call);
  void runGoal(const Invocation& call);
  void runScore(const Invocation& call);
  void runMatch(const Invocation& call);
  void runStatus(const Invocation& call);
  void runPickupSwitch(const Invocation& call);
  void runTrace(const Invocation& call);
  void runHelp(const Invocation& call);
  void runQuit(const Invocation& call);

  // What completion offers after "plugin unload" and "plugin load".
  std::vector<std::string> loadedPluginNames() const;
  std::vector<std::string> moduleNames() const;
  // Every command name, pickup switch and variable: what help NAME and
  // completion of a first word offer.
  std::vector<std::string> knownNames() const;
  // The command names and pickup switches, sorted: the known names that never
  // change. A name of several rows ("plugin") comes once a row; its users
  // merge the variables in and drop repeats then.
  static const std::vector<std::string>& fixedNames();
  // The suggestion for an unknown name among the known ones.
  std::string suggestionFor(std::string_view word) const;
  void writeCommandHelp(const Command& command, std::string_view name);

  std::filesystem::path resolvePlugin(std::string_view nameOrPath) const;

  std::filesystem::path pluginDir_;
  std::ostream& out_;
  std::ostream& err_;
  bool trace_ = false;
  bool finished_ = false;
  Painter outPainter_;
  Painter errPainter_;
  // Declared after the host, so destroyed before it: unloading needs the host.
  Host host_;
  PluginLoader loader_{host_};
};

}  // namespace korrin
