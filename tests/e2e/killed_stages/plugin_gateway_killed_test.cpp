// KELVOR ended by TerminateProcess, as a crash ends it, while a TrustTunnel
// connection is up, and while the home gateway runs with a country exit;
// then started again from the same install folder. The second start must
// leave no file that holds the connection's credentials, the gateway's
// private key or the exit server's password, in any folder KELVOR writes:
// the roaming application-data folder's "KELVOR", the local one (with the
// temporary folder in it), the all-users "KELVOR" and the install folder's
// "data". Nor may a rule of the kill switch be left, which the start-up
// clean-up removes.
//
// Neither the plug-in nor the gateway ends what a crashed run left running
// (the engine, the daemon, the exit client), nor the gateway's firewall
// rule: the tests only print whether those processes still run, and the
// routes and firewall rules the fakes' records still hold.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway_fixture.h"
#include "kelvor/basic_message.h"
#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/run_checks.h"
#include "kelvor/fake_records.h"
#include "machine_replay.h"
#include "plugin_e2e_support.h"

namespace kelvor::e2e {
namespace {

namespace fs = std::filesystem;
using flutter::EncodableList;
using flutter::EncodableValue;
using Clock = std::chrono::steady_clock;

constexpr auto kCall = std::chrono::seconds(60);
// The OpenVPN hook's last line; the gateway's hook comes right after it.
constexpr char kOpenVpnHookDone[] = "[OpenVPN/native] kill switch disabled";
constexpr auto kCleanupTimeout = std::chrono::seconds(180);

double SecondsSince(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

fs::path KnownFolder(int csidl) {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
  return fs::path(folder);
}

fs::path RoamingKelvorFolder() { return KnownFolder(CSIDL_APPDATA) / L"KELVOR"; }

// Every folder in which KELVOR keeps files; all of LocalAppData, so that
// the temporary folder is searched too.
std::vector<fs::path> KelvorFolders(const InstallFolder& install) {
  return {RoamingKelvorFolder(), KnownFolder(CSIDL_LOCAL_APPDATA), GatewayDataFolder(), install.data()};
}

void WriteFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Files below the folders (small ones: a configuration, a log; not the
// binaries) that hold one of the secrets, and the kill switch's rules the
// fakes' firewall still holds.
std::vector<std::string> SecretsAndRulesLeft(const std::vector<fs::path>& folders,
                                   const std::vector<std::string>& secrets,
                                   const std::vector<fakes::FakeRecord>& records) {
  std::vector<std::string> left;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    if (folder.empty() || !fs::exists(folder, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code size_ec;
      if (!it->is_regular_file(size_ec) || it->file_size(size_ec) > (256u << 10)) continue;
      const std::string bytes = ReadFileBytes(it->path());
      for (const std::string& secret : secrets) {
        if (bytes.find(secret) != std::string::npos) {
          left.push_back("\"" + secret + "\" in " + Utf8Path(it->path()));
        }
      }
    }
  }
  for (const std::string& rule : ReplayFirewall(records).rules) {
    if (rule.rfind("KELVOR_", 0) == 0) left.push_back("kill-switch rule " + rule);
  }
  return left;
}

// Not a check: what of the first run still runs, and what the fakes'
// route table and firewall still hold.
void PrintWhatStays(const std::vector<fakes::FakeRecord>& records, const std::vector<std::string>& tools) {
  for (const std::string& tool : tools) {
    for (const fakes::FakeRecord& r : fakes::RecordsOf(records, tool)) {
      std::printf("%s pid %u of the first run: %s\n", tool.c_str(), r.pid,
                  ProcessAlive(r.pid) ? "still running" : "gone");
    }
  }
  std::printf("routes the fakes' table still holds:");
  for (const std::string& route : ReplayRoutes(records)) std::printf(" [%s]", route.c_str());
  std::printf("\nfirewall rules the fakes still hold:");
  for (const std::string& rule : ReplayFirewall(records).rules) std::printf(" [%s]", rule.c_str());
  std::printf("\n");
}

// TerminateProcess, as a crash ends it; then a second KELVOR from the same
// folder, with `next` as its driver, up to `channel`'s handler.
std::optional<Process> KillAndStartAgain(KelvorRun& run, driver::Driver& next, const std::string& channel) {
  run.process().Terminate(1);
  if (!run.process().WaitExit(10s).has_value()) return std::nullopt;
  std::optional<Process> second(run.StartAnother(next));
  if (!next.WaitForConnection(30s) ||
      !next.WaitForReport(
               [&](const driver::Report& r) {
                 return r.event == "set_handler" && !r.fields.empty() && r.fields[0] == channel;
               },
               30s)
           .has_value()) {
    ADD_FAILURE() << "the second KELVOR did not come up to " << channel;
  }
  return second;
}

struct EndProcess {
  std::optional<Process>& process;
  ~EndProcess() {
    if (process) process->Terminate();
  }
};

// The TrustTunnel credentials, found only in what KELVOR wrote.
constexpr char kTrustTunnelSecret[] = "Tt7-crash-secret";

TEST(TrustTunnelKilledTest, KilledWhileConnectedTheNextStartLeavesNoConfiguration) {
  const Clock::time_point begin = Clock::now();
  const fs::path config_file = RoamingKelvorFolder() / L"trusttunnel" / L"config.toml";
  std::error_code ignored;
  fs::remove(config_file, ignored);
  KelvorRun run("killed-trusttunnel");
  ASSERT_TRUE(run.StartAndWaitForChannel(plugin::kGetState));
  ASSERT_TRUE(run.driver().Listen(plugin::kStateChannel, EncodableValue(), kCall).ok());
  const std::string config = std::string("# kelvor_fake: marker-after 0\r\n[endpoint]\r\n") +
                             "addresses = [\"203.0.113.5:443\"]\r\nusername = \"anna\"\r\n" +
                             "password = \"" + kTrustTunnelSecret + "\"\r\n";
  const driver::MessageAnswer started = driver::SendBasicMessage(
      run.driver(), plugin::kStart,
      EncodableValue(EncodableList{EncodableValue("srv-killed"), EncodableValue(config)}), kCall);
  ASSERT_EQ(started.kind, driver::MessageAnswer::Kind::kValue);
  ASSERT_EQ(driver::FormatWireText(started.value), "[null]");
  std::vector<std::string> states;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const std::string& state : plugin::StateEvents(run.driver())) states.push_back(state);
        return !states.empty() && states.back() == "2L";
      },
      30s))
      << "never connected";

