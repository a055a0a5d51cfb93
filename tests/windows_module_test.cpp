// What Windows itself sees of the built PickLadder.dll: the record found with
// GetProcAddress, the export table, the version resource read with the
// system's version API.
#include <windows.h>
// After windows.h, which it needs. GCC's demangler: the export table test
// reads the names as the MinGW build mangles them.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/korrin_plugin.h"
#include "loader/plugin_loader.h"
#include "sdk/host.h"

namespace {

std::wstring modulePath() {
  return std::filesystem::path(PICKLADDER_MODULE).make_preferred().wstring();
}

// PickLadder.dll loaded with the plain system loader, no korrin in between.
class LoadedDll : public testing::Test {
 protected:
  void SetUp() override {
    module = ::LoadLibraryW(modulePath().c_str());
    ASSERT_NE(module, nullptr) << "error " << ::GetLastError();
  }
  void TearDown() override {
    if (module != nullptr) {
      ::FreeLibrary(module);
    }
  }

  void* exported(const char* name) const {
    return reinterpret_cast<void*>(::GetProcAddress(module, name));
  }

  HMODULE module = nullptr;
};

TEST_F(LoadedDll, RecordFoundByGetProcAddressPointsAtTheExportedFunctions) {
  const auto* record =
      static_cast<const PluginExportRecord*>(exported("exports"));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->interfaceVersion, 95);
  EXPECT_STREQ(record->className, "PickLadder");
  EXPECT_STREQ(record->displayName, "A Plugin:Addon for Custom Rumble");
  EXPECT_STREQ(record->versionText, PICKLADDER_VERSION);
  EXPECT_EQ(record->typeFlags, 1);
  EXPECT_EQ(reinterpret_cast<void*>(record->pluginFactory),
            exported("getPlugin"));
  EXPECT_EQ(reinterpret_cast<void*>(record->pluginTeardown),
            exported("deleteMe"));

  // The record and its texts are the DLL's own data.
  const auto* image = reinterpret_cast<const unsigned char*>(module);
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
      image + reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew);
  const auto inImage = [&](const void* address) {
    const auto* byte = static_cast<const unsigned char*>(address);
    return byte >= image && byte < image + headers->OptionalHeader.SizeOfImage;
  };
  EXPECT_TRUE(inImage(record));
  EXPECT_TRUE(inImage(record->className));
  EXPECT_TRUE(inImage(record->displayName));

  // A host can create and tear down the plugin through it.
  std::shared_ptr<Korrin::Plugin::KorrinPlugin>* handle =
      record->pluginFactory();
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(*handle);
  record->pluginTeardown();
  EXPECT_FALSE(*handle);
}

// Every exported name, demangled where it is a C++ name.
std::set<std::string> exportedNames(HMODULE module, std::string* dllName) {
  const auto* image = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  EXPECT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
  const auto* headers =
      reinterpret_cast<const IMAGE_NT_HEADERS64*>(image + dos->e_lfanew);
  EXPECT_EQ(headers->Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(headers->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_NE(headers->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
  const IMAGE_DATA_DIRECTORY& entry =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  EXPECT_NE(entry.Size, 0u);
  const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
      image + entry.VirtualAddress);
  // Every export has a name: nothing is reachable by ordinal alone.
  EXPECT_EQ(directory->NumberOfFunctions, directory->NumberOfNames);
  *dllName = reinterpret_cast<const char*>(image + directory->Name);

  const auto* names =
      reinterpret_cast<const DWORD*>(image + directory->AddressOfNames);
  std::set<std::string> result;
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
    const char* name = reinterpret_cast<const char*>(image + names[i]);
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    result.insert(status == 0 ? demangled.get() : name);
  }
  return result;
}

TEST_F(LoadedDll, ExportTableHoldsThePlainNamesAndTheBaseClassAlone) {
  std::string dllName;
  const std::set<std::string> names = exportedNames(module, &dllName);
  EXPECT_EQ(dllName, "PickLadder.dll");

  // Undecorated: no leading underscore, no @N, exactly as the host asks.
  for (const char* plain : {"exports", "getPlugin", "deleteMe"}) {
    EXPECT_EQ(names.count(plain), 1u) << plain;
  }
  const std::string base = "Korrin::Plugin::KorrinPlugin";
  for (const std::string& member :
       {base + "::KorrinPlugin()", base + "::KorrinPlugin(" + base + " const&)",
        base + "::KorrinPlugin(" + base + "&&)", base + "::~KorrinPlugin()",
        base + "::operator=(" + base + " const&)",
        base + "::operator=(" + base + "&&)", base + "::onLoad()",
        base + "::onUnload()", "vtable for " + base}) {
    EXPECT_EQ(names.count(member), 1u) << member;
  }
  for (const std::string& name : names) {
    const bool allowed =
        name == "exports" || name == "getPlugin" || name == "deleteMe" ||
        name.starts_with(base + "::") || name == "vtable for " + base ||
        name == "typeinfo for " + base || name == "typeinfo name for " + base;
    EXPECT_TRUE(allowed) << "unexpected export: " << name;
  }
}

struct VersionResource {
  std::vector<unsigned char> data;

  // The text of `key` in the resource's first translation.
  std::wstring text(const wchar_t* key) const {
    struct Translation {
      WORD language;
      WORD codePage;
    };
    void* found = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &found,
                          &length) ||
        length < sizeof(Translation)) {
      ADD_FAILURE() << "no translation in the version resource";
      return {};
    }
    const auto* translation = static_cast<const Translation*>(found);
    wchar_t block[64];
    ::wsprintfW(block, L"\\StringFileInfo\\%04x%04x\\", translation->language,
                translation->codePage);
    const std::wstring query = block + std::wstring(key);
    if (!::VerQueryValueW(data.data(), query.c_str(), &found, &length) ||
        length == 0) {
      ADD_FAILURE() << "no string for the key";
      return {};
    }
    // The length counts the terminating NUL.
    return std::wstring(static_cast<const wchar_t*>(found), length - 1);
  }
};

TEST(PickLadderDll, VersionResourceReadBackWithTheVersionApi) {
  const std::wstring path = modulePath();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_NE(size, 0u) << "no version resource, error " << ::GetLastError();
  VersionResource resource{std::vector<unsigned char>(size)};
  ASSERT_TRUE(
      ::GetFileVersionInfoW(path.c_str(), 0, size, resource.data.data()));

  void* found = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(resource.data.data(), L"\\", &found, &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*>(found);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  // Major.minor in the high word, build.revision in the low.
  constexpr DWORD kHigh =
      PICKLADDER_VERSION_MAJOR << 16 | PICKLADDER_VERSION_MINOR;
  constexpr DWORD kLow =
      PICKLADDER_VERSION_PATCH << 16 | PICKLADDER_VERSION_TWEAK;
  EXPECT_EQ(fixed.dwFileVersionMS, kHigh);
  EXPECT_EQ(fixed.dwFileVersionLS, kLow);
  EXPECT_EQ(fixed.dwProductVersionMS, kHigh);
  EXPECT_EQ(fixed.dwProductVersionLS, kLow);
  EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_DLL));

  EXPECT_EQ(resource.text(L"FileVersion"), L"" PICKLADDER_VERSION);
  EXPECT_EQ(resource.text(L"ProductVersion"), L"" PICKLADDER_VERSION);
  EXPECT_EQ(resource.text(L"OriginalFilename"), L"PickLadder.dll");
  EXPECT_EQ(resource.text(L"FileDescription"),
            L"A Plugin:Addon for Custom Rumble");
}

}  // namespace
