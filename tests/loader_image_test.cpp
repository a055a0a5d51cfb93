// The export readers and the completeness checks on module files made byte by
// byte: each bound the readers check, one byte inside and one byte past; the
// work they do on files that claim much, bounded by the file's size; and, on
// the built module and on files that are not modules, what the loader does
// before the system loader sees the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "fixtures/crafted_modules.h"
#include "loader/module.h"
#include "loader/module_image.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace image = korrin::image;
using crafted::put;
using Verdict = image::Completeness::Verdict;

constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max() - 7;

// A change to a made file, and what the reader should then answer.
struct Case {
  const char* what;
  std::function<void(std::string&)> change;
  bool exports;
};

bool elfExports(const std::string& bytes, std::string_view name) {
  image::MemorySource source(bytes);
  return image::elfExports(source, name);
}
bool peExports(const std::string& bytes, std::string_view name) {
  image::MemorySource source(bytes);
  return image::peExports(source, name);
}

TEST(ElfExports, EachBoundOneByteInsideAndOnePast) {
  const crafted::Elf made = crafted::elf({1}, std::string("\0getPlugin\0", 11));
  ASSERT_TRUE(elfExports(made.bytes, "getPlugin"));
  EXPECT_FALSE(elfExports(made.bytes, "getPlugi"));
  EXPECT_FALSE(elfExports(made.bytes, "getPluginX"));
  const std::size_t end = made.bytes.size();
  const std::size_t symbols = crafted::Elf::kSymbolsHeader;
  const std::size_t strings = crafted::Elf::kStringsHeader;
  const Case cases[] = {
      {"string table one byte past the end",
       [&](std::string& b) {
         put(b, strings + 32, end - made.stringsAt + 1, 8);
       },
       false},
      {"string table moved one byte past the end",
       [&](std::string& b) { put(b, strings + 24, made.stringsAt + 1, 8); },
       false},
      {"string table ending before the name's NUL",
       [&](std::string& b) {
         put(b, strings + 32, end - made.stringsAt - 1, 8);
       },
       false},
      {"string table at an offset that overflows",
       [&](std::string& b) { put(b, strings + 24, kHuge, 8); }, false},
      {"symbol table one entry longer than the file",
       [&](std::string& b) { put(b, symbols + 32, 3 * 24, 8); }, false},
      {"symbol table a byte short of another entry",
       [&](std::string& b) { put(b, symbols + 32, 3 * 24 - 1, 8); }, true},
      {"symbol table over the allocation limit",
       [&](std::string& b) {
         put(b, symbols + 32, image::kTableLimit + 24, 8);
       },
       false},
      {"symbol table at an offset that overflows",
       [&](std::string& b) { put(b, symbols + 24, kHuge, 8); }, false},
      {"symbols of another size",
       [&](std::string& b) { put(b, symbols + 56, 25, 8); }, false},
      {"names in the last section",
       [&](std::string& b) { put(b, symbols + 40, 2, 4); }, true},
      {"names in a section past the last",
       [&](std::string& b) { put(b, symbols + 40, 3, 4); }, false},
      {"one section fewer, so the names' is gone",
       [&](std::string& b) { put(b, 60, 2, 2); }, false},
      {"section table one byte past the end",
       [&](std::string& b) { put(b, 40, end - 192 + 1, 8); }, false},
      {"section headers of another size",
       [&](std::string& b) { put(b, 58, 65, 2); }, false},
      {"symbol name offset one past the table",
       [&](std::string& b) {
         put(b, crafted::Elf::kSymbolsAt + 24, end - made.stringsAt, 4);
       },
       false},
      {"no dynamic symbol table, only a static one",
       [&](std::string& b) { put(b, symbols + 4, 2, 4); }, false},
      {"the dynamic symbols' header first, where the null one was",
       [&](std::string& b) {
         b.replace(crafted::Elf::kSectionsAt, 64, b.substr(symbols, 64));
         put(b, symbols + 4, 0, 4);
       },
       true},
      {"symbol undefined",
       [&](std::string& b) { put(b, crafted::Elf::kSymbolsAt + 30, 0, 2); },
       false},
      {"symbol local",
       [&](std::string& b) { b[crafted::Elf::kSymbolsAt + 28] = 0x02; }, false},
      {"symbol weak",
       [&](std::string& b) { b[crafted::Elf::kSymbolsAt + 28] = 0x22; }, true},
      {"an executable, not a shared object",
       [&](std::string& b) { put(b, 16, 2, 2); }, false},
      {"32-bit", [&](std::string& b) { b[4] = 1; }, false},
      {"big-endian", [&](std::string& b) { b[5] = 2; }, false},
      {"no ELF magic", [&](std::string& b) { b[1] = 'e'; }, false},
      {"cut inside the header", [&](std::string& b) { b.resize(63); }, false},
  };
  for (const Case& c : cases) {
    std::string bytes = made.bytes;
    c.change(bytes);
    EXPECT_EQ(elfExports(bytes, "getPlugin"), c.exports) << c.what;
  }
}

