// The loader on files in the plugin folder that are not whole modules: the
// built module cut short, which the system loader would map past the file's
// end, and names of things other than regular files, which must not be opened
// in a way that waits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "loader/module.h"
#include "loader/module_image.h"
#include "loader/plugin_loader.h"
#include "sdk/host.h"
#include "tests/support/process.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// A fresh folder of the test's own, removed with everything in it. Its name
// carries the process id: runs of the suite at once, side by side on one
// machine, must not remove each other's files.
class Folder {
 public:
  explicit Folder(const std::string& name)
      : path_(fs::temp_directory_path() /
              (name + "_" + std::to_string(korrin::test::processId()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file),
          std::istreambuf_iterator<char>()};
}

std::string openError(const fs::path& path) {
  try {
    korrin::Module::open(path);
  } catch (const korrin::ModuleError& error) {
    return error.what();
  }
  return "";
}

TEST(ModuleFiles, ACutModuleIsRefusedBeforeTheSystemLoaderMapsIt) {
  const Folder folder("pickladder_cut_modules");
  const std::string whole = contents(PICKLADDER_MODULE);
  // Both cuts fall inside the module's code, which the system loader maps.
  ASSERT_GT(whole.size(), 16384U);
  korrin::Host host;
  korrin::PluginLoader loader(host);
  for (const std::size_t length : {std::size_t{4096}, std::size_t{8292}}) {
    const fs::path cut = folder.path() / ("cut" + std::to_string(length) +
                                          std::string(korrin::kModuleSuffix));
    const std::string kept = whole.substr(0, length);
    std::ofstream(cut, std::ios::binary) << kept;
    // What is wrong, in the words of the check on the same bytes.
    korrin::image::MemorySource bytes(kept);
#if defined(_WIN32)
    const auto check = korrin::image::peCompleteness(bytes);
#else
    const auto check = korrin::image::elfCompleteness(bytes);
#endif
    ASSERT_EQ(check.verdict, korrin::image::Completeness::Verdict::kIncomplete);
    EXPECT_EQ(openError(cut), "not a complete module: " + check.problem)
        << length << " bytes";
    try {
      loader.load(cut.string());
      ADD_FAILURE() << "a module cut to " << length << " bytes loaded";
    } catch (const korrin::PluginLoadError& error) {
      EXPECT_NE(std::string(error.what()).find("not a complete module"),
                std::string::npos)
          << error.what();
    }
  }
  EXPECT_TRUE(loader.plugins().empty());
  // The whole module still loads.
  EXPECT_EQ(openError(PICKLADDER_MODULE), "");
}

TEST(ModuleFiles, AFifoOrAFolderNamedLikeAModuleIsNotOpened) {
  const Folder folder("pickladder_odd_modules");
  const fs::path directory =
      folder.path() / ("y" + std::string(korrin::kModuleSuffix));
  fs::create_directory(directory);
  std::vector<fs::path> paths = {directory};
#if !defined(_WIN32)
  // With no writer, opening the FIFO to read would wait for ever.
  const fs::path fifo = folder.path() / "x.so";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  paths.push_back(fifo);
#endif
  for (const fs::path& path : paths) {
    EXPECT_FALSE(korrin::moduleExports(path, "exports")) << path;
    EXPECT_EQ(openError(path), "not a regular file") << path;
  }
}

#if !defined(_WIN32)
// A kernel attribute's file says it holds 4096 bytes and holds a line: its
// reader meets the end early, and must stop there rather than wait for the
// rest. It is no module, and the system loader says so.
TEST(ModuleFiles, AFileShorterThanItsSizeSaysIsReadToItsEnd) {
  const fs::path attribute = "/sys/devices/system/cpu/online";
  struct stat status = {};
  if (::stat(attribute.c_str(), &status) != 0 || status.st_size <= 64) {
    GTEST_SKIP() << "no kernel attribute at " << attribute;
  }
  EXPECT_FALSE(korrin::moduleExports(attribute, "exports"));
  EXPECT_NE(openError(attribute), "");
}

bool isOpen(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

// A file is opened on the lowest descriptor free, which is 0 in a program
// started with its standard input closed, as a daemon's is: that is a
// descriptor like any other, and it is closed again after the headers are
// read. A name that is never opened closes no descriptor.
TEST(ModuleFiles, TheHeadersAreReadOnAnyDescriptorAndNoneIsLeftOrTaken) {
  const Folder folder("pickladder_descriptor_modules");
  const fs::path fifo = folder.path() / "x.so";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int input = ::dup(0);  // -1 if there is none
  ::close(0);
  EXPECT_TRUE(korrin::moduleExports(PICKLADDER_MODULE, "exports"));
  EXPECT_FALSE(isOpen(0)) << "the module's descriptor was left open";
  EXPECT_EQ(openError(PICKLADDER_MODULE), "");
  EXPECT_FALSE(isOpen(0)) << "the module's descriptor was left open";

  // Descriptor 0 in use again, by this test.
  ASSERT_EQ(::open("/dev/null", O_RDONLY), 0);
  for (const fs::path& path : {folder.path() / "missing.so", fifo}) {
    EXPECT_FALSE(korrin::moduleExports(path, "exports")) << path;
    EXPECT_NE(openError(path), "") << path;
    EXPECT_TRUE(isOpen(0)) << path << " closed a descriptor of the program's";
  }
  if (input >= 0) {
    ::dup2(input, 0);
    ::close(input);
  } else {
    ::close(0);
  }
}

// Opened on descriptor 0, a module is loaded through it as through any
// other: the system knows the module by it, a second open while the first
// holds it goes through the same one, and once both are closed no
// descriptor of the module is left.
TEST(ModuleFiles, AModuleOpenedOnDescriptorZeroIsLoadedThroughIt) {
  const int input = ::dup(0);  // -1 if there is none
  ::close(0);
  const std::size_t before = korrin::test::openDescriptors();
  std::string name;
  std::size_t whileHeld = 0;
  {
    const korrin::Module module = korrin::Module::open(PICKLADDER_MODULE);
    Dl_info info = {};
    if (::dladdr(module.symbol("getPlugin"), &info) != 0) {
      name = info.dli_fname;
    }
    korrin::Module::open(PICKLADDER_MODULE).close();
    whileHeld = korrin::test::openDescriptors();
  }
  const std::size_t after = korrin::test::openDescriptors();
  const bool zeroLeftOpen = isOpen(0);
  if (input >= 0) {
    ::dup2(input, 0);
    ::close(input);
  } else {
    ::close(0);
  }
  EXPECT_EQ(name, "/proc/self/fd/0");
  EXPECT_EQ(whileHeld, before + 1);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(zeroLeftOpen);
}
#endif

}  // namespace
