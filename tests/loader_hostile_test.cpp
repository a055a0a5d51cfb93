// The loader against modules built to break it (fixtures/hostile.cpp): a
// start-up that throws or faults, an "exports" that is no whole record, a
// record that points outside its module, and a file replaced while it is
// loaded. Each is refused with what was wrong, and the host goes on.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loader/module.h"
#include "loader/plugin_loader.h"
#include "sdk/host.h"
#include "sdk/text.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

std::string loadError(korrin::PluginLoader& loader, const fs::path& path) {
  try {
    loader.loadFile(path);
    return "";
  } catch (const korrin::PluginLoadError& error) {
    return error.what();
  }
}

// What a module says of the addresses it hands over, on PickLadder's own:
// its record is a whole one, its functions are code and its texts are
// texts; nothing outside it is either, and a closed module holds nothing.
TEST(ModuleParts, SayWhatLiesInTheModule) {
  korrin::Module module = korrin::Module::open(PICKLADDER_MODULE);
  const void* exported = module.symbol("exports");
  const void* factory = module.symbol("getPlugin");
  ASSERT_NE(exported, nullptr);
  ASSERT_NE(factory, nullptr);
  const auto* record = static_cast<const PluginExportRecord*>(exported);
  EXPECT_EQ(module.dataSize(exported), sizeof(PluginExportRecord));
  // A byte inside the record is no symbol's start.
  EXPECT_EQ(module.dataSize(static_cast<const char*>(exported) + 1), 0u);
  EXPECT_TRUE(module.holdsCode(factory));
  EXPECT_FALSE(module.holdsCode(exported));
  EXPECT_TRUE(module.holdsText(record->className));
  const char local[] = "PickLadder";
  EXPECT_FALSE(module.holdsText(local));
  EXPECT_FALSE(module.holdsCode(reinterpret_cast<const void*>(&loadError)));
  EXPECT_EQ(module.dataSize(local), 0u);
  // Its first segment, which starts with its ELF header, is one of its
  // parts too.
  Dl_info info = {};
  ASSERT_NE(::dladdr(factory, &info), 0);
  EXPECT_TRUE(module.holdsText(static_cast<const char*>(info.dli_fbase)));
  module.close();
  EXPECT_FALSE(module.holdsCode(factory));
  EXPECT_EQ(module.dataSize(exported), 0u);
}

// The loaded segment of this process that holds `address`, [begin, end), as
// the system lists them; {0, 0} if none does.
std::pair<std::uintptr_t, std::uintptr_t> segmentHolding(const void* address) {
  struct Search {
    std::uintptr_t at = 0;
    std::pair<std::uintptr_t, std::uintptr_t> found{0, 0};
  };
  Search search;
  search.at = reinterpret_cast<std::uintptr_t>(address);
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& wanted = *static_cast<Search*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
          const std::uintptr_t end = begin + segment.p_memsz;
          if (segment.p_type == PT_LOAD && wanted.at >= begin &&
              wanted.at < end) {
            wanted.found = {begin, end};
            return 1;
          }
        }
        return 0;
      },
      &search);
  return search.found;
}

// A segment's parts hold every byte up to its last and none past it; a
// symbol's size, forged past its segment's end, is cut at that end.
TEST(ModuleParts, EndWhereTheirSegmentsEnd) {
  const korrin::Module module = korrin::Module::open(PICKLADDER_MODULE);
  const void* factory = module.symbol("getPlugin");
  const auto [codeBegin, codeEnd] = segmentHolding(factory);
  ASSERT_LT(codeBegin, codeEnd);
  EXPECT_TRUE(module.holdsCode(reinterpret_cast<const void*>(codeBegin)));
  EXPECT_TRUE(module.holdsCode(reinterpret_cast<const void*>(codeEnd - 1)));
  // The next segment, if it starts right there, is not code.
  EXPECT_FALSE(module.holdsCode(reinterpret_cast<const void*>(codeEnd)));

  const korrin::Module oversized =
      korrin::Module::open(HOSTILE_OVERSIZED_EXPORTS_MODULE);
  const void* exported = oversized.symbol("exports");
  ASSERT_NE(exported, nullptr);
  const auto [dataBegin, dataEnd] = segmentHolding(exported);
  ASSERT_LT(dataBegin, dataEnd);
  EXPECT_EQ(oversized.dataSize(exported),
            dataEnd - reinterpret_cast<std::uintptr_t>(exported));
}

