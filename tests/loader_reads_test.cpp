// The loader reads a module's headers with pread and checks the file's type
// again on the descriptor it opened. A local file gives neither a short read
// nor an interrupted one, and is not replaced between the two checks, but a
// network or user-space file system may read in pieces, a signal may
// interrupt a read, and a name may be swapped for a FIFO, or for another
// module, at any moment. This program puts its own pread, fstat and dlopen in
// front of the C library's (the executable's definitions come first in symbol
// lookup) to make each happen.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "loader/module.h"
#include "tests/fixtures/crafted_modules.h"

namespace {

enum class Reads { kWhole, kInPieces, kInterrupted, kFailing, kEndsAfterEintr };

// Set by a test, read by the definitions below.
Reads reads = Reads::kWhole;
bool descriptorIsFifo = false;
int readCalls = 0;

// A file renamed over another right before this process (not a trial's
// child) asks the system loader to load a module through its descriptor,
// once.
struct Swap {
  std::string from;
  std::string to;
  pid_t in;
};
std::optional<Swap> swap;

// The stretch each interrupted read gets: odd, so that no header or table
// lands on a piece's edge by chance. Read in pieces, each call gets one byte.
constexpr std::size_t kPiece = 7;

// Sets the mode for one test, and restores the C library's behaviour at its
// end whatever happens in between.
class Faults {
 public:
  explicit Faults(Reads mode, bool fifo = false) {
    reads = mode;
    descriptorIsFifo = fifo;
    readCalls = 0;
  }
  Faults(const Faults&) = delete;
  Faults& operator=(const Faults&) = delete;
  ~Faults() {
    reads = Reads::kWhole;
    descriptorIsFifo = false;
  }
};

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

std::string openError(const std::filesystem::path& path) {
  try {
    korrin::Module::open(path);
  } catch (const korrin::ModuleError& error) {
    return error.what();
  }
  return "";
}

}  // namespace

extern "C" ssize_t pread(int fd, void* into, std::size_t length, off_t offset) {
  using Pread = ssize_t (*)(int, void*, std::size_t, off_t);
  static const Pread real = next<Pread>("pread");
  ++readCalls;
  if (reads != Reads::kWhole) {
    // What a read does not reach holds what was there before: here a
    // pattern, so that a byte the loader never read shows.
    std::memset(into, 0xA5, length);
  }
  switch (reads) {
    case Reads::kWhole:
      break;
    case Reads::kInPieces:
      length = std::min<std::size_t>(length, 1);
      break;
    case Reads::kInterrupted:
      // Every other call is interrupted before it reads a byte; the others
      // read in pieces.
      if (readCalls % 2 == 1) {
        errno = EINTR;
        return -1;
      }
      length = std::min(length, kPiece);
      break;
    case Reads::kEndsAfterEintr:
      // The first call is interrupted; every later one finds the file's end
      // and, as a successful call does, leaves errno as it was. A reader
      // that took that for another interruption would never stop: after a
      // thousand calls, the reads fail, so that the test sees it.
      if (readCalls == 1) {
        errno = EINTR;
        return -1;
      }
      if (readCalls > 1000) {
        errno = EIO;
        return -1;
      }
      return 0;
    case Reads::kFailing: {
      // A failed read may still have written the bytes: they are not to be
      // trusted.
      const ssize_t got = real(fd, into, length, offset);
      if (got >= 0) {
        errno = EIO;
        return -1;
      }
      return got;
    }
  }
  return real(fd, into, length, offset);
}

extern "C" int fstat(int fd, struct stat* status) noexcept {
  using Fstat = int (*)(int, struct stat*);
  static const Fstat real = next<Fstat>("fstat");
  const int result = real(fd, status);
  if (result == 0 && descriptorIsFifo) {
    // What a name swapped for a FIFO after the first check opens.
    status->st_mode = static_cast<mode_t>(
        (status->st_mode & ~static_cast<mode_t>(S_IFMT)) | S_IFIFO);
  }
  return result;
}

extern "C" void* dlopen(const char* name, int mode) noexcept {
  using Dlopen = void* (*)(const char*, int);
  static const Dlopen real = next<Dlopen>("dlopen");
  if (swap && swap->in == ::getpid() && (mode & RTLD_NOLOAD) == 0 &&
      name != nullptr && std::string_view(name).starts_with("/proc/self/fd/")) {
    std::rename(swap->from.c_str(), swap->to.c_str());
    swap.reset();
  }
  return real(name, mode);
}

