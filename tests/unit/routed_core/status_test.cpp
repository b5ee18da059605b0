// Status events of a routed manager as the user interface receives them, and
// the once-a-second ticks built from the traffic API or the adapter.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "hysteria2_manager.h"
#include "routed_test_support.h"
#include "steady_clock_ns.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr char kMethodChannel[] = "kelvor_app/tunnel/hysteria2";
constexpr char kStatusChannel[] = "kelvor_app/tunnel/hysteria2/status";

// SetUp fails the test unless the manager has put handlers on both channels. TearDown lowers
// `connected`, stops the timer and joins the status thread before the manager is reset, so no tick
// runs against a destroyed tunnel.
class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = std::make_unique<Hysteria2Manager>(&messenger_);
    ASSERT_TRUE(messenger_.HasHandler(kMethodChannel));
    ASSERT_TRUE(messenger_.HasHandler(kStatusChannel));
  }
  void TearDown() override {
    RoutedTunnel& t = manager_->tunnel();
    // The manager is never connected for real here: no Stop on the way out.
    t.connected = false;
    t.StopStatusTimer();
    if (t.status_thread.joinable()) t.status_thread.join();
    manager_.reset();
  }

  // Status events only reach the messenger after a "listen" call on the status channel, so each
  // test that reads events calls this first.
  void Listen() { ASSERT_TRUE(messenger_.Call(kStatusChannel, "listen").success); }

  std::vector<std::vector<std::string>> StatusEvents() const {
    std::vector<std::vector<std::string>> events;
    for (const auto& event : messenger_.Events(kStatusChannel)) {
      events.push_back(routed_test::StatusStrings(event));
    }
    return events;
  }

  // Runs the status thread until it has sent `ticks` events.
  std::vector<std::vector<std::string>> Ticks(size_t ticks) {
    RoutedTunnel& t = manager_->tunnel();
    const size_t before = messenger_.Events(kStatusChannel).size();
    t.connected = true;
    t.connected_at = SteadyNowNs();
    t.StartStatusTimer();
    EXPECT_TRUE(messenger_.WaitForEvents(kStatusChannel, before + ticks, std::chrono::seconds(20)));
    t.connected = false;
    t.StopStatusTimer();
    t.status_thread.join();
    auto events = StatusEvents();
    // Events from before the run are dropped. The thread may send one more tick before it stops,
    // so the list is cut to exactly `ticks` entries.
    events.erase(events.begin(), events.begin() + before);
    events.resize(ticks);
    return events;
  }

  routed_test::FakeMessenger messenger_;
  std::unique_ptr<Hysteria2Manager> manager_;
};

TEST_F(StatusTest, EventIsSixStringsInTheChannelsOrder) {
  Listen();
  RoutedTunnel& t = manager_->tunnel();
  t.connected = true;
  // The event puts the duration first, then the fifth and sixth numbers, then the third and
  // fourth, then the state. For example, (111, 222, 3, 4) comes out as "3", "4", "111", "222".
  t.SendStatus("CONNECTED", "01:01:01", 111, 222, 3, 4);
  t.SendStatus("CONNECTING", "00:00:00", 0, 0, 0, 0);
  EXPECT_THAT(StatusEvents(),
              ElementsAre(ElementsAre("01:01:01", "3", "4", "111", "222", "CONNECTED"),
                          ElementsAre("00:00:00", "0", "0", "0", "0", "CONNECTING")));
}

TEST_F(StatusTest, ConnectedIsDroppedWhileNotConnectedTheOthersNever) {
  Listen();
  RoutedTunnel& t = manager_->tunnel();
  // While `connected` is false, a "CONNECTED" event is dropped. Other states still go out, and
  // negative figures such as -5 are passed along unchanged.
  t.SendStatus("CONNECTED", "00:00:00", 0, 0, 0, 0);
  t.SendStatus("DISCONNECTED", "00:00:00", 0, 0, 0, 0);
  t.SendStatus("CONNECTING", "00:00:00", -5, 0, 0, 0);
  EXPECT_THAT(StatusEvents(),
              ElementsAre(ElementsAre("00:00:00", "0", "0", "0", "0", "DISCONNECTED"),
                          ElementsAre("00:00:00", "0", "0", "-5", "0", "CONNECTING")));
}

TEST_F(StatusTest, WithoutAListenerNothingIsSentOrQueued) {
  RoutedTunnel& t = manager_->tunnel();
  // Without a listener the event is neither sent nor kept for later. After "cancel" nothing
  // arrives either, until "listen" is called again.
  t.SendStatus("CONNECTING", "00:00:00", 0, 0, 0, 0);
  Listen();
  ASSERT_TRUE(messenger_.Call(kStatusChannel, "cancel").success);
  t.SendStatus("DISCONNECTED", "00:00:00", 0, 0, 0, 0);
  EXPECT_TRUE(StatusEvents().empty());
  Listen();
  t.SendStatus("DISCONNECTED", "00:00:00", 0, 0, 0, 0);
  EXPECT_EQ(StatusEvents().size(), 1u);
}

