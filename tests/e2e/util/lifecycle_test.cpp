// The window creates the utility channel before the probe channels and,
// after the tunnel managers, deletes it first; the probe channels release
// the statistics channel before the ping channel. Seen as the engine's
// handler reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvor/e2e/kelvor_run.h"

namespace kelvor::e2e {
namespace {

TEST(UtilityChannelsLifecycleTest, CreatedAndReleasedInTheWindowsOrder) {
  const std::vector<std::string> channels = {"kelvor_app/windows_util", "native_ping_channel",
                                             "kelvor_app/network_stats"};
  KelvorRun run("utility-lifecycle");
  ASSERT_TRUE(run.StartAndWaitForChannel("kelvor_app/network_stats"));
  EXPECT_EQ(ChannelOrder(run.driver().reports(), "set_handler", channels), channels);

  // Closing waits for the start-up cleanup of the tunnel managers.
  ASSERT_EQ(run.CloseAndWait(120s), std::optional<DWORD>(0));
  ASSERT_TRUE(run.driver().WaitForDisconnect(10s));
  EXPECT_EQ(ChannelOrder(run.driver().reports(), "clear_handler", channels),
            (std::vector<std::string>{"kelvor_app/windows_util", "kelvor_app/network_stats",
                                      "native_ping_channel"}));
}

}  // namespace
}  // namespace kelvor::e2e
