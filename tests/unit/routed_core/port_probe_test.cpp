// The port probe against real sockets, through netstat and findstr (the fake
// tools, first on this process's PATH, as KELVOR is started with them).
#include "port_probe.h"

#include <gtest/gtest.h>

#include "core_commands.h"
#include "routed_test_support.h"

namespace {

TEST(PortListeningCommand, IsTheNetstatAndFindstrPipeline) {
  EXPECT_EQ(PortListeningCommand(10810),
            "netstat -an | findstr \"127.0.0.1:10810\" | findstr LISTENING >nul 2>&1");
}

class PortProbeTest : public ::testing::Test {
 protected:
  routed_test::FakeToolsOnPath tools_;
};

TEST_F(PortProbeTest, SeesAListeningSocketAndNotAClosedOne) {
  routed_test::LoopbackListener listener;
  const int32_t port = listener.port();
  EXPECT_TRUE(IsPortListening(port));
  listener.Close();
  EXPECT_FALSE(IsPortListening(port));
}

TEST_F(PortProbeTest, AShorterNumberMatchesAPortBeginningWithIt) {
  routed_test::LoopbackListener listener;
  const std::string digits = std::to_string(listener.port());
  ASSERT_GE(digits.size(), 2u);
  EXPECT_TRUE(IsPortListening(std::stoi(digits.substr(0, digits.size() - 1))));
}

}  // namespace