TEST_F(StatusTest, TicksCarrySpeedsPerTickAndTheApisTotals) {
  // Speeds are the change in the API's totals since the previous tick, starting from zero. Tick 1
  // gives tx 1500-1000=500 and rx 7000-5000=2000. In tick 2, tx falls from 1500 to 1400 and shows
  // a speed of 0, while rx rises by 100. The totals are reported as the API gives them, even when
  // they drop.
  routed_test::LocalHttpServer api({{"HTTP/1.1 200 OK", "{\"tx\":1000,\"rx\":5000}"},
                                    {"HTTP/1.1 200 OK", "{\"tx\":1500,\"rx\":7000}"},
                                    {"HTTP/1.1 200 OK", "{\"tx\":1400,\"rx\":7100}"}});
  manager_->tunnel().stats_port = api.port();
  Listen();
  const auto ticks = Ticks(3);
  // The first tick comes at once; the next about a second later each.
  EXPECT_THAT(ticks[0], ElementsAre("00:00:00", "1000", "5000", "1000", "5000", "CONNECTED"));
  EXPECT_THAT(ticks[1], ElementsAre("00:00:01", "500", "2000", "1500", "7000", "CONNECTED"));
  EXPECT_THAT(ticks[2], ElementsAre("00:00:02", "0", "100", "1400", "7100", "CONNECTED"));
  EXPECT_THAT(api.RequestLines(), ::testing::Each(std::string("GET /traffic HTTP/1.1")));
}

TEST_F(StatusTest, WithoutApiOrTunModeTheFiguresStayAtZero) {
  // The API port is closed before the run and TUN mode is off, so there is no source for the
  // figures. Ticks still come once a second, with every figure at zero.
  routed_test::LocalHttpServer api(routed_test::Replies{{"HTTP/1.1 200 OK", "{}"}});
  manager_->tunnel().stats_port = api.port();
  api.Close();
  Listen();
  const auto ticks = Ticks(2);
  EXPECT_THAT(ticks[0], ElementsAre("00:00:00", "0", "0", "0", "0", "CONNECTED"));
  EXPECT_THAT(ticks[1], ElementsAre("00:00:01", "0", "0", "0", "0", "CONNECTED"));
}

// The alias of an interface of this machine and its counters now.
struct Interface {
  std::wstring alias;
  int64_t out = 0;
  int64_t in = 0;
};

// GetIfTable2 allocates the table, which FreeMibTable releases. A failed call returns an empty
// list. The octet counters are cast to int64_t.
std::vector<Interface> Interfaces() {
  std::vector<Interface> found;
  PMIB_IF_TABLE2 table = nullptr;
  if (GetIfTable2(&table) != NO_ERROR) return found;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    found.push_back({table->Table[i].Alias, static_cast<int64_t>(table->Table[i].OutOctets),
                     static_cast<int64_t>(table->Table[i].InOctets)});
  }
  FreeMibTable(table);
  return found;
}

TEST_F(StatusTest, AdapterCountersAreReadFromTheNamedInterface) {
  const auto before = Interfaces();
  ASSERT_FALSE(before.empty());
  RoutedTunnel& t = manager_->tunnel();
  // The alias is copied by turning each wchar_t into one char. The manager's reading must lie
  // between the two snapshots taken around the call.
  t.adapter_name = std::string(before.front().alias.begin(), before.front().alias.end());
  int64_t out = -1;
  int64_t in = -1;
  ASSERT_TRUE(t.GetTunInterfaceCounters(out, in));
  const auto after = Interfaces();
  // Counters only grow, so the manager's reading lies between the two.
  EXPECT_GE(out, before.front().out);
  EXPECT_GE(in, before.front().in);
  EXPECT_LE(out, after.front().out);
  EXPECT_LE(in, after.front().in);

  // An adapter name that matches no interface makes the call return false and leaves both outputs
  // untouched, still at -1.
  t.adapter_name = "KELVOR_NO_SUCH_ADAPTER";
  out = in = -1;
  EXPECT_FALSE(t.GetTunInterfaceCounters(out, in));
  EXPECT_EQ(out, -1);
  EXPECT_EQ(in, -1);
}

TEST_F(StatusTest, TicksFallBackToTheAdapterWhenTheApiIsSilent) {
  // With the API closed and `tun_running` true, the ticks fall back to the adapter's counters.
  // ResetTrafficCounters sets the baseline that the first tick's speed is measured from.
  routed_test::LocalHttpServer api(routed_test::Replies{{"HTTP/1.1 200 OK", "{}"}});
  api.Close();
  const auto interfaces = Interfaces();
  ASSERT_FALSE(interfaces.empty());
  RoutedTunnel& t = manager_->tunnel();
  t.stats_port = api.port();
  t.adapter_name = std::string(interfaces.front().alias.begin(), interfaces.front().alias.end());
  t.tun_running = true;
  t.traffic = TrafficCounters();
  t.ResetTrafficCounters();  // the adapter's counters as the baseline
  const int64_t baseline_out = t.traffic.last_if_out;
  Listen();
  const auto ticks = Ticks(2);
  t.tun_running = false;
  for (const auto& tick : ticks) ASSERT_EQ(tick.size(), 6u);
  // Totals grow by exactly each tick's speed, from the baseline on.
  EXPECT_EQ(std::stoll(ticks[0][3]), std::stoll(ticks[0][1]));
  EXPECT_EQ(std::stoll(ticks[1][3]), std::stoll(ticks[0][3]) + std::stoll(ticks[1][1]));
  EXPECT_EQ(std::stoll(ticks[1][4]), std::stoll(ticks[0][4]) + std::stoll(ticks[1][2]));
  // After the run, `last_if_out` has moved past the baseline by exactly the reported tx total.
  EXPECT_EQ(t.traffic.last_if_out, baseline_out + std::stoll(ticks[1][3]));
}

}  // namespace
