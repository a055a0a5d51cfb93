#include "tests/support/process.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>

#if !defined(_WIN32)
extern char** environ;
#endif

namespace korrin::test {

#if defined(_WIN32)

namespace {

// One argument as the C runtime's command-line splitting reads it back.
std::wstring quoted(const std::wstring& arg) {
  // An empty argument needs the quotes too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    return arg;
  }
  std::wstring result = L"\"";
  // Backslashes are held back until the next character shows whether to double them: for a\"b one
  // is pending at the quote, so 2 * 1 + 1 = 3 are written, giving "a\\\"b".
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal except before a quote.
    result.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    result += c;
  }
  // Trailing backslashes now stand before the closing quote; undoubled, the last would escape it
  // and run this argument into the next.
  result.append(2 * backslashes, L'\\');
  return result + L"\"";
}

}  // namespace

int runProgram(const std::string& programPath,
               const std::vector<std::string>& args, const std::string& outPath,
               const std::string& errPath) {
  const std::wstring program =
      std::filesystem::path(programPath).make_preferred().wstring();
  std::wstring commandLine = quoted(program);
  for (const std::string& arg : args) {
    commandLine += L" " + quoted(std::filesystem::path(arg).wstring());
  }
  // TRUE makes the handles inheritable, which the child needs to use them as its streams.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const auto open = [&](const std::string& path, DWORD access,
                        DWORD disposition) {
    return ::CreateFileW(std::filesystem::path(path).wstring().c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = open("NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = open(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = open(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to the command line, so it gets the string's own mutable buffer.
  const BOOL started =
      ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                       TRUE, 0, nullptr, nullptr, &startup, &process);
  // The child holds its own copies, so these are closed whether or not it started.
  for (HANDLE handle :
       {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle);
    }
  }
  if (!started) {
    return -1;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

unsigned long processId() { return ::GetCurrentProcessId(); }

#else

int runProgram(const std::string& programPath,
               const std::vector<std::string>& args, const std::string& outPath,
               const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Owned copies give argv writable pointers; argvText must not change once they are taken.
  std::vector<std::string> argvText = {programPath};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvText) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Failure comes back as the return value, and the path is used without a PATH search.
  const int spawned = posix_spawn(&pid, programPath.c_str(), &actions, nullptr,
                                  argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

unsigned long processId() { return static_cast<unsigned long>(::getpid()); }

#endif

std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

#if !defined(_WIN32)
std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}
#endif

}  // namespace korrin::test