TEST(HostileModules, EachIsRefusedSayingWhatWasWrongAndTheHostGoesOn) {
  const struct {
    const char* path;
    std::string error;  // after the quoted path
  } cases[] = {
      {HOSTILE_START_THROWS_MODULE, ": its start-up threw: no start for you"},
      {HOSTILE_START_FAULTS_MODULE,
       ": its start-up was killed by signal 11 (Segmentation fault)"},
      {HOSTILE_START_TERMINATES_MODULE, ": its start-up called std::terminate"},
      {HOSTILE_START_EXITS_MODULE,
       ": its start-up ended the process with exit status 3"},
      {HOSTILE_SHORT_EXPORTS_MODULE,
       " is not a plugin: its \"exports\" is 4 bytes, not a 64-byte record"},
      {HOSTILE_ABSOLUTE_EXPORTS_MODULE,
       " is not a plugin: its \"exports\" is 0 bytes, not a 64-byte record"},
      {HOSTILE_DATA_FACTORY_MODULE,
       " is not a plugin: its record's factory or teardown is not in the "
       "module's code"},
      // Only the program headers counted are taken for segments.
      {HOSTILE_PHANTOM_SEGMENT_MODULE,
       " is not a plugin: its record's factory or teardown is not in the "
       "module's code"},
      {HOSTILE_STRAY_TEXT_MODULE,
       " is not a plugin: its record's display name is not a text of the "
       "module"},
      {HOSTILE_EMPTY_NAME_MODULE,
       " is not a plugin: its record's class name is empty"},
  };
  korrin::Host host;
  korrin::PluginLoader loader(host);
  for (const auto& c : cases) {
    const std::string quoted = korrin::inQuotes(c.path);
    const std::string expected =
        (c.error.starts_with(":") ? "cannot load " + quoted : quoted) + c.error;
    EXPECT_EQ(loadError(loader, c.path), expected);
    EXPECT_TRUE(loader.plugins().empty()) << c.path;
    EXPECT_EQ(host.sessionCount(), 0u) << c.path;
  }
  // Refused twice, the same way: nothing of the first try stayed behind.
  EXPECT_EQ(loadError(loader, HOSTILE_START_THROWS_MODULE),
            "cannot load " + korrin::inQuotes(HOSTILE_START_THROWS_MODULE) +
                ": its start-up threw: no start for you");
  EXPECT_EQ(loader.load(PICKLADDER_MODULE).className, "PickLadder");
}

// The module with bytes after its program headers that read as one more of
// them is what it says, or the case above for it would show nothing: right
// after its last header lies a loaded segment of code.
TEST(HostileModules, ThePhantomSegmentLiesRightAfterTheProgramHeaders) {
  std::ifstream file(HOSTILE_PHANTOM_SEGMENT_MODULE, std::ios::binary);
  ElfW(Ehdr) header = {};
  file.read(reinterpret_cast<char*>(&header), sizeof header);
  ElfW(Phdr) after = {};
  file.seekg(static_cast<std::streamoff>(header.e_phoff +
                                         header.e_phnum * sizeof after));
  file.read(reinterpret_cast<char*>(&after), sizeof after);
  ASSERT_TRUE(file);
  EXPECT_EQ(after.p_type, static_cast<ElfW(Word)>(PT_LOAD));
  EXPECT_EQ(after.p_flags, static_cast<ElfW(Word)>(PF_R | PF_X));
}

