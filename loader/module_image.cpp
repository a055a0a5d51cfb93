// The ELF and PE readers, on the bytes alone: fields are decoded from their
// little-endian offsets rather than through the system's structures, which
// exist for one format on each system only.
#include "loader/module_image.h"

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace korrin::image {

bool MemorySource::read(std::uint64_t offset, void* into, std::size_t length) {
  if (offset > bytes_.size() || length > bytes_.size() - offset) {
    return false;
  }
  if (length != 0) {
    std::memcpy(into, bytes_.data() + offset, length);
  }
  return true;
}

namespace {

// A little-endian field of `bytes` at `at`, as wide as its type; the caller
// has checked the size.
template <typename Field>
Field field(const std::vector<unsigned char>& bytes, std::size_t at) {
  Field value = 0;
  for (std::size_t i = 0; i < sizeof(Field); ++i) {
    value |= static_cast<Field>(static_cast<Field>(bytes[at + i]) << (8 * i));
  }
  return value;
}
std::uint16_t u16(const std::vector<unsigned char>& bytes, std::size_t at) {
  return field<std::uint16_t>(bytes, at);
}
std::uint32_t u32(const std::vector<unsigned char>& bytes, std::size_t at) {
  return field<std::uint32_t>(bytes, at);
}
std::uint64_t u64(const std::vector<unsigned char>& bytes, std::size_t at) {
  return field<std::uint64_t>(bytes, at);
}

// Whether [offset, offset + length) lies within a file of `size` bytes,
// without overflowing.
bool within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

// Reads `count` entries of `width` bytes at `offset`, counting the bytes in
// `cost`. False where the file is shorter or the table is over kTableLimit.
bool readTable(Source& file, std::uint64_t offset, std::uint64_t count,
               std::uint64_t width, std::vector<unsigned char>& into,
               ReadCost& cost) {
  if (count > kTableLimit / width ||
      !within(offset, count * width, file.size())) {
    return false;
  }
  into.resize(count * width);
  cost.units += into.size();
  return file.read(offset, into.data(), into.size());
}

ReadCost& orScratch(ReadCost* cost, ReadCost& scratch) {
  return cost != nullptr ? *cost : scratch;
}

// Whether `table` holds, at `at`, exactly `name` followed by its NUL.
bool namedAt(const std::vector<unsigned char>& table, std::uint64_t at,
             std::string_view name) {
  return at < table.size() && name.size() < table.size() - at &&
         std::memcmp(table.data() + at, name.data(), name.size()) == 0 &&
         table[at + name.size()] == '\0';
}

Completeness incomplete(std::string problem) {
  return {Completeness::Verdict::kIncomplete, std::move(problem)};
}

// "ends at byte END of a SIZE-byte file", END being `offset` + `length` as
// the file claims them. Both are the file's, and their sum may not fit in 64
// bits: the carry is added in decimal, so that what is said is what the file
// says.
std::string bytesOf(std::uint64_t offset, std::uint64_t length,
                    std::uint64_t size) {
  const std::uint64_t low = offset + length;
  std::string end = std::to_string(low);
  if (low < offset) {
    // 2^64 + low: add the two numbers' digits from the right.
    std::string carried = "18446744073709551616";
    end.insert(0, carried.size() - end.size(), '0');
    int carry = 0;
    for (std::size_t i = carried.size(); i-- > 0;) {
      const int digit = (carried[i] - '0') + (end[i] - '0') + carry;
      carried[i] = static_cast<char>('0' + digit % 10);
      carry = digit / 10;
    }
    end = carried;  // below 2^65, so 20 digits at most: no carry is left
  }
  return "ends at byte " + end + " of a " + std::to_string(size) + "-byte file";
}

// ELF64: the header's fields, a program header's and a section header's.
namespace elf {
constexpr std::size_t kHeaderSize = 64;
constexpr std::size_t kClass = 4, kData = 5;
constexpr unsigned char kClass64 = 2, kLittleEndian = 1;
constexpr std::size_t kType = 16, kPhoff = 32, kShoff = 40, kPhentsize = 54,
                      kPhnum = 56, kShentsize = 58, kShnum = 60;
constexpr std::uint16_t kSharedObject = 3;

constexpr std::size_t kPhdrSize = 56;
constexpr std::size_t kPType = 0, kPOffset = 8, kPFilesz = 32;
constexpr std::uint32_t kLoad = 1;

constexpr std::size_t kShdrSize = 64;
constexpr std::size_t kShType = 4, kShOffset = 24, kShSize = 32, kShLink = 40,
                      kShEntsize = 56;
constexpr std::uint32_t kDynsym = 11;

constexpr std::size_t kSymSize = 24;
constexpr std::size_t kStName = 0, kStInfo = 4, kStShndx = 6;
constexpr unsigned kGlobal = 1, kWeak = 2;

// The header, if the file is a 64-bit little-endian ELF file.
bool header(Source& file, std::vector<unsigned char>& into, ReadCost& cost) {
  return readTable(file, 0, 1, kHeaderSize, into, cost) &&
         std::memcmp(into.data(),
                     "\x7f"
                     "ELF",
                     4) == 0 &&
         into[kClass] == kClass64 && into[kData] == kLittleEndian;
}
}  // namespace elf

// PE32+: the DOS header's pointer to the PE headers, the file header's
// fields, the optional header's, a section header's and the export
// directory's.
namespace pe {
constexpr std::size_t kDosSize = 64, kLfanew = 0x3c;
constexpr std::size_t kFileHeaderAt = 4, kFileHeaderSize = 20;
constexpr std::size_t kNumberOfSections = 2, kSizeOfOptionalHeader = 16;
constexpr std::size_t kOptionalAt = kFileHeaderAt + kFileHeaderSize;
constexpr std::uint16_t kMagic64 = 0x20b;
constexpr std::size_t kSizeOfHeaders = 60, kNumberOfRvaAndSizes = 108,
                      kExportDirectory = 112;
// The optional header up to the end of the export directory's entry.
constexpr std::size_t kOptionalNeeded = kExportDirectory + 8;

constexpr std::size_t kSectionSize = 40;
constexpr std::size_t kVirtualAddress = 12, kSizeOfRawData = 16,
                      kPointerToRawData = 20;

constexpr std::size_t kExportsSize = 40;
constexpr std::size_t kNumberOfNames = 24, kAddressOfNames = 32;

// The headers of a PE32+ file: `headers` from the signature to the end of
// the export directory's entry, and where the section table starts.
struct Headers {
  std::vector<unsigned char> bytes;
  std::uint64_t sectionsAt = 0;
  std::uint16_t sectionCount = 0;
};

bool headers(Source& file, Headers& into, ReadCost& cost) {
  std::vector<unsigned char> dos;
  if (!readTable(file, 0, 1, kDosSize, dos, cost) || dos[0] != 'M' ||
      dos[1] != 'Z') {
    return false;
  }
  const std::uint64_t ntAt = u32(dos, kLfanew);
  if (!readTable(file, ntAt, 1, kOptionalAt + kOptionalNeeded, into.bytes,
                 cost) ||
      std::memcmp(into.bytes.data(), "PE\0\0", 4) != 0 ||
      u16(into.bytes, kOptionalAt) != kMagic64 ||
      u16(into.bytes, kFileHeaderAt + kSizeOfOptionalHeader) <
          kOptionalNeeded) {
    return false;
  }
  into.sectionsAt = ntAt + kOptionalAt +
                    u16(into.bytes, kFileHeaderAt + kSizeOfOptionalHeader);
  into.sectionCount = u16(into.bytes, kFileHeaderAt + kNumberOfSections);
  return true;
}
}  // namespace pe

}  // namespace

Completeness elfCompleteness(Source& file, ReadCost* cost) {
  ReadCost scratch;
  ReadCost& spent = orScratch(cost, scratch);
  std::vector<unsigned char> header;
  if (!elf::header(file, header, spent)) {
    return {};
  }
  const std::uint64_t size = file.size();
  const std::uint64_t count = u16(header, elf::kPhnum);
  const std::uint64_t at = u64(header, elf::kPhoff);
  if (count != 0 && u16(header, elf::kPhentsize) != elf::kPhdrSize) {
    return incomplete("its program headers are of an unknown size");
  }
  std::vector<unsigned char> segments;
  if (!readTable(file, at, count, elf::kPhdrSize, segments, spent)) {
    return incomplete("its program header table " +
                      bytesOf(at, count * elf::kPhdrSize, size));
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = i * elf::kPhdrSize;
    ++spent.units;
    if (u32(segments, entry + elf::kPType) != elf::kLoad) {
      continue;
    }
    const std::uint64_t offset = u64(segments, entry + elf::kPOffset);
    const std::uint64_t length = u64(segments, entry + elf::kPFilesz);
    if (!within(offset, length, size)) {
      return incomplete("a loaded segment " + bytesOf(offset, length, size));
    }
  }
  return {Completeness::Verdict::kComplete, {}};
}

Completeness peCompleteness(Source& file, ReadCost* cost) {
  ReadCost scratch;
  ReadCost& spent = orScratch(cost, scratch);
  pe::Headers headers;
  if (!pe::headers(file, headers, spent)) {
    return {};
  }
  const std::uint64_t size = file.size();
  const std::uint64_t headersEnd =
      u32(headers.bytes, pe::kOptionalAt + pe::kSizeOfHeaders);
  if (headersEnd > size) {
    return incomplete("its header area " + bytesOf(headersEnd, 0, size));
  }
  std::vector<unsigned char> sections;
  if (!readTable(file, headers.sectionsAt, headers.sectionCount,
                 pe::kSectionSize, sections, spent)) {
    return incomplete("its section table " +
                      bytesOf(headers.sectionsAt,
                              headers.sectionCount * pe::kSectionSize, size));
  }
  for (std::size_t i = 0; i < headers.sectionCount; ++i) {
    const std::size_t entry = i * pe::kSectionSize;
    ++spent.units;
    const std::uint64_t offset = u32(sections, entry + pe::kPointerToRawData);
    const std::uint64_t length = u32(sections, entry + pe::kSizeOfRawData);
    if (!within(offset, length, size)) {
      return incomplete("a section's data " + bytesOf(offset, length, size));
    }
  }
  return {Completeness::Verdict::kComplete, {}};
}

bool elfExports(Source& file, std::string_view name, ReadCost* cost) {
  ReadCost scratch;
  ReadCost& spent = orScratch(cost, scratch);
  std::vector<unsigned char> header;
  if (!elf::header(file, header, spent) ||
      u16(header, elf::kType) != elf::kSharedObject ||
      u16(header, elf::kShentsize) != elf::kShdrSize) {
    return false;
  }
  const std::uint64_t count = u16(header, elf::kShnum);
  std::vector<unsigned char> sections;
  if (!readTable(file, u64(header, elf::kShoff), count, elf::kShdrSize,
                 sections, spent)) {
    return false;
  }
  // A file has one dynamic symbol table; the first is the one the system
  // loader would use, and reading only it keeps the work linear whatever a
  // file repeats.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = i * elf::kShdrSize;
    ++spent.units;
    const std::uint64_t link = u32(sections, entry + elf::kShLink);
    if (u32(sections, entry + elf::kShType) != elf::kDynsym) {
      continue;
    }
    if (link >= count ||
        u64(sections, entry + elf::kShEntsize) != elf::kSymSize) {
      return false;
    }
    const std::size_t strings = link * elf::kShdrSize;
    std::vector<unsigned char> symbols;
    std::vector<unsigned char> names;
    if (!readTable(file, u64(sections, entry + elf::kShOffset),
                   u64(sections, entry + elf::kShSize) / elf::kSymSize,
                   elf::kSymSize, symbols, spent) ||
        !readTable(file, u64(sections, strings + elf::kShOffset),
                   u64(sections, strings + elf::kShSize), 1, names, spent)) {
      return false;
    }
    for (std::size_t at = 0; at < symbols.size(); at += elf::kSymSize) {
      ++spent.units;
      const unsigned binding = symbols[at + elf::kStInfo] >> 4;
      if (u16(symbols, at + elf::kStShndx) != 0 &&
          (binding == elf::kGlobal || binding == elf::kWeak) &&
          namedAt(names, u32(symbols, at + elf::kStName), name)) {
        return true;
      }
    }
    return false;
  }
  return false;
}

