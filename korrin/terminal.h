// What the korrin program needs of the system it runs on: where it was started
// from, whether it talks to a terminal, and the interactive prompt.
//
// One source file per platform (terminal_posix.cpp, terminal_windows.cpp);
// the build picks the one for the target. On Windows there is no line-editing
// library: the prompt reads plain lines, without history or completion.
#pragma once

#include <filesystem>
#include <string_view>

#include "console/console.h"

namespace korrin {

// The folder of the running program, where the plugins are built. `argv0` is
// the fallback where the system cannot say.
std::filesystem::path programFolder(const char* argv0);

bool stdinIsTerminal();

// Whether standard output is a terminal that shows ANSI colours. On Windows
// this asks the console to show them, which it does only once asked.
bool stdoutShowsColour();
// The same for standard error.
bool stderrShowsColour();

struct InteractiveOptions {
  // Keep the lines typed in a file under the user's state folder
  // ($XDG_STATE_HOME/korrin/history, else ~/.local/state/korrin/history),
  // read at the start. Windows has no line editor here, so no history.
  bool history = true;
};

// Writes `banner`, then prompts for lines and runs each until `quit`, `exit`
// or the end of input (Ctrl-D on an empty line). Ctrl-C throws away the line
// being typed and prompts again. Returns the exit status.
int runInteractive(Console& console, std::string_view banner,
                   const InteractiveOptions& options);

}  // namespace korrin
