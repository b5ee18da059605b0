// Orphan cleanup against real processes: copies of the fake engine started
// from an install folder of the test's own, its subfolder and a sibling.
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "effects_fixture.h"
#include "hysteria2_manager.h"
#include "naive_proxy_manager.h"
#include "open_vpn_manager.h"
#include "kill_switch_commands.h"
#include "orphans.h"
#include "text_conversion.h"

namespace effects_test {
namespace {

class OrphansTest : public EffectsTest {
 protected:
  // A copy of the fake engine at `relative` under the scratch folder,
  // started and owned by the test.
  ChildProcess StartCopy(const std::wstring& relative) {
    const std::filesystem::path program = scratch_ / relative;
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file(InstallFolder() / L"hysteria2.exe", program,
                               std::filesystem::copy_options::overwrite_existing);
    ChildLaunch launch;
    launch.application = program.wstring();
    launch.command_line = L"\"" + program.wstring() + L"\"";
    // Standard handles of its own: the child never holds the test's output.
    launch.capture_output = true;
    DWORD error = 0;
    std::optional<LaunchedChild> child = LaunchHiddenChild(launch, &error);
    EXPECT_TRUE(child.has_value()) << WideToUtf8(program.wstring()) << " error " << error;
    if (!child) return ChildProcess();
    started_.push_back(child->process.pid());
    return std::move(child->process);
  }

  void TearDown() override {
    for (DWORD pid : started_) {
      if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        TerminateProcess(process, 1);
        CloseHandle(process);
      }
    }
    EffectsTest::TearDown();
  }

  // Every copy is up and has recorded itself. Wine gives each a console
  // host that keeps the test's output open when its process is ended
  // before it has attached.
  void WaitUntilAllStarted() {
    EXPECT_EQ(kelvor::fakes::WaitForRecords(
                  records_, [](const kelvor::fakes::FakeRecord&) { return true; }, started_.size(),
                  std::chrono::seconds(20))
                  .size(),
              started_.size());
  }

  std::string Folder(const std::wstring& relative) const { return WideToUtf8((scratch_ / relative).wstring()); }