bool peExports(Source& file, std::string_view name, ReadCost* cost) {
  ReadCost scratch;
  ReadCost& spent = orScratch(cost, scratch);
  pe::Headers headers;
  if (!pe::headers(file, headers, spent) ||
      u32(headers.bytes, pe::kOptionalAt + pe::kNumberOfRvaAndSizes) == 0) {
    return false;
  }
  const std::uint64_t directoryAddress =
      u32(headers.bytes, pe::kOptionalAt + pe::kExportDirectory);
  const std::uint64_t directorySize =
      u32(headers.bytes, pe::kOptionalAt + pe::kExportDirectory + 4);
  if (directoryAddress == 0 || directorySize < pe::kExportsSize) {
    return false;
  }
  std::vector<unsigned char> sections;
  if (!readTable(file, headers.sectionsAt, headers.sectionCount,
                 pe::kSectionSize, sections, spent)) {
    return false;
  }
  // Addresses in the table are where the loader would map them: the section
  // that holds the directory says where it is in the file. It is looked for
  // once; every name is then found in the directory's own bytes.
  for (std::size_t i = 0; i < headers.sectionCount; ++i) {
    const std::size_t entry = i * pe::kSectionSize;
    ++spent.units;
    const std::uint64_t start = u32(sections, entry + pe::kVirtualAddress);
    const std::uint64_t raw = u32(sections, entry + pe::kSizeOfRawData);
    if (directoryAddress < start || directoryAddress - start >= raw) {
      continue;
    }
    if (directorySize > raw - (directoryAddress - start)) {
      return false;  // the directory runs past its section
    }
    std::vector<unsigned char> directory;
    if (!readTable(file,
                   u32(sections, entry + pe::kPointerToRawData) +
                       (directoryAddress - start),
                   directorySize, 1, directory, spent)) {
      return false;
    }
    // An address inside the directory, as an offset into `directory`.
    const auto inDirectory = [&](std::uint64_t address) {
      return address >= directoryAddress
                 ? address - directoryAddress
                 : std::numeric_limits<std::uint64_t>::max();
    };
    const std::uint64_t namesAt =
        inDirectory(u32(directory, pe::kAddressOfNames));
    const std::uint64_t nameCount = u32(directory, pe::kNumberOfNames);
    if (!within(namesAt, nameCount * 4, directory.size())) {
      return false;
    }
    for (std::uint64_t n = 0; n < nameCount; ++n) {
      ++spent.units;
      if (namedAt(directory, inDirectory(u32(directory, namesAt + n * 4)),
                  name)) {
        return true;
      }
    }
    return false;
  }
  return false;
}

}  // namespace korrin::image
