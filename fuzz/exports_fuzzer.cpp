// libFuzzer target for the module file readers: each input is a whole file,
// read as a shared ELF object and as a PE32+ DLL, for its completeness and
// for an export. Nothing is loaded and no code of the input runs. A crash, a
// sanitizer report, a leak, or a reader doing more work than the bound it
// promises (a few units a byte of the file) is a fault; the last aborts with
// a message naming the reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "loader/module_image.h"

namespace {

namespace image = korrin::image;

void checkBound(const char* reader, const image::ReadCost& cost,
                std::size_t size) {
  if (cost.units > image::kUnitsPerByte * size + image::kFixedUnits) {
    std::fprintf(stderr, "*** %s did %llu units of work on a %zu-byte file\n",
                 reader, static_cast<unsigned long long>(cost.units), size);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  image::MemorySource file(bytes);
  // The names the console and the loader look for.
  for (const std::string_view name : {"exports", "getPlugin"}) {
    image::ReadCost elf;
    image::elfExports(file, name, &elf);
    checkBound("elfExports", elf, size);
    image::ReadCost pe;
    image::peExports(file, name, &pe);
    checkBound("peExports", pe, size);
  }
  image::ReadCost elf;
  const image::Completeness elfWhole = image::elfCompleteness(file, &elf);
  checkBound("elfCompleteness", elf, size);
  image::ReadCost pe;
  const image::Completeness peWhole = image::peCompleteness(file, &pe);
  checkBound("peCompleteness", pe, size);
  // A verdict of a whole file says why only when it is not whole.
  for (const image::Completeness* whole : {&elfWhole, &peWhole}) {
    if ((whole->verdict == image::Completeness::Verdict::kIncomplete) ==
        whole->problem.empty()) {
      std::fputs("*** a completeness verdict and its reason disagree\n",
                 stderr);
      std::abort();
    }
  }
  return 0;
}