TEST(PeExports, EachBoundOneByteInsideAndOnePast) {
  const crafted::Pe made = crafted::pe({"deleteMe", "getPlugin"});
  ASSERT_TRUE(peExports(made.bytes, "getPlugin"));
  EXPECT_TRUE(peExports(made.bytes, "deleteMe"));
  EXPECT_FALSE(peExports(made.bytes, "getPlugi"));
  const std::size_t end = made.bytes.size();
  const std::size_t entry = crafted::Pe::kExportEntry;
  const std::size_t section = made.sectionAt;
  const std::size_t directory = made.directoryAt;
  const std::uint32_t size = static_cast<std::uint32_t>(end - directory);
  const Case cases[] = {
      {"one name more than the table holds",
       [&](std::string& b) { put(b, directory + 24, 3, 4); }, false},
      {"table of names one byte before the directory",
       [&](std::string& b) {
         put(b, directory + 32, crafted::Pe::kAddress - 1, 4);
       },
       false},
      {"a name one byte before the directory",
       [&](std::string& b) {
         put(b, made.namesTableAt + 4, crafted::Pe::kAddress - 1, 4);
       },
       false},
      {"a name one byte past the directory",
       [&](std::string& b) {
         put(b, made.namesTableAt + 4, crafted::Pe::kAddress + size, 4);
       },
       false},
      {"directory one byte past its section's data",
       [&](std::string& b) { put(b, entry + 4, size + 1, 4); }, false},
      {"directory smaller than its header",
       [&](std::string& b) { put(b, entry + 4, 39, 4); }, false},
      {"section data one byte past the file, the directory within it",
       [&](std::string& b) { put(b, section + 16, size + 1, 4); }, true},
      {"section data one byte past the file, and the directory",
       [&](std::string& b) {
         put(b, section + 16, size + 1, 4);
         put(b, entry + 4, size + 1, 4);
       },
       false},
      {"directory in no section",
       [&](std::string& b) { put(b, entry, crafted::Pe::kAddress + size, 4); },
       false},
      {"directory at the section's last byte, running past it",
       [&](std::string& b) {
         put(b, entry, crafted::Pe::kAddress + size - 1, 4);
       },
       false},
      {"no export directory", [&](std::string& b) { put(b, entry, 0, 4); },
       false},
      {"no data directories",
       [&](std::string& b) { put(b, crafted::Pe::kOptionalAt + 108, 0, 4); },
       false},
      {"optional header too short for the export entry",
       [&](std::string& b) { put(b, crafted::Pe::kFileHeaderAt + 16, 119, 2); },
       false},
      {"a 32-bit module",
       [&](std::string& b) { put(b, crafted::Pe::kOptionalAt, 0x10b, 2); },
       false},
      {"section table one byte past the end",
       [&](std::string& b) {
         put(b, crafted::Pe::kFileHeaderAt + 16, end - 88 - 40 + 1, 2);
       },
       false},
      {"PE headers one byte past the end",
       [&](std::string& b) { put(b, 0x3c, end - 144 + 1, 4); }, false},
      {"no PE signature", [&](std::string& b) { b[65] = 'F'; }, false},
      {"no DOS signature", [&](std::string& b) { b[0] = 'N'; }, false},
      {"one section more, its header over the directory's data",
       [&](std::string& b) { put(b, crafted::Pe::kFileHeaderAt + 2, 2, 2); },
       true},
      {"one name fewer than the table holds, the wanted one left out",
       [&](std::string& b) { put(b, directory + 24, 1, 4); }, false},
      {"one data directory, the export one",
       [&](std::string& b) { put(b, crafted::Pe::kOptionalAt + 108, 1, 4); },
       true},
      {"optional header just long enough for the export entry",
       [&](std::string& b) {
         put(b, crafted::Pe::kFileHeaderAt + 16, 120, 2);
         b.replace(crafted::Pe::kOptionalAt + 120, 40, b.substr(section, 40));
       },
       true},
  };
  for (const Case& c : cases) {
    std::string bytes = made.bytes;
    c.change(bytes);
    EXPECT_EQ(peExports(bytes, "getPlugin"), c.exports) << c.what;
  }
}

