#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "loader/module.h"
#include "loader/module_image.h"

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

}  // namespace

bool moduleExports(const std::filesystem::path& path, std::string_view name) {
  FileSource file(path);
  return image::elfExports(file, name);
}

Module Module::open(const std::filesystem::path& path) {
  // A bare name is looked for along the library path, not here: only a path
  // names the file the system loader will map.
  if (path.string().find('/') != std::string::npos) {
    FileSource file(path);
    if (file.irregular()) {
      throw ModuleError("not a regular file");
    }
    // The system loader maps every loaded segment from the file; one that
    // lies past the file's end is a bus error on the first touch, inside the
    // loader. A file that cannot be opened reads as empty, of no format, and
    // is left to the loader to explain.
    const image::Completeness whole = image::elfCompleteness(file);
    if (whole.verdict == image::Completeness::Verdict::kIncomplete) {
      throw ModuleError("not a complete module: " + whole.problem);
    }
  }
  // RTLD_LOCAL keeps one plugin's symbols out of the next one's way.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    std::string reason = error != nullptr ? error : "unknown dlopen failure";
    // The system names the file first; the caller names it already.
    const std::string named = path.string() + ": ";
    if (reason.starts_with(named)) {
      reason.erase(0, named.size());
    }
    throw ModuleError(reason);
  }
  Module module;
  module.handle_ = handle;
  return module;
}

void* Module::symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

void Module::close() noexcept {
  if (handle_ != nullptr) {
    ::dlclose(std::exchange(handle_, nullptr));
  }
}

}  // namespace korrin
