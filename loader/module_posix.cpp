#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "loader/module.h"
#include "loader/module_image.h"
#include "sdk/current_exception.h"

namespace korrin {

namespace {

// A module file opened for its headers. Only a regular file is opened at all:
// opening a FIFO waits for a writer, and reading one waits for data, so that
// a FIFO named like a module would hang whoever looks at the folder. The type
// is checked before opening, and again on the descriptor, opened without
// waiting, in case the name was replaced in between. A file that cannot be
// opened, or is not regular, reads as empty: no reader takes it for a module,
// and none reads a byte of it.
class FileSource : public image::Source {
 public:
  explicit FileSource(const std::filesystem::path& path) {
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0) {
      return;
    }
    if (!S_ISREG(status.st_mode)) {
      irregular_ = true;
      return;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      return;
    }
    if (::fstat(fd_, &status) != 0) {
      return;
    }
    if (!S_ISREG(status.st_mode)) {
      irregular_ = true;
      return;
    }
    size_ = static_cast<std::uint64_t>(status.st_size);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  ~FileSource() override {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  // Whether the name is of something other than a regular file.
  bool irregular() const { return irregular_; }
  // The open regular file, or -1.
  int descriptor() const { return irregular_ ? -1 : fd_; }
  // The open descriptor, now the caller's to close.
  int release() { return std::exchange(fd_, -1); }

  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, void* into, std::size_t length) override {
    auto* at = static_cast<char*>(into);
    while (length > 0) {
      const ssize_t got = ::pread(fd_, at, length, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return false;
      }
      at += got;
      offset += static_cast<std::uint64_t>(got);
      length -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_ = -1;
  bool irregular_ = false;
  std::uint64_t size_ = 0;
};

// What the child of a trial load tells its parent, as the first byte on the
// pipe: the system loader returned (whether it loaded the module or not), or
// the module's start-up ended in std::terminate, followed by what it threw.
constexpr char kReturned = 'R';
constexpr char kTerminated = 'T';
// No message of the child's is longer than the pipe takes in one write.
constexpr std::size_t kReportLimit = 512;

// The child's end of the pipe, for its terminate handler.
int gTrialPipe = -1;

void tellParent(const std::string& report) {
  const std::size_t length = std::min(report.size(), kReportLimit);
  const ssize_t written = ::write(gTrialPipe, report.data(), length);
  static_cast<void>(written);  // a parent that is gone reads nothing
}

[[noreturn]] void reportTermination() {
  std::string report(1, kTerminated);
  report += std::current_exception() ? "threw: " + describeCurrentException()
                                     : "called std::terminate";
  tellParent(report);
  ::_exit(1);
}

// The name the system loader knows a module by that was loaded through the
// descriptor `through`.
std::string throughName(int through) {
  return "/proc/self/fd/" + std::to_string(through);
}

// `descriptor`, or a copy of it above the standard streams if it is one of
// them: in a host started with its standard streams closed, as a daemon may
// be, a module's file and the trial's pipe are opened there.
int aboveStandardStreams(int descriptor) {
  return descriptor >= 0 && descriptor <= 2
             ? ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3)
             : descriptor;
}

// The child's side of a trial load of `name`, or of the module open on
// `through` if that is not -1: its standard streams go nowhere, faults take
// their default course (no handler of this process's runs), and a failure
// thrown out of the module's start-up reaches the terminate handler, never a
// frame of the system loader's. The pipe and the module's file are moved
// off the standard streams first, or the child would report to nowhere and
// load nothing.
[[noreturn]] void loadInChild(std::string name, int through, int pipe) {
  gTrialPipe = aboveStandardStreams(pipe);
  if (through >= 0) {
    name = throughName(aboveStandardStreams(through));
  }
  const int nowhere = ::open("/dev/null", O_RDWR);
  for (int stream = 0; stream <= 2; ++stream) {
    ::dup2(nowhere, stream);
  }
  for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGINT,
                          SIGTERM, SIGPIPE, SIGTRAP, SIGSYS}) {
    std::signal(fault, SIG_DFL);
  }
  std::set_terminate(reportTermination);
  [&name]() noexcept { ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL); }();
  tellParent(std::string(1, kReturned));
  ::_exit(0);
}

