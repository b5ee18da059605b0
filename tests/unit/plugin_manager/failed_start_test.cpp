// A start that gets no engine running undoes what it did to the machine
// before the launch: the bypass routes to the endpoints are deleted and the
// other interfaces get their metrics back, at once and not only at the next
// stop. The manager runs in-process with a fake machine behind the IP
// Helper table and the fake tools on PATH, and no engine beside the test.
#include <winsock2.h>
#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <flutter/encodable_value.h>

#include "fake_ip_machine.h"
#include "kelvor/fake_records.h"
#include "recording_sink.h"
#include "shared_event_sink.h"
#include "trust_tunnel_vpn_manager.h"

namespace {

using Lines = std::vector<std::string>;
using namespace plugin_test;

std::filesystem::path OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(path).parent_path();
}

std::filesystem::path ConfigFile() {
  wchar_t folder[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
  return std::filesystem::path(folder) / L"KELVOR" / L"trusttunnel" / L"config.toml";
}

class FailedStartTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(std::filesystem::exists(OwnFolder() / L"trusttunnel_client.exe"));
    records_ = OwnFolder() / (L"plugin-manager-records-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::remove_all(records_);
    SetEnvironmentVariableW(L"KELVOR_FAKE_RECORDS", records_.c_str());
    const std::filesystem::path tools = OwnFolder().parent_path() / L"install" / L"tools";
    wchar_t path[32767] = {};
    GetEnvironmentVariableW(L"PATH", path, 32767);
    SetEnvironmentVariableW(L"PATH", (tools.wstring() + L";" + path).c_str());

    machine = Machine{};
    machine.interfaces = {{1}, {2, true, 6, 35, false}};
    machine.next_hop = "192.168.1.1";
    table_ = FakeIpHelperTable();
    vpn_plugin::SetIpHelperFunctions(&table_);
    sink_->Listen(std::make_unique<RecordingSink>(&events_));
    events_.clear();
  }
  void TearDown() override {
    manager_.reset();
    vpn_plugin::SetIpHelperFunctions(nullptr);
    std::filesystem::remove_all(records_);
  }

  // The route and ipconfig runs so far, each as its arguments.
  Lines Commands() const {
    Lines lines;
    for (const kelvor::fakes::FakeRecord& record : kelvor::fakes::ReadRecords(records_)) {
      std::string line = record.tool;
      for (size_t i = 1; i < record.argv.size(); ++i) line += " " + record.argv[i];
      lines.push_back(line);
    }
    return lines;
  }

  std::filesystem::path records_;
  vpn_plugin::IpHelperFunctions table_;
  std::vector<int64_t> events_;
  std::shared_ptr<vpn_plugin::SharedEventSink> sink_ = std::make_shared<vpn_plugin::SharedEventSink>();
  std::unique_ptr<vpn_plugin::TrustTunnelVpnManager> manager_ =
      std::make_unique<vpn_plugin::TrustTunnelVpnManager>(sink_);
};

TEST_F(FailedStartTest, UndoesRoutesAndMetricsAndDeletesTheFile) {
  const std::string config =
      "[endpoint]\r\naddresses = [\"203.0.113.5:443\", \"[2001:db8::1]:443\", \"198.51.100.7\"]\r\n";
  const std::optional<vpn_plugin::ApiError> error = manager_->Start("srv", config);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, "binary_not_found");
  EXPECT_EQ(events_, (std::vector<int64_t>{1, 0}));
  EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
  EXPECT_EQ(Commands(), (Lines{"route delete 0.0.0.0 mask 128.0.0.0", "route delete 128.0.0.0 mask 128.0.0.0",
                               "ipconfig /flushdns",
                               "route add 203.0.113.5 mask 255.255.255.255 192.168.1.1 metric 1",
                               "route add 198.51.100.7 mask 255.255.255.255 192.168.1.1 metric 1",
                               "route delete 203.0.113.5 mask 255.255.255.255",
                               "route delete 198.51.100.7 mask 255.255.255.255"}));
  // Lowered, then put back before the answer.
  EXPECT_EQ(machine.writes, (Lines{"2 metric=9000 auto=0 site=0", "2 metric=35 auto=0 site=0"}));

  // Nothing is left for a later stop or the manager's end to undo.
  const size_t commands = Commands().size();
  EXPECT_FALSE(manager_->Stop().has_value());
  manager_.reset();
  EXPECT_EQ(machine.writes.size(), 2u);
  const Lines after = Commands();
  EXPECT_EQ(Lines(after.begin() + commands, after.end()),
            (Lines{"route delete 0.0.0.0 mask 128.0.0.0", "route delete 128.0.0.0 mask 128.0.0.0",
                   "ipconfig /flushdns"}));
  EXPECT_EQ(events_, (std::vector<int64_t>{1, 0, 0}));
}

}  // namespace
