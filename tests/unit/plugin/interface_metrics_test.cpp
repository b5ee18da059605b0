// The interface-metric logic against a fake machine behind a replaced IP
// Helper table: which interfaces are lowered, what is saved once, and what
// is written back.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_ip_machine.h"
#include "interface_metrics.h"
#include "ip_helper_functions.h"

namespace {

using vpn_plugin::InterfaceMetrics;
using vpn_plugin::IpHelperFunctions;
using Lines = std::vector<std::string>;
using namespace plugin_test;

// Each test starts from a fresh Machine and installs table_, whose address SetIpHelperFunctions
// keeps until TearDown clears it. The logger appends to log_, which is declared before metrics_.
class InterfaceMetricsTest : public testing::Test {
 protected:
  void SetUp() override {
    machine = Machine{};
    table_ = FakeIpHelperTable();
    vpn_plugin::SetIpHelperFunctions(&table_);
  }
  void TearDown() override { vpn_plugin::SetIpHelperFunctions(nullptr); }

  IpHelperFunctions table_;
  Lines log_;
  InterfaceMetrics metrics_{[this](const std::string& line) { log_.push_back(line); }};
};

TEST_F(InterfaceMetricsTest, LowersOnlyOtherConnectedPhysicalInterfaces) {
  // The fields are given by position: index, connected, type, metric, automatic, if_entry_fails.
  // Type 24 is loopback and type 131 a tunnel; both are skipped. Interface 1 is skipped as the
  // internet interface, and 3 as disconnected.
  machine.interfaces = {
      {1},                                      // the internet interface
      {2, true, 6, 35, false},                  // lowered
      {3, false},                               // disconnected
      {4, true, 24},                            // software loopback
      {5, true, 131},                           // tunnel
      {6, true, 71, 10, true, /*if_entry_fails=*/true},  // unreadable type: still lowered
  };
  metrics_.DeprioritizeOtherInterfaces();
  // Each lowered interface gets metric 9000 with automatic metric off and site prefix 0.
  EXPECT_EQ(machine.writes, (Lines{"2 metric=9000 auto=0 site=0", "6 metric=9000 auto=0 site=0"}));
  EXPECT_EQ(log_, (Lines{"internet ifIndex=1", "deprioritized ifIndex=2 metric 35->9000 (rc=0)",
                         "deprioritized ifIndex=6 metric 10->9000 (rc=0)"}));
  // The interface table is freed exactly once in the run.
  EXPECT_EQ(machine.tables_freed, 1);
  ASSERT_EQ(metrics_.saved_metrics().size(), 2u);
  EXPECT_EQ(metrics_.saved_metrics()[0].metric, 35u);
  EXPECT_FALSE(metrics_.saved_metrics()[0].use_automatic_metric);
  // Each saved entry keeps the interface's own automatic flag: false for 2, true for 6.
  EXPECT_TRUE(metrics_.saved_metrics()[1].use_automatic_metric);
}

// A failed write is saved anyway and shows only in the log's rc; the
// restore still tries it.
TEST_F(InterfaceMetricsTest, AFailedWriteIsLoggedAndStillRestored) {
  machine.interfaces = {{1}, {2, true, 6, 35, false}};
  // ERROR_ACCESS_DENIED is 5, which shows as rc=5 in the log line.
  machine.set_rc = ERROR_ACCESS_DENIED;
  metrics_.DeprioritizeOtherInterfaces();
  EXPECT_EQ(log_.back(), "deprioritized ifIndex=2 metric 35->9000 (rc=5)");
  metrics_.RestoreInterfaceMetrics();
  // The restore writes back the saved 35 with automatic off, even though the lowering write
  // failed.
  EXPECT_EQ(machine.writes, (Lines{"2 metric=9000 auto=0 site=0", "2 metric=35 auto=0 site=0"}));
}

// The second call first writes back 35 with auto=1, then lowers again. The saved list still holds
// one entry with the original values, not 9000.
TEST_F(InterfaceMetricsTest, TwiceInARowRestoresFirstAndSavesOnce) {
  machine.interfaces = {{1}, {2, true, 6, 35, true}};
  metrics_.DeprioritizeOtherInterfaces();
  metrics_.DeprioritizeOtherInterfaces();
  ASSERT_EQ(metrics_.saved_metrics().size(), 1u);
  EXPECT_EQ(metrics_.saved_metrics()[0].metric, 35u);
  EXPECT_TRUE(metrics_.saved_metrics()[0].use_automatic_metric);
  EXPECT_EQ(machine.writes, (Lines{"2 metric=9000 auto=0 site=0", "2 metric=35 auto=1 site=0",
                                   "2 metric=9000 auto=0 site=0"}));
}

// Adapter 2 now fails its lookup, so only 3 is written. The log still counts 2 because it counts
// saved entries, not successful writes. The list is emptied, so a second restore logs nothing.
TEST_F(InterfaceMetricsTest, RestoreWritesBackPassesOverGoneInterfacesAndCountsThem) {
  machine.interfaces = {{1}, {2, true, 6, 35, false}, {3, true, 6, 40, true}};
  metrics_.DeprioritizeOtherInterfaces();
  machine.interfaces[1].exists = false;  // adapter 2 removed while connected
  machine.writes.clear();
  log_.clear();
  metrics_.RestoreInterfaceMetrics();
  EXPECT_EQ(machine.writes, Lines{"3 metric=40 auto=1 site=0"});
  EXPECT_EQ(log_, Lines{"restored 2 interface metric(s)"});
  EXPECT_TRUE(metrics_.saved_metrics().empty());
  log_.clear();
  metrics_.RestoreInterfaceMetrics();
  EXPECT_EQ(log_, Lines{});
}

// Three early exits in turn: the route query fails, the internet index is 0, or the table function
// is null. None of them writes or saves anything. Only the third has already logged the internet
// index.
TEST_F(InterfaceMetricsTest, NothingChangesWithoutAnInternetInterfaceOrTable) {
  machine.interfaces = {{1}, {2}};
  machine.route_fails = true;
  metrics_.DeprioritizeOtherInterfaces();
  machine.route_fails = false;
  machine.internet = 0;
  metrics_.DeprioritizeOtherInterfaces();
  machine.internet = 1;
  table_.get_ip_interface_table = nullptr;  // as on Wine: not supported
  metrics_.DeprioritizeOtherInterfaces();
  EXPECT_EQ(log_, (Lines{"internet ifIndex unknown, skipping interface-metric fix",
                         "internet ifIndex unknown, skipping interface-metric fix",
                         "internet ifIndex=1", "GetIpInterfaceTable failed"}));
  EXPECT_TRUE(machine.writes.empty());
  EXPECT_TRUE(metrics_.saved_metrics().empty());
}

}  // namespace