  ASSERT_EQ(ReadFileBytes(config_file), config);
  // A run whose profile folder has a path that is not ASCII, and no short
  // names, leaves its copy under the install folder as well. The test
  // bed's profile folder is ASCII, so the copy is laid down here the way
  // such a run writes it.
  const fs::path install_copy = run.folder().data() / L"trusttunnel" / L"config.toml";
  WriteFile(install_copy, config);
  const std::vector<fakes::FakeRecord> engines =
      fakes::RecordsOf(fakes::ReadRecords(run.folder().records()), "trusttunnel_client");
  ASSERT_EQ(engines.size(), 1u);
  ASSERT_TRUE(ProcessAlive(engines[0].pid)) << "engine gone before the kill";
  const double connected = SecondsSince(begin);

  driver::Driver next;
  std::optional<Process> second = KillAndStartAgain(run, next, plugin::kGetState);
  EndProcess end_second{second};
  ASSERT_TRUE(second.has_value());
  // The plug-in deletes both copies while it is built, before its
  // channels exist: nothing to wait for.
  for (const std::string& thing :
       SecretsAndRulesLeft(KelvorFolders(run.folder()), {kTrustTunnelSecret}, fakes::ReadRecords(run.folder().records()))) {
    ADD_FAILURE() << "left after the second start: " << thing;
  }
  EXPECT_FALSE(fs::exists(config_file));
  EXPECT_FALSE(fs::exists(install_copy));
  // The new run knows of no connection.
  EXPECT_EQ(driver::FormatWireText(
                driver::SendBasicMessage(next, plugin::kGetState, EncodableValue(), kCall).value),
            "[#129(0)]");

