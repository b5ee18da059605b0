// The plug-in libraries KELVOR imports at load time: each exports its
// registration entry under the exact name KELVOR binds to.
#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>

namespace {

// One plug-in DLL: the file name LoadLibraryW searches for, and the narrow export name
// GetProcAddress must find in it.
struct PluginLibrary {
  const wchar_t* file;
  const char* entry;
};

// gtest calls this to print a parameter, and the entry name is enough to tell the cases apart.
void PrintTo(const PluginLibrary& library, std::ostream* os) { *os << library.entry; }

// Owns a module handle from LoadLibraryW and frees it when the scope ends, so a failing assertion
// does not leave the DLL loaded for later cases.
class LoadedLibrary {
 public:
  // A failed load leaves module_ null, so tests check get() before using it.
  explicit LoadedLibrary(const wchar_t* file) : module_(LoadLibraryW(file)) {}
  ~LoadedLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

class OutsidePluginTest : public testing::TestWithParam<PluginLibrary> {};

// The load is asserted first, so a missing DLL is reported as a load failure rather than as a
// missing export. The error code is streamed only when the assertion fails, just after the load.
TEST_P(OutsidePluginTest, ExportsItsRegistrationEntry) {
  LoadedLibrary library(GetParam().file);
  ASSERT_NE(library.get(), nullptr) << "error " << GetLastError();
  EXPECT_NE(GetProcAddress(library.get(), GetParam().entry), nullptr);
}

// The name generator turns each entry name into the test name, so entry names must stay unique and
// valid as gtest names.
INSTANTIATE_TEST_SUITE_P(
    Table, OutsidePluginTest,
    testing::Values(
        PluginLibrary{L"connectivity_plus_plugin.dll",
                      "ConnectivityPlusWindowsPluginRegisterWithRegistrar"},
        PluginLibrary{L"kel_xray_plugin.dll", "FlutterV2rayPluginCApiRegisterWithRegistrar"},
        PluginLibrary{L"file_selector_windows_plugin.dll",
                      "FileSelectorWindowsRegisterWithRegistrar"},
        PluginLibrary{L"flutter_secure_storage_windows_plugin.dll",
                      "FlutterSecureStorageWindowsPluginRegisterWithRegistrar"},
        PluginLibrary{L"local_notifier_plugin.dll", "LocalNotifierPluginRegisterWithRegistrar"},
        PluginLibrary{L"screen_retriever_windows_plugin.dll",
                      "ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar"},
        PluginLibrary{L"share_plus_plugin.dll",
                      "SharePlusWindowsPluginCApiRegisterWithRegistrar"},
        PluginLibrary{L"system_tray_plugin.dll", "SystemTrayPluginRegisterWithRegistrar"},
        PluginLibrary{L"url_launcher_windows_plugin.dll",
                      "UrlLauncherWindowsRegisterWithRegistrar"},
        PluginLibrary{L"window_manager_plugin.dll", "WindowManagerPluginRegisterWithRegistrar"}),
    [](const testing::TestParamInfo<PluginLibrary>& info) { return info.param.entry; });

// tunnel_plugin.dll exports two registration names, and both must resolve to the same address.
// Only the first is asserted non-null; the equality check then covers the second.
TEST(TunnelPluginTest, BothEntryNamesAreOneFunction) {
  LoadedLibrary library(L"tunnel_plugin.dll");
  ASSERT_NE(library.get(), nullptr) << "error " << GetLastError();
  FARPROC entry = GetProcAddress(library.get(), "VpnPluginRegisterWithRegistrar");
  FARPROC c_api_entry = GetProcAddress(library.get(), "VpnPluginCApiRegisterWithRegistrar");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry, c_api_entry);
}

}  // namespace
