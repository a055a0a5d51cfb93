// libFuzzer target for korrin's line interpreter. Each input is a console
// script: its lines, split at '\n', run one after another on a fresh Console
// without a terminal, as `korrin --script` would run them. Errors are expected
// and thrown away with the rest of the output; a crash, a hang, an exception
// escaping Console::execute or a leak is a fault.
//
// The plugin folder is the build folder, so `plugin load PickLadder` loads the
// real module. A line that would load a module by path is skipped: a fuzzer
// must not open arbitrary files of the machine and run their start-up code.
// Any line holding both "load" and a path separator counts as one, which also
// skips some harmless lines; that is the price of not second-guessing the
// console's own word splitting here.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>
#include <string_view>

#include "console/console.h"

namespace {

bool loadsByPath(std::string_view line) {
  return line.find("load") != std::string_view::npos &&
         line.find_first_of("/\\") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view script(reinterpret_cast<const char*>(data), size);
  std::ostringstream out;
  std::ostringstream err;
  try {
    korrin::Console console(PICKLADDER_PLUGIN_DIR, out, err);
    while (!script.empty()) {
      const std::size_t end = script.find('\n');
      const std::string_view line = script.substr(0, end);
      script = end == std::string_view::npos ? std::string_view{}
                                             : script.substr(end + 1);
      if (!loadsByPath(line)) {
        console.execute(line, "fuzz:");
      }
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "*** the console let an exception escape: %s\n",
                 failure.what());
    std::abort();
  }
  return 0;
}
