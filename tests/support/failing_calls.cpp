#include "tests/support/failing_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>

namespace korrin::test {

namespace {

struct Failure {
  bool armed = false;
  int skip = 0;
  int error = 0;
};

constexpr std::size_t kCalls = static_cast<std::size_t>(Call::Flock) + 1;
std::array<Failure, kCalls> gFailures;

// Whether this call of `call` is the one to fail; sets errno if so.
bool failsNow(Call call) {
  Failure& failure = gFailures[static_cast<std::size_t>(call)];
  if (!failure.armed) {
    return false;
  }
  if (failure.skip > 0) {
    --failure.skip;
    return false;
  }
  failure.armed = false;
  errno = failure.error;
  return true;
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void failCall(Call call, int error, int skip) {
  gFailures[static_cast<std::size_t>(call)] = {true, skip, error};
}

bool failurePending() {
  for (const Failure& failure : gFailures) {
    if (failure.armed) {
      return true;
    }
  }
  return false;
}

void clearFailures() { gFailures = {}; }

}  // namespace korrin::test

using korrin::test::Call;
using korrin::test::failsNow;
using korrin::test::kShort;
using korrin::test::real;

extern "C" {

int mkdir(const char* path, mode_t mode) noexcept {
  static const auto next = real<int (*)(const char*, mode_t)>("mkdir");
  return failsNow(Call::Mkdir) ? -1 : next(path, mode);
}

int stat(const char* path, struct stat* info) noexcept {
  static const auto next = real<int (*)(const char*, struct stat*)>("stat");
  return failsNow(Call::Stat) ? -1 : next(path, info);
}

int fstat(int fd, struct stat* info) noexcept {
  static const auto next = real<int (*)(int, struct stat*)>("fstat");
  return failsNow(Call::Fstat) ? -1 : next(fd, info);
}

ssize_t pread(int fd, void* bytes, size_t count, off_t offset) {
  static const auto next =
      real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (failsNow(Call::Pread)) {
    return errno == kShort ? next(fd, bytes, count < 1 ? count : 1, offset)
                           : -1;
  }
  return next(fd, bytes, count, offset);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (failsNow(Call::Write)) {
    if (errno == kShort) {
      return next(fd, bytes, count < 1 ? count : 1);
    }
    return errno == 0 ? 0 : -1;
  }
  return next(fd, bytes, count);
}

int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  return failsNow(Call::Fsync) ? -1 : next(fd);
}

int rename(const char* from, const char* to) noexcept {
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  return failsNow(Call::Rename) ? -1 : next(from, to);
}

int flock(int fd, int operation) noexcept {
  static const auto next = real<int (*)(int, int)>("flock");
  return failsNow(Call::Flock) ? -1 : next(fd, operation);
}

}  // extern "C"
