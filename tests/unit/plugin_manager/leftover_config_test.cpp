// The TrustTunnel configuration that a crashed run left holds the user's
// credentials, in the user's data folder and, for a profile folder whose
// path is not ASCII, as a copy under the install folder. Building the
// plug-in deletes both, before any engine of this run exists to read them.
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fake_messenger.h"
#include "vpn_plugin.h"

namespace {

namespace fs = std::filesystem;

fs::path OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

fs::path DataFolder() {
  wchar_t folder[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
  return fs::path(folder) / L"KELVOR" / L"trusttunnel";
}

// The plug-in takes the install folder from the running executable: here
// the test's own folder.
fs::path InstallCopy() { return OwnFolder() / L"data" / L"trusttunnel" / L"config.toml"; }

void Plant(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

class LeftoverConfigTest : public testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    for (const fs::path& file : {DataFolder() / L"config.toml", DataFolder() / L"keep.txt", InstallCopy()}) {
      fs::remove(file, ignored);
    }
  }
};

TEST_F(LeftoverConfigTest, BuildingThePluginDeletesBothCopiesAndNothingElse) {
  const std::string config = "[endpoint]\r\nusername = \"anna\"\r\npassword = \"left-by-a-crash\"\r\n";
  Plant(DataFolder() / L"config.toml", config);
  Plant(InstallCopy(), config);
  Plant(DataFolder() / L"keep.txt", "not the configuration");
  ASSERT_TRUE(fs::exists(DataFolder() / L"config.toml"));
  ASSERT_TRUE(fs::exists(InstallCopy()));

  plugin_test::FakeMessenger messenger;
  std::unique_ptr<vpn_plugin::VpnPlugin> plugin = vpn_plugin::VpnPlugin::Create(&messenger);
  EXPECT_FALSE(fs::exists(DataFolder() / L"config.toml"));
  EXPECT_FALSE(fs::exists(InstallCopy()));
  EXPECT_TRUE(fs::exists(DataFolder() / L"keep.txt"));
}

}  // namespace
