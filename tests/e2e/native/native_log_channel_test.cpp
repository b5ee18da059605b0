// The native log's channel as the shell sets it up and takes it down: after
// the plug-ins and before every manager's channel, and gone only after the
// managers' channels, while the engine still lives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/machine_state.h"

namespace kelvor::e2e {
namespace {

constexpr char kChannel[] = "kelvor_native_log";

std::ptrdiff_t IndexOf(const std::vector<driver::Report>& reports, const std::string& event,
                       const std::string& field) {
  auto found = std::find_if(reports.begin(), reports.end(), [&](const driver::Report& r) {
    return r.event == event && !r.fields.empty() && r.fields[0] == field;
  });
  return found == reports.end() ? -1 : found - reports.begin();
}

// Channels of the managers and utility channels, which exist only while
// the window does.
bool IsManagerChannel(const std::string& channel) {
  for (const char* prefix : {"kelvor_app/", "home_gateway_channel", "native_ping_channel"}) {
    if (channel.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

class NativeLogChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey); }
  void TearDown() override { DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey); }
};

TEST_F(NativeLogChannelTest, AttachedAfterThePluginsAndBeforeTheManagers) {
  KelvorRun run("native-log-attach");
  ASSERT_TRUE(run.StartAndWaitForChannel(kChannel));
  // The redraw closes the window's creation: every channel is set by then.
  ASSERT_TRUE(run.driver().WaitForReport("redraw", 20s).has_value());
  const std::vector<driver::Report> reports = run.driver().reports();

  const std::ptrdiff_t attached = IndexOf(reports, "set_handler", kChannel);
  const std::ptrdiff_t last_plugin = IndexOf(reports, "registrar", "WindowManagerPlugin");
  ASSERT_GE(last_plugin, 0);
  EXPECT_GT(attached, last_plugin);
  for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(reports.size()); ++i) {
    const driver::Report& r = reports[i];
    if (r.event == "set_handler" && !r.fields.empty() && IsManagerChannel(r.fields[0])) {
      EXPECT_GT(i, attached) << r.fields[0];
    }
  }

  const driver::MethodReply listen = run.driver().Listen(kChannel, flutter::EncodableValue(), 10s);
  EXPECT_TRUE(listen.ok());
  const driver::MethodReply cancel = run.driver().Cancel(kChannel, flutter::EncodableValue(), 10s);
  EXPECT_TRUE(cancel.ok());
  run.process().Terminate(1);
}

TEST_F(NativeLogChannelTest, DetachedAfterTheManagersWhileTheEngineLives) {
  KelvorRun run("native-log-detach");
  ASSERT_TRUE(run.StartAndWaitForWindow());
  ASSERT_TRUE(run.driver().Listen(kChannel, flutter::EncodableValue(), 10s).ok());
  // Closing waits for the start-up cleanup to finish.
  ASSERT_EQ(run.CloseAndWait(180s), std::optional<DWORD>(0));
  ASSERT_TRUE(run.driver().WaitForDisconnect(10s));
  const std::vector<driver::Report> reports = run.driver().reports();

  const std::ptrdiff_t detached = IndexOf(reports, "clear_handler", kChannel);
  ASSERT_GE(detached, 0);
  const auto destroyed = std::find_if(reports.begin(), reports.end(), [](const driver::Report& r) {
    return r.event == "engine_destroyed";
  });
  ASSERT_NE(destroyed, reports.end());
  EXPECT_LT(detached, destroyed - reports.begin());
  for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(reports.size()); ++i) {
    const driver::Report& r = reports[i];
    if (r.event == "clear_handler" && !r.fields.empty() && IsManagerChannel(r.fields[0])) {
      EXPECT_LT(i, detached) << r.fields[0];
    }
  }
}

}  // namespace
}  // namespace kelvor::e2e
