// Preloaded into a program under test (LD_PRELOAD) to make its standard input
// fail part-way: once KORRIN_TEST_READ_BYTES bytes of descriptor 0 have been
// read, every further read of it fails with EIO, as a disk or a terminal line
// that went bad would. Other descriptors read as usual.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

using ReadFunction = ssize_t (*)(int, void*, size_t);

size_t gLeft = 0;
bool gCounting = false;

}  // namespace

extern "C" ssize_t read(int fd, void* bytes, size_t count) {
  static const auto real =
      reinterpret_cast<ReadFunction>(::dlsym(RTLD_NEXT, "read"));
  static const bool started = [] {
    const char* limit = std::getenv("KORRIN_TEST_READ_BYTES");
    gCounting = limit != nullptr;
    gLeft = gCounting ? std::strtoul(limit, nullptr, 10) : 0;
    return true;
  }();
  static_cast<void>(started);
  if (fd != 0 || !gCounting) {
    return real(fd, bytes, count);
  }
  if (gLeft == 0) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = real(fd, bytes, count < gLeft ? count : gLeft);
  if (got > 0) {
    gLeft -= static_cast<size_t>(got);
  }
  return got;
}
