// The module file readers on crafted files that claim as much as a file of
// their size can, at three sizes: the time a file takes grows with its size,
// and Google Benchmark's fit of the times says how (it should say O(N)).
// Files built this way once took the readers seconds to minutes, for every
// name they were asked (see the readers' tests for the bound on their work).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "loader/module_image.h"
#include "tests/fixtures/crafted_modules.h"

namespace {

namespace image = korrin::image;

// `symbols` symbols all named at offset 0 of a string table of as many
// bytes a symbol without a NUL, and the one looked for last.
std::string craftedElf(std::size_t symbols) {
  std::vector<std::uint32_t> names(symbols, 0);
  std::string strings(13 * symbols, 'x');
  names.push_back(static_cast<std::uint32_t>(strings.size()));
  strings += std::string("getPlugin\0", 10);
  return crafted::elf(names, strings).bytes;
}

// As many empty sections as a PE file may have before the one with the
// export directory, and `names` names, the one looked for last.
std::string craftedPe(std::size_t names) {
  std::vector<std::string> exports(names, "x");
  exports.back() = "getPlugin";
  return crafted::pe(exports, 65'534).bytes;
}

template <typename Read>
void measure(benchmark::State& state, const std::string& file, Read read) {
  image::MemorySource source(file);
  for (auto _ : state) {
    bool found = read(source);
    benchmark::DoNotOptimize(found);
    if (!found) {
      state.SkipWithError("the crafted file's last name was not found");
      break;
    }
  }
  state.SetComplexityN(static_cast<std::int64_t>(file.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(file.size()));
}

void BM_ElfExportsCrafted(benchmark::State& state) {
  measure(
      state, craftedElf(static_cast<std::size_t>(state.range(0))),
      [](image::Source& file) { return image::elfExports(file, "getPlugin"); });
}
BENCHMARK(BM_ElfExportsCrafted)
    ->Arg(10'000)
    ->Arg(40'000)
    ->Arg(160'000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void BM_PeExportsCrafted(benchmark::State& state) {
  measure(
      state, craftedPe(static_cast<std::size_t>(state.range(0))),
      [](image::Source& file) { return image::peExports(file, "getPlugin"); });
}
BENCHMARK(BM_PeExportsCrafted)
    ->Arg(62'500)
    ->Arg(250'000)
    ->Arg(1'000'000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
