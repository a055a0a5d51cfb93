// What the tests that run a built program share: starting it on both
// platforms with its output going to files, and reading a file back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace korrin::test {

// Runs the program at `programPath` with `args`, standard input empty, its
// standard output and error to the two files (made anew). Waits for it and
// returns its exit status, 128 + the signal where a signal ended it, or -1
// if it could not be started. Nothing goes through a shell.
int runProgram(const std::string& programPath,
               const std::vector<std::string>& args, const std::string& outPath,
               const std::string& errPath);

// This process's id, for names of files that tests running side by side
// must not share.
unsigned long processId();

// The whole file, read as text (on Windows CRLF reads as a newline); "" for
// a file that cannot be read.
std::string readFile(const std::filesystem::path& path);

#if !defined(_WIN32)
// How many descriptors this process has open, as /proc/self/fd lists them
// (the listing's own included, the same in every count).
std::size_t openDescriptors();
#endif

}  // namespace korrin::test