// Loads `name` (the module open on `through`, if that is not -1) once in a
// child process and says what became of the module's start-up there: empty
// if the system loader returned (having loaded it or not; the real load says
// why not), else what went wrong.
std::string trialLoad(const std::string& name, int through) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    return "";  // no trial: the load goes ahead as it always could
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    loadInChild(name, through, pipe[1]);
  }
  ::close(pipe[1]);
  if (child < 0) {
    ::close(pipe[0]);
    return "";
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The child has ended: all it wrote is in the pipe, and a process it left
  // behind holding the pipe cannot keep this read waiting.
  ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
  char report[kReportLimit];
  const ssize_t got = ::read(pipe[0], report, sizeof report);
  ::close(pipe[0]);
  if (got > 0 && report[0] == kReturned) {
    return "";
  }
  if (got > 0 && report[0] == kTerminated) {
    return "its start-up " +
           std::string(report + 1, static_cast<std::size_t>(got - 1));
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* meaning = ::strsignal(signal);
    return "its start-up was killed by signal " + std::to_string(signal) +
           (meaning != nullptr ? " (" + std::string(meaning) + ")" : "");
  }
  return "its start-up ended the process with exit status " +
         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

// Loads the module `name` (the module open on `through`, if that is not -1),
// after a trial load if `tried`, as the system loader finds it; null, with
// `error` saying why, if either fails.
void* load(const std::string& name, int through, std::string& error,
           bool tried) {
  error = tried ? trialLoad(name, through) : "";
  if (!error.empty()) {
    return nullptr;
  }
  // RTLD_LOCAL keeps one plugin's symbols out of the next one's way.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    error = reason != nullptr ? reason : "unknown dlopen failure";
    // The system names the file first; the caller names it already.
    if (error.starts_with(name + ": ")) {
      error.erase(0, name.size() + 2);
    }
  }
  return handle;
}

// A file, as the system tells one from another.
using FileId = std::pair<dev_t, ino_t>;
FileId fileId(int descriptor) {
  struct stat status = {};
  ::fstat(descriptor, &status);
  return {status.st_dev, status.st_ino};
}

// The descriptor each mapped module was loaded through, by its file. The
// system loader takes a file it has mapped already for that module, and
// adds the new name to the module's names: loading it again through that
// one descriptor keeps it at one name, and one descriptor held, however
// often it is loaded. Never destroyed: modules may be closed at exit.
std::map<FileId, int>& loadedThrough() {
  static auto* descriptors = new std::map<FileId, int>;
  return *descriptors;
}

// The descriptor the file open on `descriptor` is mapped through already,
// or -1. Its start-up has run then, and will not run again.
int mappedThrough(int descriptor) {
  auto& descriptors = loadedThrough();
  const auto found = descriptors.find(fileId(descriptor));
  if (found == descriptors.end()) {
    return -1;
  }
  if (void* mapped = ::dlopen(throughName(found->second).c_str(),
                              RTLD_NOW | RTLD_NOLOAD)) {
    ::dlclose(mapped);
    return found->second;
  }
  // Unmapped by someone else's close: nothing knows the name any longer.
  ::close(found->second);
  descriptors.erase(found);
  return -1;
}

