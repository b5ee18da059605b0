// The tunnel outlives KELVOR: closing the window leaves the service
// running, and the next run's "init" adopts it.
#include <gmock/gmock.h>

#include "wireguard_fixture.h"

namespace kelvor::e2e {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Strings(const driver::Event& event) { return StatusStrings(event); }

// Where the first `event` report ("set_handler", "clear_handler") of
// `channel` came among all reports; -1 when none came.
long ReportIndex(const std::vector<driver::Report>& reports, const std::string& event,
                 const std::string& channel) {
  for (size_t i = 0; i < reports.size(); ++i) {
    if (reports[i].event == event && !reports[i].fields.empty() && reports[i].fields[0] == channel) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

TEST_F(WireGuardTest, WindowCloseLeavesTheTunnelAndTheNextRunAdoptsIt) {
  LaunchWith("wg-lifetime");
  ASSERT_EQ(Wg("init").value, flutter::EncodableValue(true));
  StartAndConnect();
  const size_t uninstalls = ToolRuns("amneziawg", "/uninstalltunnelservice").size();

  ASSERT_TRUE(run().CloseAndWait().has_value());
  // The window made the manager after OpenVPN's and before the utility
  // channel, and deleted it first of these.
  ASSERT_TRUE(run().driver().WaitForDisconnect(10s));
  const std::vector<driver::Report> reports = run().driver().reports();
  const long made = ReportIndex(reports, "set_handler", kWireGuard);
  const long deleted = ReportIndex(reports, "clear_handler", kWireGuard);
  ASSERT_GE(made, 0);
  ASSERT_GE(deleted, 0);
  EXPECT_LT(ReportIndex(reports, "set_handler", kOpenVpn), made);
  EXPECT_GT(ReportIndex(reports, "set_handler", "kelvor_app/windows_util"), made);
  EXPECT_GT(ReportIndex(reports, "clear_handler", kOpenVpn), deleted);
  EXPECT_GT(ReportIndex(reports, "clear_handler", "kelvor_app/windows_util"), deleted);
  EXPECT_EQ(ToolRuns("amneziawg", "/uninstalltunnelservice").size(), uninstalls);
  EXPECT_EQ(TunnelServiceState(), static_cast<unsigned long>(SERVICE_RUNNING));
  EXPECT_EQ(ReadFileBytes(TunnelFile()), kWgConfig);

  // The next run, with the same fakes' world: the interface is listed.
  driver::Driver next;
  Process second = run().StartAnother(next);
  struct EndSecond {
    const Process& process;
    ~EndSecond() { process.Terminate(); }
  } end_second{second};
  ASSERT_TRUE(next.WaitForConnection(20s));
  ASSERT_TRUE(next.WaitForReport(
                      [](const driver::Report& r) {
                        return r.event == "set_handler" && !r.fields.empty() &&
                               r.fields[0] == StatusChannel(kWireGuard);
                      },
                      20s)
                  .has_value());
  ASSERT_TRUE(next.Listen(StatusChannel(kWireGuard), flutter::EncodableValue(), 10s).ok());
  const driver::MethodReply init = next.Invoke(kWireGuard, "init", flutter::EncodableValue(), 30s);
  ASSERT_TRUE(init.ok());
  EXPECT_EQ(init.value, flutter::EncodableValue(true));
  EXPECT_EQ(ToolRuns("amneziawg", "/uninstalltunnelservice").size(), uninstalls);
  EXPECT_EQ(next.Invoke(kWireGuard, "status", flutter::EncodableValue(), 10s).value,
            flutter::EncodableValue(std::string("CONNECTED")));

  // Ticks, and never a CONNECTING: the adoption sends nothing itself.
  std::vector<std::vector<std::string>> events;
  WaitUntil([&] {
    while (auto event = next.WaitEvent(StatusChannel(kWireGuard), 100ms)) {
      events.push_back(Strings(*event));
    }
    return events.size() >= 2;
  }, 10s);
  ASSERT_GE(events.size(), 2u);
  EXPECT_THAT(StatusWords(events), ::testing::Each(std::string("CONNECTED")));
  // Counters against the baseline read at adoption: the fake's counters
  // grow by 5000 received and 1000 sent per read.
  EXPECT_EQ(events[1][1], "1000");
  EXPECT_EQ(events[1][2], "5000");

  const driver::MethodReply stop = next.Invoke(kWireGuard, "stop", flutter::EncodableValue(), 30s);
  EXPECT_TRUE(stop.ok());
  EXPECT_TRUE(WaitUntil([] { return TunnelServiceState() == 0; }, 5s));
  EXPECT_FALSE(std::filesystem::exists(TunnelFile()));
}

}  // namespace
}  // namespace kelvor::e2e