 private:
  std::vector<DWORD> started_;
};

TEST_F(OrphansTest, EndsEnginesInsideTheFolderInAnyCaseAndSparesTheRest) {
  ChildProcess engine = StartCopy(L"KELVOR\\hysteria2.exe");
  ChildProcess shouting = StartCopy(L"KELVOR\\sub\\HYSTERIA2.EXE");
  ChildProcess tun2socks = StartCopy(L"KELVOR\\tun2socks.exe");
  ChildProcess sibling = StartCopy(L"KELVOR-Old\\hysteria2.exe");
  ChildProcess other_name = StartCopy(L"KELVOR\\naive.exe");
  ASSERT_TRUE(engine && shouting && tun2socks && sibling && other_name);
  WaitUntilAllStarted();

  TestTunnel t(kHysteria2Engine, scratch_);
  ::testing::internal::CaptureStdout();
  // Spelled in another case than the processes' paths.
  std::string folder = Folder(L"KELVOR");
  for (char& c : folder) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  TerminateOrphanProcesses(*t, folder, {"hysteria2.exe", "tun2socks.exe"});
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_TRUE(engine.Wait(5000));
  EXPECT_TRUE(shouting.Wait(5000));
  EXPECT_TRUE(tun2socks.Wait(5000));
  EXPECT_EQ(engine.ExitCode(), 0u);
  EXPECT_TRUE(sibling.Running());
  EXPECT_TRUE(other_name.Running());
  for (const auto& [process, name] : {std::pair{&engine, "hysteria2.exe"}, std::pair{&shouting, "HYSTERIA2.EXE"},
                                      std::pair{&tun2socks, "tun2socks.exe"}}) {
    const std::string line = "KELVOR Hysteria2: terminating orphan process pid=" + std::to_string(process->pid()) +
                             " name=" + name + "\n";
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  }
  EXPECT_EQ(out.find(std::to_string(sibling.pid())), std::string::npos) << out;
}

TEST_F(OrphansTest, AnUnknownFolderEndsNothing) {
  ChildProcess engine = StartCopy(L"KELVOR\\hysteria2.exe");
  ASSERT_TRUE(engine);
  WaitUntilAllStarted();
  TestTunnel t(kHysteria2Engine, scratch_);
  TerminateOrphanProcesses(*t, "", {"hysteria2.exe", "tun2socks.exe"});
  EXPECT_FALSE(engine.Wait(300));
}

TEST_F(OrphansTest, StartupHookEndsTheLeftoversThenResetsTheFirewall) {
  ChildProcess engine = StartCopy(L"KELVOR\\hysteria2.exe");
  ChildProcess tun2socks = StartCopy(L"KELVOR\\tun2socks.exe");
  ASSERT_TRUE(engine && tun2socks);
  WaitUntilAllStarted();
  TestTunnel t(kHysteria2Engine, scratch_);
  t->exe_dir = Folder(L"KELVOR");
  t->kill_switch_active = true;
  const DWORD one = 1;
  RegSetKeyValueA(HKEY_CURRENT_USER, kMarkerKey, "KillSwitchActive", REG_DWORD, &one, sizeof one);

  // What a crashed run left: the configuration with the credentials.
  std::ofstream(scratch_ / L"config.yaml") << "auth: secret\n";

  CleanupOrphanProcesses(*t);
  EXPECT_FALSE(std::filesystem::exists(scratch_ / L"config.yaml"));
  EXPECT_TRUE(engine.Wait(5000));
  EXPECT_TRUE(tun2socks.Wait(5000));
  EXPECT_FALSE(t->kill_switch_active);
  EXPECT_FALSE(ReadUserDword(kMarkerKey, "KillSwitchActive").has_value());
  EXPECT_EQ(CommandLines(kelvor::fakes::RecordsOf(Records(), "netsh")),
            AsToolSees(KillSwitchDisableCommands(kHysteria2KillSwitch)));
}

TEST_F(OrphansTest, StartupHookRemovesNaiveProxysLeftoverConfiguration) {
  TestTunnel t(kNaiveProxyEngine, scratch_);
  t->exe_dir = Folder(L"KELVOR");
  std::filesystem::create_directories(scratch_);
  std::ofstream(scratch_ / L"naive_config.json") << "{\"proxy\": \"https://user:secret@h\"}\n";
  CleanupOrphanProcesses(*t);
  EXPECT_FALSE(std::filesystem::exists(scratch_ / L"naive_config.json"));
}

TEST_F(OrphansTest, StartupHookRemovesOpenVpnsLeftoverSessionProfile) {
  // What a crashed OpenVPN run left: its engine, and the profile with the
  // inline private key that only that engine read.
  ChildProcess engine = StartCopy(L"KELVOR\\openvpn.exe");
  ASSERT_TRUE(engine);
  WaitUntilAllStarted();
  TestTunnel t(kOpenVpnEngine, scratch_);
  t->exe_dir = Folder(L"KELVOR");
  std::ofstream(scratch_ / L"session.ovpn", std::ios::binary)
      << "client\r\n<key>\r\n-----BEGIN PRIVATE KEY-----\r\nsecret\r\n-----END PRIVATE KEY-----\r\n</key>\r\n";

  CleanupOrphanProcesses(*t);
  EXPECT_FALSE(std::filesystem::exists(scratch_ / L"session.ovpn"));
  EXPECT_TRUE(engine.Wait(5000));
  // Its own kill switch's rules go as well, whether or not it had any.
  EXPECT_EQ(CommandLines(kelvor::fakes::RecordsOf(Records(), "netsh")),
            AsToolSees(KillSwitchDisableCommands(kOpenVpnKillSwitch)));
}

}  // namespace
}  // namespace effects_test