// Whether `path` names the file open on `descriptor`.
bool namesFile(const std::filesystem::path& path, int descriptor) {
  struct stat named = {};
  struct stat open = {};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(descriptor, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// The loaded segments of the module `handle`, as mapped.
std::vector<Module::Part> partsOf(void* handle) {
  struct Search {
    const link_map* map = nullptr;
    std::vector<Module::Part> parts;
  } search;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &search.map) != 0 ||
      search.map == nullptr) {
    return {};
  }
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& found = *static_cast<Search*>(data);
        if (info->dlpi_addr != found.map->l_addr ||
            std::strcmp(info->dlpi_name, found.map->l_name) != 0) {
          return 0;
        }
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) {
            continue;
          }
          const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
          found.parts.push_back({begin, begin + segment.p_memsz,
                                 (segment.p_flags & PF_R) != 0,
                                 (segment.p_flags & PF_X) != 0});
        }
        return 1;
      },
      &search);
  return search.parts;
}

}  // namespace

bool moduleExports(const std::filesystem::path& path, std::string_view name) {
  FileSource file(path);
  return image::elfExports(file, name);
}

Module Module::open(const std::filesystem::path& path) {
  const std::string named = path.string();
  // A bare name is looked for along the library path, not here: only a path
  // names the file the system loader will map.
  std::optional<FileSource> file;
  if (named.find('/') != std::string::npos) {
    file.emplace(path);
    if (file->irregular()) {
      throw ModuleError("not a regular file");
    }
    // The system loader maps every loaded segment from the file; one that
    // lies past the file's end is a bus error on the first touch, inside the
    // loader. A file that cannot be opened reads as empty, of no format, and
    // is left to the loader to explain.
    const image::Completeness whole = image::elfCompleteness(*file);
    if (whole.verdict == image::Completeness::Verdict::kIncomplete) {
      throw ModuleError("not a complete module: " + whole.problem);
    }
  }
  const int checked = file ? file->descriptor() : -1;
  std::string error;
  void* handle = nullptr;
  int through = -1;
  if (checked >= 0) {
    // The file checked, not whatever the path names by now: through the
    // descriptor it is mapped through already, if it is, else through the
    // one it was checked on.
    through = mappedThrough(checked);
    const bool mapped = through >= 0;
    if (!mapped) {
      through = checked;
    }
    handle = load(throughName(through), through, error, !mapped);
    // Loaded by that name, the module's own folder ($ORIGIN) is not where
    // its file is, and a library it keeps beside itself is not found (the
    // ones the host has loaded, such as pluginsdk, are). Such a module is
    // loaded by its path, if that still names the file checked.
    if (handle == nullptr && namesFile(path, checked)) {
      handle = load(named, -1, error, true);
      through = -1;
    }
    if (handle != nullptr && through == checked) {
      loadedThrough()[fileId(checked)] = file->release();
    }
  } else {
    handle = load(named, -1, error, true);
  }
  if (handle == nullptr) {
    throw ModuleError(error);
  }
  Module module;
  module.handle_ = handle;
  module.file_ = through;
  module.parts_ = partsOf(handle);
  return module;
}

std::size_t Module::dataSize(const void* address) const {
  const Part* part = partHolding(address);
  Dl_info info{};
  void* entry = nullptr;
  if (part == nullptr || !part->readable ||
      ::dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 ||
      entry == nullptr || info.dli_saddr != address) {
    return 0;
  }
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  const std::uintptr_t left =
      part->end - reinterpret_cast<std::uintptr_t>(address);
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(symbol->st_size, left));
}

void* Module::symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

void Module::close() noexcept {
  if (handle_ == nullptr) {
    return;
  }
  ::dlclose(std::exchange(handle_, nullptr));
  parts_.clear();
  if (file_ < 0) {
    return;
  }
  // While the module stays mapped (another holder, or a module the system
  // never unloads), the system loader knows it by this descriptor's name,
  // and the descriptor stays open so that its number is not reused. Once it
  // is unmapped, the descriptor goes.
  const int through = std::exchange(file_, -1);
  if (void* still =
          ::dlopen(throughName(through).c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    ::dlclose(still);
    return;
  }
  std::erase_if(loadedThrough(), [through](const auto& entry) {
    return entry.second == through;
  });
  ::close(through);
}

}  // namespace korrin
