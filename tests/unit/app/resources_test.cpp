// The resources linked into KELVOR.exe: manifest, icon 101, version block.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// Builds the KELVOR.exe path from the test binary's own directory plus the relative path in
// KELVOR_EXE_FROM_TESTS. Each '/' becomes '\\', and every char is widened by a plain cast. If the
// own path had no separator, find_last_of gives npos, npos + 1 wraps to 0, and the whole path is
// erased, leaving only the relative part.
std::wstring KelvorExePath() {
  wchar_t own_path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own_path, MAX_PATH);
  std::wstring path(own_path);
  path.erase(path.find_last_of(L"\\/") + 1);
  for (const char* c = KELVOR_EXE_FROM_TESTS; *c != '\0'; ++c) {
    path.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(*c));
  }
  return path;
}

class KelvorResourcesTest : public testing::Test {
 protected:
  // Mapping as a data file and image resource lets the resource APIs read the exe without running
  // it or loading its imports. Each test gets a fresh mapping, which TearDown frees.
  void SetUp() override {
    module_ = LoadLibraryExW(KelvorExePath().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "error " << GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // Returns a copy of the raw resource bytes, or an empty string when the type and name pair is
  // absent, so an empty result means "not found". FindResourceW takes the name before the type,
  // the reverse of this helper's order.
  std::string Resource(LPCWSTR type, LPCWSTR name) {
    HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) return std::string();
    HGLOBAL loaded = LoadResource(module_, found);
    const char* data = static_cast<const char*>(LockResource(loaded));
    return std::string(data, SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

// The manifest is plain XML text, so each setting is checked as a substring. The streamed needle
// names whichever one is missing.
TEST_F(KelvorResourcesTest, ManifestAsksForAdministratorAndTheDocumentedSettings) {
  const std::string manifest =
      Resource(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
  ASSERT_FALSE(manifest.empty());
  for (const char* needle :
       {"level=\"requireAdministrator\"", ">PerMonitorV2", ">true</longPathAware>",
        ">UTF-8</activeCodePage>", ">SegmentHeap</heapType>",
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
  }
}

// Checks both that the icon group exists and that it yields a usable 32x32 icon. LoadImageW
// without LR_SHARED returns an icon the caller must destroy.
TEST_F(KelvorResourcesTest, IconGroup101Loads) {
  EXPECT_FALSE(Resource(RT_GROUP_ICON, MAKEINTRESOURCEW(101)).empty());
  HICON icon = static_cast<HICON>(
      LoadImageW(module_, MAKEINTRESOURCEW(101), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
  EXPECT_NE(icon, nullptr);
  if (icon != nullptr) DestroyIcon(icon);
}

// Version info is read from the file on disk, not from the mapped module. The size call must come
// first to size the buffer that GetFileVersionInfoW fills.
TEST_F(KelvorResourcesTest, VersionBlockNamesTheProduct) {
  const std::wstring path = KelvorExePath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  wchar_t* product = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\ProductName",
                             reinterpret_cast<void**>(&product), &length));
  EXPECT_STREQ(product, L"KELVOR");
}

}  // namespace
