// KELVOR ended by TerminateProcess during a WireGuard connection, then
// started again. The tunnel lives in its service, not in KELVOR: a tunnel
// that is up survives, with its file, and the next "init" adopts it; a
// file written for a service that was never installed goes with that
// "init".
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "wireguard_fixture.h"

namespace kelvor::e2e {
namespace {

using namespace std::chrono_literals;

class WireGuardKilledTest : public WireGuardTest {
 protected:
  // TerminateProcess, then a second KELVOR from the same folder and its
  // "init", as the user interface calls it when it comes up.
  driver::MethodReply KillAndInitAgain(driver::Driver& next, std::optional<Process>& second) {
    run().process().Terminate(1);
    EXPECT_TRUE(run().process().WaitExit(10s).has_value());
    fakes::WriteScenario(records(), "");
    second.emplace(run().StartAnother(next));
    if (!next.WaitForConnection(30s) ||
        !next.WaitForReport(
                 [](const driver::Report& r) {
                   return r.event == "set_handler" && !r.fields.empty() && r.fields[0] == kWireGuard;
                 },
                 30s)
             .has_value()) {
      return {};
    }
    return next.Invoke(kWireGuard, "init", flutter::EncodableValue(), 60s);
  }
};

struct EndProcess {
  std::optional<Process>& process;
  ~EndProcess() {
    if (process) process->Terminate();
  }
};

TEST_F(WireGuardKilledTest, KilledBeforeTheServiceIsInstalledTheNextInitDeletesTheFile) {
  LaunchWith("killed-wg-install", "amneziawg when /installtunnelservice hang\n");
  ASSERT_TRUE(Wg("start", StartArgs(kWgConfig)).ok());
  ASSERT_TRUE(fakes::WaitForRecord(
                  records(),
                  [](const fakes::FakeRecord& r) {
                    return r.tool == "amneziawg" && CommandHas(r, "/installtunnelservice");
                  },
                  60s)
                  .has_value());
  ASSERT_TRUE(std::filesystem::exists(TunnelFile()));

  driver::Driver next;
  std::optional<Process> second;
  EndProcess end_second{second};
  const driver::MethodReply init = KillAndInitAgain(next, second);
  ASSERT_TRUE(init.ok());
  EXPECT_EQ(init.value, flutter::EncodableValue(true));
  EXPECT_FALSE(std::filesystem::exists(TunnelFile())) << "the key stays on disk";
  EXPECT_EQ(TunnelServiceState(), 0ul);
}

TEST_F(WireGuardKilledTest, KilledWhileConnectedTheTunnelAndItsFileStayForTheNextInit) {
  LaunchWith("killed-wg-connected");
  StartAndConnect();

  driver::Driver next;
  std::optional<Process> second;
  EndProcess end_second{second};
  const driver::MethodReply init = KillAndInitAgain(next, second);
  ASSERT_TRUE(init.ok());
  EXPECT_EQ(init.value, flutter::EncodableValue(true));
  EXPECT_EQ(TunnelServiceState(), static_cast<unsigned long>(SERVICE_RUNNING));
  EXPECT_EQ(ReadFileBytes(TunnelFile()), kWgConfig);
  EXPECT_EQ(next.Invoke(kWireGuard, "status", flutter::EncodableValue(), 10s).value,
            flutter::EncodableValue(std::string("CONNECTED")));
  // Its stop then takes both away.
  EXPECT_TRUE(next.Invoke(kWireGuard, "stop", flutter::EncodableValue(), 30s).ok());
  EXPECT_TRUE(WaitUntil([] { return TunnelServiceState() == 0; }, 10s));
  EXPECT_FALSE(std::filesystem::exists(TunnelFile()));
}

}  // namespace
}  // namespace kelvor::e2e
