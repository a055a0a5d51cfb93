#include <editline/readline.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "korrin/terminal.h"

namespace korrin {

namespace {

// The completion callbacks of the line editor take no context of their own.
Console* gCompletingConsole = nullptr;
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

}  // namespace

std::filesystem::path programFolder(const char* argv0) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    return self.parent_path();
  }
  return std::filesystem::absolute(argv0, error).parent_path();
}

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool stdoutShowsColour() { return ::isatty(STDOUT_FILENO) == 1; }

int runInteractive(Console& console, std::string_view banner) {
  gCompletingConsole = &console;
  rl_readline_name = "korrin";
  rl_attempted_completion_function = completeWord;
  std::cout << banner << '\n';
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

}  // namespace korrin