namespace {

// A module made byte by byte, exporting "getPlugin" alone, whose name is
// the last of its string table and of the file: the read of the table ends
// with the name's NUL, and only a reader that reads that last byte too
// finds the export.
class CraftedModule {
 public:
  CraftedModule()
      : path_(std::filesystem::temp_directory_path() /
              ("pickladder_crafted_" + std::to_string(::getpid()) + ".so")) {
    std::ofstream(path_, std::ios::binary)
        << crafted::elf({1}, std::string("\0getPlugin\0", 11)).bytes;
  }
  CraftedModule(const CraftedModule&) = delete;
  CraftedModule& operator=(const CraftedModule&) = delete;
  ~CraftedModule() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(ModuleReads, AModuleReadInPiecesOrInterruptedReadsAsAWholeOne) {
  const CraftedModule crafted;
  for (const Reads mode : {Reads::kInPieces, Reads::kInterrupted}) {
    const Faults faults(mode);
    EXPECT_TRUE(korrin::moduleExports(crafted.path(), "getPlugin"))
        << static_cast<int>(mode);
    EXPECT_TRUE(korrin::moduleExports(PICKLADDER_MODULE, "exports"))
        << static_cast<int>(mode);
    EXPECT_TRUE(korrin::moduleExports(PICKLADDER_MODULE, "getPlugin"))
        << static_cast<int>(mode);
    EXPECT_FALSE(korrin::moduleExports(PICKLADDER_MODULE, "no_such_export"))
        << static_cast<int>(mode);
    EXPECT_EQ(openError(PICKLADDER_MODULE), "") << static_cast<int>(mode);
    // The pieces were many: the readers went through this definition.
    EXPECT_GT(readCalls, 100) << static_cast<int>(mode);
  }
}

// A read that fails is no module's headers, whatever it left in the buffer:
// the export is not found, and whether the file is whole cannot be told, so
// the system loader is left to load it or say why not.
TEST(ModuleReads, AFailingReadFindsNoExport) {
  const Faults faults(Reads::kFailing);
  EXPECT_FALSE(korrin::moduleExports(PICKLADDER_MODULE, "exports"));
  EXPECT_GT(readCalls, 0);
}

// A file that ends after an interrupted read has ended: the interruption,
// still in errno, is not taken for another one.
TEST(ModuleReads, AReadThatFindsTheEndAfterAnInterruptionStops) {
  const Faults faults(Reads::kEndsAfterEintr);
  EXPECT_FALSE(korrin::moduleExports(PICKLADDER_MODULE, "exports"));
  EXPECT_LT(readCalls, 10);
}

TEST(ModuleReads, ANameSwappedForAFifoAfterItsFirstCheckIsNotRead) {
  const Faults faults(Reads::kWhole, /*fifo=*/true);
  EXPECT_FALSE(korrin::moduleExports(PICKLADDER_MODULE, "exports"));
  EXPECT_EQ(openError(PICKLADDER_MODULE), "not a regular file");
  EXPECT_EQ(readCalls, 0);
}

// A module that cannot be loaded through the descriptor it was checked on
// (here one whose library is not beside it) is loaded by its path only if
// that still names the file checked. Swapped for another module in between,
// the path is not loaded: the checked module is refused in the system
// loader's words, and the other one, never checked, stays unloaded.
TEST(ModuleReads, AModuleSwappedForAnotherOnceCheckedIsNotLoadedByItsPath) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("pickladder_swapped_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path checked = folder / "Beside.so";
  const std::filesystem::path other = folder / "other.so";
  std::filesystem::copy_file(BESIDE_MODULE, checked);
  std::filesystem::copy_file(PICKLADDER_MODULE, other);
  // Beside both, so that the other module loads by its path, as the checked
  // one's own library, missing, would have let it.
  std::filesystem::copy_file(PLUGINSDK_LIBRARY, folder / "libpluginsdk.so");
  swap = Swap{other.string(), checked.string(), ::getpid()};
  const std::string error = openError(checked);
  const bool swapped = !swap.has_value();
  swap.reset();
  // The path now names the other module.
  void* otherLoaded = ::dlopen(checked.c_str(), RTLD_NOW | RTLD_NOLOAD);
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(swapped);
  // Its libraries are not found beside the descriptor.
  EXPECT_TRUE(error.ends_with(
      ".so: cannot open shared object file: No such file or directory"))
      << error;
  EXPECT_EQ(otherLoaded, nullptr);
}

}  // namespace
