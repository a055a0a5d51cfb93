// Loading and unloading PickLadder through the plugin loader, against the
// bare system calls it cannot avoid: opening and closing the same module.
// What the loader adds is reading the record, the checks, the plugin's
// onLoad and onUnload, its handles and its hooks.
#include <benchmark/benchmark.h>

#if !defined(_WIN32)

#include <dlfcn.h>

#include <exception>
#include <string>

#include "loader/module.h"
#include "loader/plugin_loader.h"
#include "sdk/host.h"

namespace {

const std::string kModule =
    std::string(PICKLADDER_PLUGIN_DIR) + "/PickLadder" KORRIN_MODULE_SUFFIX;

void BM_LoadUnload(benchmark::State& state) {
  korrin::Host host;
  host.setRecordLimit(0);
  korrin::PluginLoader loader(host);
  try {
    for (auto _ : state) {
      loader.loadFile(kModule);
      loader.unload("PickLadder");
    }
  } catch (const std::exception& failure) {
    state.SkipWithError(failure.what());
  }
}
BENCHMARK(BM_LoadUnload);

// The same flags as the loader's.
void BM_DlopenDlclose(benchmark::State& state) {
  for (auto _ : state) {
    void* handle = ::dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      state.SkipWithError(::dlerror());
      return;
    }
    ::dlclose(handle);
  }
}
BENCHMARK(BM_DlopenDlclose);

}  // namespace

#endif