std::uint64_t get(const std::string& bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// Where the directory's section is mapped: addresses in the file are of the
// mapped module, and the section that holds one says where it is in the file.
TEST(PeExports, AddressesAreFoundThroughTheSectionThatHoldsThem) {
  const crafted::Pe made = crafted::pe({"getPlugin"}, 1);
  const std::size_t entry = crafted::Pe::kExportEntry;
  const std::size_t empty = crafted::Pe::kSectionsAt;  // the section before
  const std::size_t section = made.sectionAt;
  const std::size_t directory = made.directoryAt;
  const std::uint32_t size =
      static_cast<std::uint32_t>(made.bytes.size() - directory);
  // Moves the directory's section, and every address into it, to `address`.
  const auto moveTo = [&](std::string& b, std::uint32_t address) {
    for (const std::size_t at :
         {section + 12, entry, directory + 32, made.namesTableAt}) {
      put(b, at, get(b, at, 4) - crafted::Pe::kAddress + address, 4);
    }
  };
  const Case cases[] = {
      {"as made", [](std::string&) {}, true},
      {"moved to another address", [&](std::string& b) { moveTo(b, 0x2000); },
       true},
      {"moved to address 0, where an export entry means none",
       [&](std::string& b) { moveTo(b, 0); }, false},
      {"the section before ends where the directory starts",
       [&](std::string& b) {
         put(b, empty + 12, crafted::Pe::kAddress - 0x100, 4);
         put(b, empty + 16, 0x100, 4);
       },
       true},
      {"the directory four bytes into its section, ending with it",
       [&](std::string& b) {
         put(b, section + 12, crafted::Pe::kAddress - 4, 4);
         put(b, section + 16, size + 4, 4);
         put(b, section + 20, directory - 4, 4);
       },
       true},
      {"the directory four bytes into its section, one byte past its end",
       [&](std::string& b) {
         put(b, section + 12, crafted::Pe::kAddress - 4, 4);
         put(b, section + 16, size + 3, 4);
         put(b, section + 20, directory - 4, 4);
       },
       false},
  };
  for (const Case& c : cases) {
    std::string bytes = made.bytes;
    c.change(bytes);
    EXPECT_EQ(peExports(bytes, "getPlugin"), c.exports) << c.what;
  }
}

// The smallest directory is its 40-byte header, and nothing says its table
// of names and the names cannot lie inside it: here the name is in its first
// field and the table in its second.
TEST(PeExports, ADirectoryOfItsHeaderAloneIsReadWhole) {
  const crafted::Pe made = crafted::pe({});
  const std::size_t directory = made.directoryAt;
  std::string bytes = made.bytes;
  bytes.replace(directory, 3, std::string("ab\0", 3));
  put(bytes, directory + 4, crafted::Pe::kAddress, 4);
  put(bytes, directory + 24, 1, 4);
  put(bytes, directory + 32, crafted::Pe::kAddress + 4, 4);
  ASSERT_EQ(get(bytes, crafted::Pe::kExportEntry + 4, 4), 40u);
  EXPECT_TRUE(peExports(bytes, "ab"));
  EXPECT_FALSE(peExports(bytes, "a"));
  put(bytes, crafted::Pe::kExportEntry + 4, 39, 4);
  EXPECT_FALSE(peExports(bytes, "ab"));
}

// A table of kTableLimit bytes is read, one of a byte more is not, however
// much the file holds. The table is of names, so that one name placed at its
// end shows whether it was read; a table this large is given memory of its
// own, zeroed past its end, where a reader that looked one byte past a name
// cut by the table's end would find a NUL.
TEST(ElfExports, ATableOfTheLimitIsReadAndOneByteMoreIsNot) {
  const std::uint64_t limit = image::kTableLimit;
  std::string strings(limit + 1, 'x');
  strings.replace(limit - 10, 10, std::string("getPlugin\0", 10));
  const crafted::Elf made =
      crafted::elf({static_cast<std::uint32_t>(limit - 10)}, strings);
  const std::size_t size = crafted::Elf::kStringsHeader + 32;
  std::string bytes = made.bytes;
  const struct {
    std::uint64_t tableSize;
    bool exports;
  } cases[] = {
      {limit, true},
      {limit + 1, false},  // over the limit
      {limit - 1, false},  // the name's NUL cut off
  };
  for (const auto& c : cases) {
    put(bytes, size, c.tableSize, 8);
    EXPECT_EQ(elfExports(bytes, "getPlugin"), c.exports) << c.tableSize;
  }
}

// Each entry a reader looks at costs its bytes and one unit more, so that the
// bound on the work measures all of it.
TEST(ExportReaders, EachEntryCostsItsBytesAndOneUnit) {
  const auto cost = [](const std::string& bytes, auto reader) {
    image::MemorySource source(bytes);
    image::ReadCost spent;
    reader(source, &spent);
    return spent.units;
  };
  const auto elfWhole = [](image::Source& s, image::ReadCost* c) {
    EXPECT_EQ(image::elfCompleteness(s, c).verdict, Verdict::kComplete);
  };
  const auto peWhole = [](image::Source& s, image::ReadCost* c) {
    EXPECT_EQ(image::peCompleteness(s, c).verdict, Verdict::kComplete);
  };
  const auto elfFinds = [](image::Source& s, image::ReadCost* c) {
    EXPECT_TRUE(image::elfExports(s, "getPlugin", c));
  };
  const auto peFinds = [](image::Source& s, image::ReadCost* c) {
    EXPECT_TRUE(image::peExports(s, "getPlugin", c));
  };
  const std::string strings("\0getPlugin\0x\0", 13);
  const crafted::Elf elf = crafted::elf({1}, strings);
  // A second program header, over the first section header, which is null:
  // of no type, so not loaded.
  std::string twoSegments = elf.bytes;
  put(twoSegments, 56, 2, 2);
  EXPECT_EQ(cost(twoSegments, elfWhole) - cost(elf.bytes, elfWhole), 56u + 1);
  // The dynamic symbols' header first, where the null one was: one section
  // header fewer looked at, the same bytes read.
  std::string symbolsFirst = elf.bytes;
  symbolsFirst.replace(crafted::Elf::kSectionsAt, 64,
                       symbolsFirst.substr(crafted::Elf::kSymbolsHeader, 64));
  put(symbolsFirst, crafted::Elf::kSymbolsHeader + 4, 0, 4);
  EXPECT_EQ(cost(elf.bytes, elfFinds) - cost(symbolsFirst, elfFinds), 1u);
  // A symbol named "x" before the one wanted.
  EXPECT_EQ(cost(crafted::elf({11, 1}, strings).bytes, elfFinds) -
                cost(elf.bytes, elfFinds),
            24u + 1);
  // An empty section before the directory's.
  const std::string pe = crafted::pe({"getPlugin"}).bytes;
  const std::string peAfterOne = crafted::pe({"getPlugin"}, 1).bytes;
  EXPECT_EQ(cost(peAfterOne, peWhole) - cost(pe, peWhole), 40u + 1);
  EXPECT_EQ(cost(peAfterOne, peFinds) - cost(pe, peFinds), 40u + 1);
  // A name "x" before the one wanted: its two bytes and its table entry.
  EXPECT_EQ(
      cost(crafted::pe({"x", "getPlugin"}).bytes, peFinds) - cost(pe, peFinds),
      2u + 4 + 1);
}

// A completeness check's verdict on a made file after a change.
struct CompletenessCase {
  const char* what;
  std::function<void(std::string&)> change;
  Verdict verdict;
};

TEST(ElfCompleteness, EveryLoadedSegmentWithinTheFile) {
  const crafted::Elf made = crafted::elf({1}, std::string("\0getPlugin\0", 11));
  const std::size_t end = made.bytes.size();
  const std::size_t segment = crafted::Elf::kSegmentAt;
  const CompletenessCase cases[] = {
      {"as made", [](std::string&) {}, Verdict::kComplete},
      {"segment ending one byte past the file",
       [&](std::string& b) { put(b, segment + 32, end + 1, 8); },
       Verdict::kIncomplete},
      {"segment from byte 1 to the end",
       [&](std::string& b) {
         put(b, segment + 8, 1, 8);
         put(b, segment + 32, end - 1, 8);
       },
       Verdict::kComplete},
      {"segment from byte 1, one byte past",
       [&](std::string& b) {
         put(b, segment + 8, 1, 8);
         put(b, segment + 32, end, 8);
       },
       Verdict::kIncomplete},
      {"segment at an offset that overflows",
       [&](std::string& b) {
         put(b, segment + 8, kHuge, 8);
         put(b, segment + 32, 16, 8);
       },
       Verdict::kIncomplete},
      {"a segment not loaded may claim anything",
       [&](std::string& b) {
         put(b, segment, 4, 4);
         put(b, segment + 32, kHuge, 8);
       },
       Verdict::kComplete},
      {"program headers one byte past the end",
       [&](std::string& b) { put(b, 32, end - 56 + 1, 8); },
       Verdict::kIncomplete},
      {"program headers of another size",
       [&](std::string& b) { put(b, 54, 57, 2); }, Verdict::kIncomplete},
      {"the file cut by one byte", [](std::string& b) { b.pop_back(); },
       Verdict::kIncomplete},
      {"not ELF", [](std::string& b) { b[0] = 'M'; }, Verdict::kOtherFormat},
      {"the header alone, no program headers, the table's place the end",
       [](std::string& b) {
         b.resize(64);
         put(b, 56, 0, 2);
       },
       Verdict::kComplete},
      {"a loaded segment of no bytes at the file's end",
       [&](std::string& b) {
         put(b, segment + 8, end, 8);
         put(b, segment + 32, 0, 8);
       },
       Verdict::kComplete},
  };
  for (const CompletenessCase& c : cases) {
    std::string bytes = made.bytes;
    c.change(bytes);
    image::MemorySource source(bytes);
    const image::Completeness whole = image::elfCompleteness(source);
    EXPECT_EQ(whole.verdict, c.verdict) << c.what << ": " << whole.problem;
  }
}

TEST(PeCompleteness, EverySectionsDataWithinTheFile) {
  // An empty section first: the one whose data is moved is the second.
  const crafted::Pe made = crafted::pe({"getPlugin"}, 1);
  const std::size_t end = made.bytes.size();
  const std::size_t section = made.sectionAt;
  const CompletenessCase cases[] = {
      {"as made", [](std::string&) {}, Verdict::kComplete},
      {"section data one byte past the file",
       [&](std::string& b) {
         put(b, section + 16, end - made.directoryAt + 1, 4);
       },
       Verdict::kIncomplete},
      {"section data moved one byte on",
       [&](std::string& b) { put(b, section + 20, made.directoryAt + 1, 4); },
       Verdict::kIncomplete},
      {"headers one byte past the file",
       [&](std::string& b) {
         put(b, crafted::Pe::kOptionalAt + 60, end + 1, 4);
       },
       Verdict::kIncomplete},
      {"section table one byte past the file",
       [&](std::string& b) {
         put(b, crafted::Pe::kFileHeaderAt + 16, end - 88 - 80 + 1, 2);
       },
       Verdict::kIncomplete},
      {"the file cut by one byte", [](std::string& b) { b.pop_back(); },
       Verdict::kIncomplete},
      {"not PE", [](std::string& b) { b[0] = 0x7f; }, Verdict::kOtherFormat},
      {"the headers alone, just long enough, and no section",
       [](std::string& b) {
         const std::size_t headersEnd = crafted::Pe::kOptionalAt + 120;
         b.resize(headersEnd);
         put(b, crafted::Pe::kFileHeaderAt + 2, 0, 2);
         put(b, crafted::Pe::kFileHeaderAt + 16, 120, 2);
         put(b, crafted::Pe::kOptionalAt + 60, headersEnd, 4);
       },
       Verdict::kComplete},
      {"a section of no bytes at the file's end",
       [&](std::string& b) {
         put(b, section + 16, 0, 4);
         put(b, section + 20, end, 4);
       },
       Verdict::kComplete},
  };
  for (const CompletenessCase& c : cases) {
    std::string bytes = made.bytes;
    c.change(bytes);
    image::MemorySource source(bytes);
    const image::Completeness whole = image::peCompleteness(source);
    EXPECT_EQ(whole.verdict, c.verdict) << c.what << ": " << whole.problem;
  }
}

TEST(ModuleCompleteness, SaysWhatLiesPastTheEnd) {
  const crafted::Elf elf = crafted::elf({1}, std::string("\0getPlugin\0", 11));
  const crafted::Pe pe = crafted::pe({"getPlugin"});
  const std::size_t elfEnd = elf.bytes.size();
  const std::size_t peEnd = pe.bytes.size();
  const std::string ofElf = " of a " + std::to_string(elfEnd) + "-byte file";
  const std::string ofPe = " of a " + std::to_string(peEnd) + "-byte file";
  struct Said {
    bool isElf;
    std::function<void(std::string&)> change;
    std::string problem;
  };
  const Said cases[] = {
      {true,
       [&](std::string& b) {
         put(b, crafted::Elf::kSegmentAt + 32, elfEnd + 1, 8);
       },
       "a loaded segment ends at byte " + std::to_string(elfEnd + 1) + ofElf},
      {true, [&](std::string& b) { put(b, 32, elfEnd - 55, 8); },
       "its program header table ends at byte " + std::to_string(elfEnd + 1) +
           ofElf},
      {false,
       [&](std::string& b) {
         put(b, pe.sectionAt + 16, peEnd - pe.directoryAt + 1, 4);
       },
       "a section's data ends at byte " + std::to_string(peEnd + 1) + ofPe},
      {false,
       [&](std::string& b) {
         put(b, crafted::Pe::kOptionalAt + 60, peEnd + 1, 4);
       },
       "its header area ends at byte " + std::to_string(peEnd + 1) + ofPe},
      {false,
       [&](std::string& b) {
         put(b, crafted::Pe::kFileHeaderAt + 16, peEnd - 88 - 40 + 1, 2);
       },
       "its section table ends at byte " + std::to_string(peEnd + 1) + ofPe},
  };
  for (const Said& c : cases) {
    std::string bytes = c.isElf ? elf.bytes : pe.bytes;
    c.change(bytes);
    image::MemorySource source(bytes);
    EXPECT_EQ((c.isElf ? image::elfCompleteness(source)
                       : image::peCompleteness(source))
                  .problem,
              c.problem);
  }
  // Headers that end with the file are whole.
  std::string bytes = pe.bytes;
  put(bytes, crafted::Pe::kOptionalAt + 60, peEnd, 4);
  image::MemorySource source(bytes);
  EXPECT_EQ(image::peCompleteness(source).verdict, Verdict::kComplete);
}

TEST(MemorySource, ReadsOnlyWhatTheBytesHold) {
  const std::string bytes = "0123456789";
  struct Read {
    std::uint64_t offset;
    std::size_t length;
    bool read;
  };
  const Read reads[] = {
      {0, 10, true},  {1, 10, false}, {10, 0, true},      {10, 1, false},
      {11, 0, false}, {9, 1, true},   {kHuge, 16, false},
  };
  image::MemorySource source(bytes);
  for (const Read& r : reads) {
    char into[16] = {};
    EXPECT_EQ(source.read(r.offset, into, r.length), r.read)
        << r.offset << "+" << r.length;
  }
  char last = 0;
  ASSERT_TRUE(source.read(9, &last, 1));
  EXPECT_EQ(last, '9');
}

// The bound every reader promises on the work it does.
std::uint64_t bound(const std::string& bytes) {
  return image::kUnitsPerByte * bytes.size() + image::kFixedUnits;
}

// Files of a few megabytes that claim as much as they can: the readers once
// measured every name over the rest of the string table, and looked for
// every name's section among all of them, and took seconds to minutes here.
TEST(ExportReaders, WorkIsBoundedByTheFileSize) {
  // 160,000 symbols all named at offset 0 of a 2 MB string table without a
  // NUL, and the one wanted last.
  std::vector<std::uint32_t> names(160'000, 0);
  std::string strings(2 << 20, 'x');
  names.push_back(static_cast<std::uint32_t>(strings.size()));
  strings += std::string("getPlugin\0", 10);
  const crafted::Elf elf = crafted::elf(names, strings);
  image::MemorySource elfSource(elf.bytes);
  image::ReadCost elfCost;
  EXPECT_TRUE(image::elfExports(elfSource, "getPlugin", &elfCost));
  EXPECT_LE(elfCost.units, bound(elf.bytes));

  // A dynamic symbol table header repeated in every section: one is read.
  std::string repeated = crafted::elf(names, strings).bytes;
  const std::size_t headersAt = repeated.size();
  const std::size_t sections = 30'000;
  for (std::size_t i = 0; i < sections; ++i) {
    repeated.append(repeated, crafted::Elf::kSymbolsHeader, 64);
  }
  put(repeated, 40, headersAt, 8);
  put(repeated, 60, sections, 2);
  for (std::size_t i = 0; i < sections; ++i) {
    put(repeated, headersAt + 64 * i + 40, sections - 1, 4);  // names: any
  }
  image::MemorySource repeatedSource(repeated);
  image::ReadCost repeatedCost;
  EXPECT_FALSE(image::elfExports(repeatedSource, "getPlugin", &repeatedCost));
  EXPECT_LE(repeatedCost.units, bound(repeated));

  // 65,535 sections, the directory's last, and a million names, all but the
  // last the same short one.
  std::vector<std::string> exports(1'000'000, "x");
  exports.back() = "getPlugin";
  const crafted::Pe pe = crafted::pe(exports, 65'534);
  image::MemorySource peSource(pe.bytes);
  image::ReadCost peCost;
  EXPECT_TRUE(image::peExports(peSource, "getPlugin", &peCost));
  EXPECT_LE(peCost.units, bound(pe.bytes));
  image::ReadCost peCheckCost;
  EXPECT_EQ(image::peCompleteness(peSource, &peCheckCost).verdict,
            Verdict::kComplete);
  EXPECT_LE(peCheckCost.units, bound(pe.bytes));
}

TEST(ModuleExports, ReadsTheTableWithoutLoading) {
  const std::filesystem::path folder =
      std::filesystem::path(PICKLADDER_MODULE).parent_path();
  EXPECT_TRUE(korrin::moduleExports(PICKLADDER_MODULE, "exports"));
  EXPECT_TRUE(korrin::moduleExports(PICKLADDER_MODULE, "getPlugin"));
  EXPECT_FALSE(korrin::moduleExports(PICKLADDER_MODULE, "export"));
  EXPECT_FALSE(korrin::moduleExports(PICKLADDER_MODULE, "gPlugin"));
  EXPECT_FALSE(korrin::moduleExports(NOT_A_PLUGIN_MODULE, "exports"));
  EXPECT_FALSE(
      korrin::moduleExports(CONSOLE_FIXTURES "/bad_input.korrin", "exports"));
  EXPECT_FALSE(korrin::moduleExports(folder / "no_such_module", "exports"));
}

}  // namespace