  PrintWhatStays(fakes::ReadRecords(run.folder().records()), {"trusttunnel_client"});
  std::printf("connected %.1fs, restart to clean %.1fs\n", connected, SecondsSince(begin) - connected);
}

// The exit server's password, in the exit client's configuration only.
constexpr char kExitSecret[] = "Gx9-exit-secret";

class GatewayKilledTest : public GatewayTest {
 protected:
  std::string SecondStdout() { return ReadFileText(run().folder().records() / L"another.stdout.txt"); }
  std::vector<std::string> Leftovers() {
    return SecretsAndRulesLeft(KelvorFolders(run().folder()), {kGatewayKey, kExitSecret}, Records());
  }
};

TEST_F(GatewayKilledTest, KilledWhileRunningWithAnExitTheNextStartLeavesNoSecretFile) {
  const Clock::time_point begin = Clock::now();
  PrepareAndLaunch("killed-gateway");
  if (HasFatalFailure()) return;
  // Started at once, while the start-up clean-up still runs.
  const driver::MethodReply started =
      Call("start", Map({{"privateKey", Text(kGatewayKey)},
                         {"address", Text("10.0.0.1/24")},
                         {"peers", EncodableValue(EncodableList{PeerArg(kKeyA, "10.0.0.2/32")})}}));
  ASSERT_TRUE(started.ok()) << started.error_code << " " << started.error_message;
  const bool hook_still_to_come = run().Stdout().find(kOpenVpnHookDone) == std::string::npos;
  const fs::path daemon_file = GatewayDataFolder() / L"kelgw_daemon.json";
  ASSERT_TRUE(WaitForStdout(kOpenVpnHookDone, kCleanupTimeout));
  // The gateway's hook runs right after that line and takes no time; it
  // must take the file this run wrote for no crashed run's leftover.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(hook_still_to_come) << "the start came after the start-up clean-up: this run shows nothing";
  EXPECT_NE(ReadFileBytes(daemon_file).find(kGatewayKey), std::string::npos)
      << "the start-up clean-up deleted the running gateway's configuration";

  const std::string exit_config =
      std::string("{\"inbounds\":[{\"port\":10808,\"protocol\":\"socks\"}],\"pw\":\"") + kExitSecret + "\"}";
  const driver::MethodReply exit =
      Call("setExit", Map({{"binary", Text("xray")}, {"ext", Text("json")}, {"config", Text(exit_config)}}));
  ASSERT_TRUE(exit.ok()) << exit.error_code << " " << exit.error_message;
  ASSERT_EQ(ReadFileBytes(GatewayDataFolder() / L"kelgw_exit.json"), exit_config);
  const double running = SecondsSince(begin);

  driver::Driver next;
  std::optional<Process> second = KillAndStartAgain(run(), next, kGateway);
  EndProcess end_second{second};
  ASSERT_TRUE(second.has_value());
  // The hook is the last of the start-up clean-up.
  ASSERT_TRUE(WaitUntil([&] { return SecondStdout().find(kOpenVpnHookDone) != std::string::npos; },
                        kCleanupTimeout));
  std::vector<std::string> left;
  WaitUntil([&] { return (left = Leftovers()).empty(); }, 10s, 100ms);
  for (const std::string& thing : left) ADD_FAILURE() << "left after the second start: " << thing;
  for (const wchar_t* file : {L"kelgw_daemon.json", L"kelgw_exit.json", L"kelgw_exit.yaml"}) {
    EXPECT_FALSE(fs::exists(GatewayDataFolder() / file)) << Utf8Path(file);
  }
  // The new run's gateway is stopped.
  const driver::MethodReply status = next.Invoke(kGateway, "status", EncodableValue(), kCall);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(std::get<flutter::EncodableMap>(status.value).at(Text("state")), Text("OFFLINE"));

  PrintWhatStays(Records(), {"kelgw-gateway", "xray"});
  std::printf("running with the exit %.1fs, restart to clean %.1fs\n", running,
              SecondsSince(begin) - running);
}

}  // namespace
}  // namespace kelvor::e2e
