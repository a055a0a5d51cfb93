// What the korrin program needs of the system it runs on: where it was started
// from, whether it talks to a terminal, and the interactive prompt.
//
// One source file per platform (terminal_posix.cpp, terminal_windows.cpp);
// the build picks the one for the target. On Windows there is no line-editing
// library: the prompt reads plain lines, without history or completion.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "console/console.h"

namespace korrin {

class StdoutWatch;

// The longest console line korrin takes, in bytes, whichever way it comes. A
// longer one is refused with its number and skipped, so that an input without
// line ends (`korrin < /dev/zero`) costs no more memory than this.
constexpr std::size_t kLongestLine = 64 * 1024;

// The folder of the running program, where the plugins are built. `argv0` is
// the fallback where the system cannot say.
std::filesystem::path programFolder(const char* argv0);

bool stdinIsTerminal();
bool stdoutIsTerminal();

// Whether standard output is a terminal that shows ANSI colours: not where
// TERM says "dumb" (on POSIX systems, nor where TERM is unset). On Windows
// this asks the console to show them, which it does only once asked.
bool stdoutShowsColour();
// The same for standard error.
bool stderrShowsColour();

struct InteractiveOptions {
  // Keep the lines typed in a file under the user's state folder
  // ($XDG_STATE_HOME/korrin/history, else ~/.local/state/korrin/history),
  // read at the start. Windows has no line editor here, so no history.
  bool history = true;
  // Checked after every line: once a write to standard output has failed,
  // the session ends (with status 1) instead of prompting on into nothing.
  const StdoutWatch* output = nullptr;
};

// Writes `banner`, then prompts for lines and runs each until `quit`, `exit`
// or the end of input (Ctrl-D on an empty line). Ctrl-C throws away the line
// being typed and prompts again. Returns the exit status: 1 when standard
// output failed (the caller says why) or the terminal could not be read (said
// here, and the line it cut not run), else 0.
int runInteractive(Console& console, std::string_view banner,
                   const InteractiveOptions& options);

}  // namespace korrin
