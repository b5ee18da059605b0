// The start-up clean-up's hook of the home gateway: the files a crashed run
// left in the all-users data folder (the daemon's configuration with the
// private key, the exit client's configuration with the exit server's
// credentials) are deleted, and nothing else there. The hook deletes only
// once: a file this run writes after it is no leftover.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "home_gateway_manager.h"
#include "routed_test_support.h"

namespace {

namespace fs = std::filesystem;

fs::path DataFolder() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
  return fs::path(path) / L"KELVOR";
}

const std::vector<const wchar_t*> kSecretFiles = {L"kelgw_daemon.json", L"kelgw_exit.json",
                                                  L"kelgw_exit.yaml"};
// The daemon's log and a file of someone else stay.
const std::vector<const wchar_t*> kOtherFiles = {L"kelgw-daemon.log", L"kelgw_notes.txt"};

void Plant(const wchar_t* name) {
  fs::create_directories(DataFolder());
  std::ofstream(DataFolder() / name, std::ios::binary)
      << "{\"privateKey\":\"QkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkI=\"}";
}

class GatewayLeftoverFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* name : kSecretFiles) Plant(name);
    for (const wchar_t* name : kOtherFiles) Plant(name);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const wchar_t* name : kSecretFiles) fs::remove(DataFolder() / name, ignored);
    for (const wchar_t* name : kOtherFiles) fs::remove(DataFolder() / name, ignored);
  }

  routed_test::FakeMessenger messenger_;
  HomeGatewayManager manager_{&messenger_};
};

TEST_F(GatewayLeftoverFilesTest, TheHookDeletesTheSecretFilesAndNothingElse) {
  manager_.CleanupLeftoverFiles();
  for (const wchar_t* name : kSecretFiles) {
    EXPECT_FALSE(fs::exists(DataFolder() / name)) << fs::path(name).string() << " left";
  }
  for (const wchar_t* name : kOtherFiles) {
    EXPECT_TRUE(fs::exists(DataFolder() / name)) << fs::path(name).string() << " deleted";
  }
}

TEST_F(GatewayLeftoverFilesTest, TheHookDeletesOnlyOnce) {
  manager_.CleanupLeftoverFiles();
  // What this run writes from here on is its own.
  for (const wchar_t* name : kSecretFiles) Plant(name);
  manager_.CleanupLeftoverFiles();
  for (const wchar_t* name : kSecretFiles) {
    EXPECT_TRUE(fs::exists(DataFolder() / name)) << fs::path(name).string() << " deleted again";
  }
}

TEST_F(GatewayLeftoverFilesTest, AMissingFileDoesNotStopTheOthers) {
  std::error_code ignored;
  fs::remove(DataFolder() / L"kelgw_exit.json", ignored);
  manager_.CleanupLeftoverFiles();
  EXPECT_FALSE(fs::exists(DataFolder() / L"kelgw_daemon.json"));
  EXPECT_FALSE(fs::exists(DataFolder() / L"kelgw_exit.yaml"));
}

}  // namespace