// A module whose constants the system maps unreadable, as a loaded segment
// without PF_R has it (here a copy of a module with that flag taken off
// every such segment but the first, which holds what the system loader
// reads): its record's class name lies there, and is refused as no text of
// the module, unread.
TEST(HostileModules, ATextInAnUnreadableSegmentIsRefusedUnread) {
  const fs::path folder =
      fs::temp_directory_path() /
      ("korrin_unreadable_" + std::to_string(korrin::test::processId()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path path = folder / "unreadable.so";
  fs::copy_file(HOSTILE_EMPTY_NAME_MODULE, path);
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  ElfW(Ehdr) header = {};
  file.read(reinterpret_cast<char*>(&header), sizeof header);
  int taken = 0;
  for (ElfW(Half) i = 0; i < header.e_phnum; ++i) {
    const auto at =
        static_cast<std::streamoff>(header.e_phoff + i * sizeof(ElfW(Phdr)));
    ElfW(Phdr) segment = {};
    file.seekg(at);
    file.read(reinterpret_cast<char*>(&segment), sizeof segment);
    if (segment.p_type == PT_LOAD && segment.p_flags == PF_R &&
        segment.p_offset != 0) {
      segment.p_flags = 0;
      file.seekp(at);
      file.write(reinterpret_cast<const char*>(&segment), sizeof segment);
      ++taken;
    }
  }
  file.close();
  korrin::Host host;
  korrin::PluginLoader loader(host);
  const std::string error = loadError(loader, path);
  fs::remove_all(folder);
  EXPECT_GT(taken, 0);
  EXPECT_EQ(error, korrin::inQuotes(path.string()) +
                       " is not a plugin: its record's class name is not a "
                       "text of the module");
}

// Loading keeps a descriptor of each module while it is mapped, and no
// more: none is left behind by a load and unload, a trial, a refusal, or a
// module loaded again while something else keeps it mapped.
TEST(HostileModules, LoadsLeaveNoDescriptorBehind) {
  korrin::Host host;
  korrin::PluginLoader loader(host);
  const std::size_t before = korrin::test::openDescriptors();
  for (int round = 0; round < 20; ++round) {
    loader.load(PICKLADDER_MODULE);
    loader.unload("PickLadder");
    EXPECT_NE(loadError(loader, HOSTILE_START_THROWS_MODULE), "");
  }
  EXPECT_EQ(korrin::test::openDescriptors(), before);
  {
    const korrin::Module held = korrin::Module::open(PICKLADDER_MODULE);
    for (int round = 0; round < 20; ++round) {
      loader.load(PICKLADDER_MODULE);
      loader.unload("PickLadder");
    }
    EXPECT_EQ(korrin::test::openDescriptors(), before + 1);
  }
  EXPECT_EQ(korrin::test::openDescriptors(), before);
}

// Whether the module file `path` is mapped in this process. The system
// loader finds a mapped module by its file, whatever name it was loaded by.
bool mapped(const char* path) {
  void* found = ::dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (found != nullptr) {
    ::dlclose(found);
  }
  return found != nullptr;
}

// A module is unmapped, its globals destroyed, when its last holder closes
// it: opened once, opened again while it is held, or loaded and unloaded by
// the plugin loader. A holder that kept it mapped would leave the next load
// the state of the last one.
TEST(HostileModules, AModuleIsUnmappedWhenItsLastHolderClosesIt) {
  ASSERT_FALSE(mapped(PICKLADDER_MODULE));
  {
    const korrin::Module module = korrin::Module::open(PICKLADDER_MODULE);
    EXPECT_TRUE(mapped(PICKLADDER_MODULE));
  }
  EXPECT_FALSE(mapped(PICKLADDER_MODULE));
  {
    const korrin::Module held = korrin::Module::open(PICKLADDER_MODULE);
    korrin::Module::open(PICKLADDER_MODULE).close();
    EXPECT_TRUE(mapped(PICKLADDER_MODULE));
  }
  EXPECT_FALSE(mapped(PICKLADDER_MODULE));
  korrin::Host host;
  korrin::PluginLoader loader(host);
  loader.load(PICKLADDER_MODULE);
  loader.unload("PickLadder");
  EXPECT_FALSE(mapped(PICKLADDER_MODULE));
}

// A module mapped by someone else too stays mapped when the loader closes
// it, and the loader keeps the descriptor it loaded it through, the name the
// system knows it by. Once the other holder closes it as well, the loader's
// next open finds it gone: it loads it afresh, and lets go of the old
// descriptor.
TEST(HostileModules, AModuleUnmappedByAnotherHolderIsLoadedAfresh) {
  const std::size_t before = korrin::test::openDescriptors();
  void* other = ::dlopen(PICKLADDER_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(other, nullptr);
  korrin::Module::open(PICKLADDER_MODULE).close();
  EXPECT_TRUE(mapped(PICKLADDER_MODULE));
  EXPECT_EQ(korrin::test::openDescriptors(), before + 1);
  ::dlclose(other);
  EXPECT_FALSE(mapped(PICKLADDER_MODULE));
  {
    const korrin::Module again = korrin::Module::open(PICKLADDER_MODULE);
    EXPECT_NE(again.symbol("getPlugin"), nullptr);
    EXPECT_EQ(korrin::test::openDescriptors(), before + 1);
  }
  EXPECT_FALSE(mapped(PICKLADDER_MODULE));
  EXPECT_EQ(korrin::test::openDescriptors(), before);
}

// A module's start-up runs twice, in the trial's child and in the real load.
// The child's standard input is nowhere: what the start-up reads there is
// not taken from the host's own input, such as the script it is reading.
TEST(HostileModules, ATrialTakesNothingFromTheHostsInput) {
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::write(input[1], "ab", 2), 2);
  ::close(input[1]);
  const int saved = ::dup(0);  // -1 if there is none
  ::dup2(input[0], 0);
  ::close(input[0]);
  int startUpRead = -2;
  {
    const korrin::Module module =
        korrin::Module::open(HOSTILE_READS_INPUT_MODULE);
    const auto startUpInput =
        reinterpret_cast<int (*)()>(module.symbol("startUpInput"));
    if (startUpInput != nullptr) {
      startUpRead = startUpInput();
    }
  }
  char rest[4] = {};
  const ssize_t left = ::read(0, rest, sizeof rest);
  if (saved >= 0) {
    ::dup2(saved, 0);
    ::close(saved);
  } else {
    ::close(0);
  }
  EXPECT_EQ(startUpRead, 'a');
  EXPECT_EQ(std::string(rest, left > 0 ? static_cast<std::size_t>(left) : 0),
            "b");
}

// A host started with standard streams closed, as a daemon may be, opens a
// module's file and the trial's pipe on the lowest descriptors free, which
// are then those the trial's child points at nowhere. The trial still loads
// the module and tells what became of it: a start-up that throws is
// refused, a good one loads.
TEST(HostileModules, TheTrialWorksInAHostWithoutStandardStreams) {
  for (const int streams : {1, 3}) {
    // This program's streams, kept out of the way till they are put back,
    // and descriptor 3, as free as in a daemon: the trial's own
    // descriptors, moved off the streams, go there, and must stay open.
    const int third = ::fcntl(3, F_DUPFD_CLOEXEC, 10);  // -1 if none
    ::close(3);
    int kept[3];
    for (int stream = 0; stream < streams; ++stream) {
      kept[stream] = ::fcntl(stream, F_DUPFD_CLOEXEC, 10);
      ::close(stream);
    }
    std::string throws;
    std::string good;
    try {
      korrin::Module::open(HOSTILE_START_THROWS_MODULE);
    } catch (const korrin::ModuleError& error) {
      throws = error.what();
    }
    try {
      korrin::Module::open(PICKLADDER_MODULE);
    } catch (const korrin::ModuleError& error) {
      good = error.what();
    }
    for (int stream = 0; stream < streams; ++stream) {
      ::dup2(kept[stream], stream);
      ::close(kept[stream]);
    }
    if (third >= 0) {
      ::dup2(third, 3);
      ::close(third);
    }
    EXPECT_EQ(throws, "its start-up threw: no start for you") << streams;
    EXPECT_EQ(good, "") << streams;
  }
}

std::string openError(const char* path) {
  try {
    korrin::Module::open(path);
  } catch (const korrin::ModuleError& error) {
    return error.what();
  }
  return "";
}

// The trial's child meets a fault as the system would have it: a handler
// the host installed for it does not run there, and the start-up is said to
// be killed by the signal, not to have exited.
TEST(HostileModules, TheTrialsChildTakesAFaultTheDefaultWay) {
  struct sigaction exits = {};
  exits.sa_handler = [](int) { ::_exit(7); };
  struct sigaction before = {};
  ::sigaction(SIGSEGV, &exits, &before);
  const std::string error = openError(HOSTILE_START_FAULTS_MODULE);
  ::sigaction(SIGSEGV, &before, nullptr);
  EXPECT_EQ(error, "its start-up was killed by signal 11 (Segmentation fault)");
}

// A start-up that leaves a process behind, which holds all the trial's child
// held, its end of the pipe too, and then faults: the loader hears of the
// fault without waiting for that process to end.
TEST(HostileModules, AProcessTheStartUpLeavesBehindDoesNotHoldUpTheTrial) {
  int go[2];
  int life[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(life), 0);
  const std::string given =
      std::to_string(go[0]) + "," + std::to_string(go[1]) + "," +
      std::to_string(life[0]) + "," + std::to_string(life[1]);
  ::setenv("HOSTILE_LINGER", given.c_str(), 1);
  const std::string error = openError(HOSTILE_START_LINGERS_MODULE);
  ::unsetenv("HOSTILE_LINGER");
  ::close(life[1]);
  ::fcntl(life[0], F_SETFL, O_NONBLOCK);
  char byte = 0;
  const bool lingering = ::read(life[0], &byte, 1) < 0 && errno == EAGAIN;
  // Let it go, and wait till it has gone.
  ::close(go[1]);
  ::close(go[0]);
  ::fcntl(life[0], F_SETFL, 0);
  static_cast<void>(::read(life[0], &byte, 1));
  ::close(life[0]);
  EXPECT_EQ(error, "its start-up was killed by signal 11 (Segmentation fault)");
  EXPECT_TRUE(lingering);
}

// A signal the host handles, without restarting what it interrupts, that
// arrives while the loader waits for the trial's child, does not cut the
// wait short: every load still hears how the start-up went.
TEST(HostileModules, ASignalWhileTheTrialRunsDoesNotCutItShort) {
  struct sigaction tick = {};
  tick.sa_handler = [](int) {};
  struct sigaction before = {};
  ::sigaction(SIGALRM, &tick, &before);
  itimerval often = {};
  often.it_interval.tv_usec = 100;
  often.it_value.tv_usec = 100;
  ::setitimer(ITIMER_REAL, &often, nullptr);
  std::vector<std::string> errors;
  for (int round = 0; round < 20; ++round) {
    errors.push_back(openError(PICKLADDER_MODULE));
  }
  const itimerval stop = {};
  ::setitimer(ITIMER_REAL, &stop, nullptr);
  // Ignored first, so that a tick still on its way is dropped rather than
  // ending the program under the default disposition.
  ::signal(SIGALRM, SIG_IGN);
  ::sigaction(SIGALRM, &before, nullptr);
  EXPECT_EQ(errors, std::vector<std::string>(20, ""));
}

// A host with one descriptor to spare after the module's own loads the
// module without a trial, which would need two for its pipe: the load goes
// ahead as it always could, where the system loader has the one it needs.
TEST(HostileModules, AHostWithOneDescriptorLeftLoadsWithoutATrial) {
  // The two lowest free descriptors: the module's file and the system
  // loader's open of it.
  const int first = ::open("/dev/null", O_RDONLY);
  const int second = ::open("/dev/null", O_RDONLY);
  ::close(first);
  ::close(second);
  ASSERT_LT(first, second);
  rlimit before = {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit tight = before;
  tight.rlim_cur = static_cast<rlim_t>(second) + 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const std::string error = openError(PICKLADDER_MODULE);
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(error, "");
}

// Standard input replaced by a pipe of the test's while this lives, so that
// descriptor 0 is open, and known to be that pipe.
class InputPipe {
 public:
  InputPipe() {
    int ends[2] = {-1, -1};
    if (::pipe(ends) == 0) {
      ::dup2(ends[0], 0);
      ::close(ends[0]);
      writer_ = ends[1];
    }
    ::fstat(0, &pipe_);
  }
  InputPipe(const InputPipe&) = delete;
  InputPipe& operator=(const InputPipe&) = delete;
  ~InputPipe() {
    ::close(writer_);
    if (saved_ >= 0) {
      ::dup2(saved_, 0);
      ::close(saved_);
    } else {
      ::close(0);
    }
  }
  // Whether descriptor 0 is still the pipe.
  bool inPlace() const {
    struct stat now = {};
    return ::fstat(0, &now) == 0 && now.st_dev == pipe_.st_dev &&
           now.st_ino == pipe_.st_ino;
  }

 private:
  int saved_ = ::dup(0);  // -1 if there is none
  int writer_ = -1;
  struct stat pipe_ = {};
};

// A plugin whose own library lies beside it is loaded as ever: loaded
// through the descriptor checked, the system would look for that library in
// the wrong folder. Loaded by its path instead, it holds no descriptor, and
// its unload closes none of the host's.
TEST(HostileModules, APluginWithALibraryBesideItLoads) {
  const InputPipe input;
  const std::size_t before = korrin::test::openDescriptors();
  korrin::Host host;
  korrin::PluginLoader loader(host);
  EXPECT_EQ(loader.load(BESIDE_MODULE).className, "Beside");
  ASSERT_EQ(host.logLines().size(), 1u);
  EXPECT_EQ(host.logLines()[0].text, "found beside");
  EXPECT_EQ(korrin::test::openDescriptors(), before);
  loader.unload("Beside");
  EXPECT_EQ(korrin::test::openDescriptors(), before);
  EXPECT_TRUE(input.inPlace());
}

// Such a plugin is loaded by its path, after a trial of that path: one
// whose start-up throws is refused for it, as any other.
TEST(HostileModules, APluginWithALibraryBesideItIsTriedByItsPath) {
  korrin::Host host;
  korrin::PluginLoader loader(host);
  EXPECT_EQ(loadError(loader, BESIDE_START_THROWS_MODULE),
            "cannot load " + korrin::inQuotes(BESIDE_START_THROWS_MODULE) +
                ": its start-up threw: no start beside");
  EXPECT_TRUE(loader.plugins().empty());
}

// A module given by a bare name is looked for by the system along its
// library path, not opened here: it is still tried first, holds no
// descriptor, and its close closes none of the host's.
TEST(HostileModules, AModuleByABareNameIsTriedAndHoldsNoDescriptor) {
  // Found along this program's run path, beside it, where the system
  // loader looks for a name that this program asks for, but not where a
  // sanitizer's runtime asks for it instead.
  const std::string bare = fs::path(PICKLADDER_MODULE).filename().string();
  void* found = ::dlopen(bare.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (found == nullptr) {
    GTEST_SKIP() << "the system loader does not look for " << bare
                 << " beside this program";
  }
  ::dlclose(found);
  EXPECT_EQ(openError(fs::path(HOSTILE_START_THROWS_MODULE).filename().c_str()),
            "its start-up threw: no start for you");
  const InputPipe input;
  const std::size_t before = korrin::test::openDescriptors();
  {
    const korrin::Module module = korrin::Module::open(bare);
    EXPECT_NE(module.symbol("getPlugin"), nullptr);
    EXPECT_EQ(korrin::test::openDescriptors(), before);
  }
  EXPECT_EQ(korrin::test::openDescriptors(), before);
  EXPECT_TRUE(input.inPlace());
}

// Without the library it keeps beside itself, the plugin is refused in the
// system loader's words, which name neither the file nor the descriptor it
// was loaded through; a bare name is left to the system to look for, and
// one it has loaded already is found.
TEST(HostileModules, TheSystemLoaderSaysWhatItCouldNotLoad) {
  const fs::path folder =
      fs::temp_directory_path() /
      ("korrin_alone_" + std::to_string(korrin::test::processId()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path alone = folder / fs::path(BESIDE_MODULE).filename();
  fs::copy_file(BESIDE_MODULE, alone);
  const fs::path text = folder / "text.so";
  std::ofstream(text) << std::string(4096, 'x');  // no ELF header
  const struct {
    fs::path path;
    std::string error;
  } cases[] = {
      {alone,
       "libbeside_helper.so: cannot open shared object file: No such file or "
       "directory"},
      {text, "invalid ELF header"},
  };
  for (const auto& c : cases) {
    std::string error;
    try {
      korrin::Module::open(c.path);
    } catch (const korrin::ModuleError& refused) {
      error = refused.what();
    }
    EXPECT_EQ(error, c.error) << c.path;
  }
  fs::remove_all(folder);

  EXPECT_NO_THROW(korrin::Module::open("libpluginsdk.so"));
}

// A module whose file is replaced while it is loaded, by a rename of a cut
// copy over it, as a build that writes its output in place may do: the file
// loaded is the file checked, so each load either takes the whole module or
// refuses the cut one. Loading the cut one would be a bus error.
TEST(HostileModules, AFileReplacedWhileItIsLoadedIsLoadedAsChecked) {
  const fs::path folder =
      fs::temp_directory_path() /
      ("korrin_replaced_" + std::to_string(korrin::test::processId()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path whole = folder / "whole.so";
  const fs::path cut = folder / "cut.so";
  const fs::path path = folder / "PickLadder.so";
  fs::copy_file(PICKLADDER_MODULE, whole);
  fs::copy_file(PICKLADDER_MODULE, cut);
  // Its headers, and only the first of the parts they say are loaded.
  fs::resize_file(cut, 8192);
  fs::copy_file(whole, path);

  std::atomic<bool> stop = false;
  std::thread replacer([&] {
    const fs::path next = folder / "next.so";
    for (unsigned round = 0; !stop; ++round) {
      ::link((round % 2 == 0 ? cut : whole).c_str(), next.c_str());
      std::rename(next.c_str(), path.c_str());
    }
  });
  korrin::Host host;
  korrin::PluginLoader loader(host);
  int loaded = 0;
  int refused = 0;
  for (int round = 0; round < 1500; ++round) {
    const std::string error = loadError(loader, path);
    if (error.empty()) {
      ++loaded;
      loader.unload("PickLadder");
    } else {
      ++refused;
      EXPECT_NE(error.find(": not a complete module: "), std::string::npos)
          << error;
    }
  }
  stop = true;
  replacer.join();
  fs::remove_all(folder);
  // Both happened: the loop did race the replacing.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

// The lines of the host's own log.
std::vector<std::string> hostLines(const korrin::Host& host) {
  std::vector<std::string> lines;
  for (const korrin::LogLine& line : host.logLines()) {
    if (line.source == korrin::kHostSource) {
      lines.push_back(line.text);
    }
  }
  return lines;
}

// A plugin that asks for a hook inside each hook doubles them with every
// goal: the host stops it at its limit, and says so once.
TEST(HostilePlugins, HooksAskedForInsideHooksStopAtTheLimit) {
  korrin::Host host;
  korrin::PluginLoader loader(host);
  loader.load(HOSTILE_HOOK_IN_HOOK_MODULE);
  host.loadMap("arena");
  for (int goal = 0; goal < 14; ++goal) {  // 2^14 hooks, unchecked
    host.scoreGoal(korrin::Team::Blue);
  }
  EXPECT_EQ(host.hookCount(), korrin::Host::kHookLimit);
  EXPECT_EQ(hostLines(host),
            std::vector<std::string>{
                "Hostile: HookEventPost for \"" +
                std::string(korrin::kGoalReplayEvent) +
                "\" refused: the plugin has 1024 hooks, the most a plugin may "
                "have; its further requests are refused without a word"});
  // Unloaded and loaded again, it starts afresh.
  loader.unload("Hostile");
  loader.load(HOSTILE_HOOK_IN_HOOK_MODULE);
  EXPECT_EQ(host.hookCount(), 1u);
}

// What a plugin's own thread asks of the host does not reach it (a variable
// read there reads 0, not its value); the host says so once, from its own
// thread, and the plugin's calls from that thread go on.
TEST(HostilePlugins, CallsFromAPluginsOwnThreadAreRefusedAndSaidOnce) {
  korrin::Host host;
  korrin::PluginLoader loader(host);
  loader.load(HOSTILE_THREAD_CALLS_MODULE);
  host.loadMap("arena");
  std::vector<std::string> lines;
  for (const korrin::LogLine& line : host.logLines()) {
    lines.push_back(line.source + ": " + line.text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "korrin: a plugin called the host from a thread of its "
                       "own: refused, as is every such call (the host takes "
                       "calls from its own thread only)",
                       "Hostile: from the host's thread; my thread read 0"}));
  loader.unload("Hostile");
  loader.load(HOSTILE_THREAD_CALLS_MODULE);
  host.loadMap("arena");
  EXPECT_EQ(hostLines(host).size(), 1u);
}

// A front end that unloads PickLadder when it hears the match has ended is
// reached from inside the module's goal hook: the unload is refused there,
// and the plugin goes on, to be unloaded once the goal is over.
TEST(HostilePlugins, AnUnloadFromInsideAHookIsRefused) {
  class UnloadAtTheEnd : public korrin::HostListener {
   public:
    explicit UnloadAtTheEnd(korrin::PluginLoader& loader) : loader_(loader) {}
    void onEndGame() override {
      try {
        loader_.unload("PickLadder");
      } catch (const korrin::PluginLoadError& error) {
        refusal = error.what();
      }
    }
    std::string refusal;

   private:
    korrin::PluginLoader& loader_;
  };
  korrin::Host host;
  korrin::PluginLoader loader(host);
  UnloadAtTheEnd listener(loader);
  host.setListener(&listener);
  loader.load(PICKLADDER_MODULE);
  host.setCvar("pickLadderEnabled", "1");
  host.loadMap("arena");
  while (!host.match()->ended) {
    host.scoreGoal(korrin::Team::Blue);
  }
  EXPECT_EQ(listener.refusal,
            "plugin PickLadder cannot be unloaded from inside a hook; unload "
            "it once the event is over");
  EXPECT_EQ(host.match()->scores[0], 11);
  ASSERT_NE(loader.find("PickLadder"), nullptr);
  loader.unload("PickLadder");
  EXPECT_EQ(host.hookCount(), 0u);
}

// Value handles a plugin keeps in globals are used and released after their
// host has gone, as a module the system loader keeps mapped does at exit.
// They do nothing then; the sanitizers and Valgrind see any access to what
// the host freed.
TEST(HostilePlugins, ValueHandlesKeptPastTheHostAreSafeToUseAndRelease) {
  // Kept open here, so that the module and its globals outlive the host
  // wherever the system loader would unmap it.
  const korrin::Module module =
      korrin::Module::open(HOSTILE_KEEP_VALUES_MODULE);
  const auto use = reinterpret_cast<int (*)()>(module.symbol("useKeptValues"));
  const auto release =
      reinterpret_cast<void (*)()>(module.symbol("releaseKeptValues"));
  ASSERT_NE(use, nullptr);
  ASSERT_NE(release, nullptr);
  {
    korrin::Host host;
    korrin::PluginLoader loader(host);
    loader.load(HOSTILE_KEEP_VALUES_MODULE);
    host.loadMap("arena");
    host.setScores(4, 0);
    EXPECT_EQ(use(), 7 + 1 + 2 + 1 + 4);
    EXPECT_TRUE(host.match()->ended);
    loader.unload("Hostile");
    EXPECT_EQ(host.liveValueHandles(), 4);
  }
  EXPECT_EQ(use(), 0);
  release();
}

// In korrin, a module whose start-up fails is refused in the words the
// loader gives, and what the start-up wrote in its trial shows nowhere.
TEST(HostileModules, KorrinRefusesAFailingStartUpAndGoesOn) {
  const std::string stem =
      (fs::temp_directory_path() /
       ("korrin_start_up_" + std::to_string(korrin::test::processId())))
          .string();
  {
    std::ofstream script(stem + ".korrin");
    script << "plugin load \"" << HOSTILE_START_THROWS_MODULE << "\"\n"
           << "plugin load \"" << PICKLADDER_MODULE << "\"\n";
  }
  const int status =
      korrin::test::runProgram(KORRIN_PROGRAM, {"--script", stem + ".korrin"},
                               stem + ".out", stem + ".err");
  const std::string out = korrin::test::readFile(stem + ".out");
  const std::string err = korrin::test::readFile(stem + ".err");
  for (const char* suffix : {".korrin", ".out", ".err"}) {
    fs::remove(stem + suffix);
  }
  EXPECT_EQ(status, 1);  // a line failed
  EXPECT_EQ(err, stem + ".korrin:1: cannot load " +
                     korrin::inQuotes(HOSTILE_START_THROWS_MODULE) +
                     ": its start-up threw: no start for you\n");
  EXPECT_TRUE(out.starts_with("loaded PickLadder ")) << out;
  EXPECT_EQ(out.find("start-up speaking"), std::string::npos) << out;
}

// korrin play with a plugin that ends the match itself, as the map loads or
// at the first goal: no match was played, and korrin says who ended it at
// which score, and fails.
TEST(HostileModules, APlayedMatchTheyEndThemselvesIsNoMatchPlayed) {
  const struct {
    const char* module;
    std::string how;  // after "PickLadder ended it at "
  } cases[] = {
      {HOSTILE_ENDS_MATCH_MODULE, "0:0, before the first goal"},
      {HOSTILE_ENDS_AFTER_GOAL_MODULE,
       "0:1 after 1 goal, before either team reached 11"},
  };
  const std::string stem =
      (fs::temp_directory_path() /
       ("korrin_ends_match_" + std::to_string(korrin::test::processId())))
          .string();
  for (const auto& c : cases) {
    const std::string folder = fs::path(c.module).parent_path();
    const int status = korrin::test::runProgram(
        KORRIN_PROGRAM, {"play", "--plugin-dir", folder, "--seed", "1"},
        stem + ".out", stem + ".err");
    const std::string out = korrin::test::readFile(stem + ".out");
    const std::string err = korrin::test::readFile(stem + ".err");
    fs::remove(stem + ".out");
    fs::remove(stem + ".err");
    EXPECT_EQ(status, 1) << c.module;
    EXPECT_EQ(err,
              "korrin play: the match could not be played: PickLadder ended "
              "it at " +
                  c.how + "\n");
    EXPECT_EQ(out.find("match ended"), std::string::npos) << out;
  }
}

}  // namespace
