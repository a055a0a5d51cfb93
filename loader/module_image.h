// What a module file's own headers say, read without loading it: whether
// the file holds every byte its loaded parts claim, and whether it exports a
// name. Both formats are read here on every system (ELF for .so files, PE for
// .dll files), so that either reader can be tested and fuzzed anywhere; the
// system's own half (module_posix.cpp, module_windows.cpp) opens the file and
// picks the format it loads.
//
// The readers trust nothing in the file: every offset and count is checked
// against the file's size before it is used, no table larger than
// kTableLimit is read, and the work done is linear in the file's size (see
// ReadCost).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korrin::image {

// No table of a real module comes near this; a corrupt count does.
inline constexpr std::uint64_t kTableLimit = std::uint64_t{64} << 20;

// The bytes of a module file, read at offsets.
class Source {
 public:
  virtual ~Source() = default;
  // The file's length in bytes.
  virtual std::uint64_t size() const = 0;
  // Reads exactly `length` bytes at `offset` into `into`. False if the file
  // has fewer, or cannot be read; `into` is then unspecified.
  virtual bool read(std::uint64_t offset, void* into, std::size_t length) = 0;
};

// A file already in memory; the bytes must outlive the source.
class MemorySource : public Source {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, void* into, std::size_t length) override;

 private:
  std::string_view bytes_;
};

// How much a reader did: every byte it read and every table entry it looked
// at, one unit each. A comparison with the wanted name counts as one unit,
// however long the name. Readers promise `units <= kUnitsPerByte * size +
// kFixedUnits` for a file of `size` bytes, whatever the file claims.
struct ReadCost {
  std::uint64_t units = 0;
};
inline constexpr std::uint64_t kUnitsPerByte = 4;
inline constexpr std::uint64_t kFixedUnits = 4096;

// Whether the file is of the format asked, and if so whether it is whole.
struct Completeness {
  enum class Verdict {
    kOtherFormat,  // not this format at all: the system loader says why
    kIncomplete,   // this format, but cut short (or claims what it lacks)
    kComplete,
  };
  Verdict verdict = Verdict::kOtherFormat;
  // For kIncomplete, what is missing, e.g. "a loaded segment ends at byte
  // 9000 of a 4096-byte file".
  std::string problem;
};

// A 64-bit little-endian ELF file: its header, its program header table and
// every loaded segment (PT_LOAD) must lie within the file. The system loader
// maps the segments from the file, and touching a page past the file's end
// kills the process.
Completeness elfCompleteness(Source& file, ReadCost* cost = nullptr);

// A PE32+ file: its headers, its section table and every section's raw data
// must lie within the file.
Completeness peCompleteness(Source& file, ReadCost* cost = nullptr);

// Whether a 64-bit little-endian shared ELF object defines and exports
// `name` in its dynamic symbol table (global or weak, not undefined). False
// for anything else.
bool elfExports(Source& file, std::string_view name, ReadCost* cost = nullptr);

// Whether a PE32+ file's export directory names `name`. The directory, its
// table of names and the names themselves are read from the range the file's
// export data directory gives, which linkers make cover all three; a name
// outside that range is not looked at. False for anything else.
bool peExports(Source& file, std::string_view name, ReadCost* cost = nullptr);

}  // namespace korrin::image
