// The engine's traffic API as FetchTraffic reads it, from a loopback server
// of the test's own.
#include "traffic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "routed_test_support.h"

namespace {

// One reply for the traffic API, and the tx and rx figures FetchTrafficTotals should read from it.
struct FetchCase {
  const char* name;
  const char* status_line;
  std::string body;
  int64_t tx;
  int64_t rx;
};

// Makes gtest print a failing case by its name instead of the raw bytes of its fields.
void PrintTo(const FetchCase& c, std::ostream* os) { *os << c.name; }

class FetchTraffic : public ::testing::TestWithParam<FetchCase> {};

TEST_P(FetchTraffic, ReadsTxAndRxOfAnyReply) {
  const FetchCase& c = GetParam();
  routed_test::LocalHttpServer api(routed_test::Replies{{c.status_line, c.body}});
  std::atomic<int32_t> calls{0};
  // The outputs start at -1, so the checks prove they were written. `calls` rises by one for each
  // fetch.
  int64_t tx = -1;
  int64_t rx = -1;
  EXPECT_TRUE(FetchTrafficTotals(api.port(), "KELVOR Test: ", calls, tx, rx));
  EXPECT_EQ(tx, c.tx);
  EXPECT_EQ(rx, c.rx);
  EXPECT_EQ(calls.load(), 1);
  ASSERT_EQ(api.RequestLines().size(), 1u);
  EXPECT_EQ(api.RequestLines()[0], "GET /traffic HTTP/1.1");
}

// The reader takes keys in either order and allows whitespace after the colon. It ignores the
// status code, and leaves keys that are missing at 0.
INSTANTIATE_TEST_SUITE_P(
    Replies, FetchTraffic,
    ::testing::Values(
        FetchCase{"Totals", "HTTP/1.1 200 OK", "{\"tx\":1500,\"rx\":4200}", 1500, 4200},
        FetchCase{"WithoutTheKeys", "HTTP/1.1 200 OK", "{\"up\":1}", 0, 0},
        FetchCase{"StatusCodeIsNotLookedAt", "HTTP/1.1 404 Not Found",
                  "{\"rx\": 7, \"tx\":\t9}", 9, 7},
        // A body longer than a read piece is read whole.
        FetchCase{"LongBody", "HTTP/1.1 200 OK",
                  "{\"pad\":\"" + std::string(5000, 'p') + "\",\"tx\":11,\"rx\":22}", 11, 22}),
    [](const auto& info) { return std::string(info.param.name); });

// With nothing listening on the port, each fetch returns false and leaves tx and rx as they were.
// `calls` still counts both attempts.
TEST(FetchTrafficUnanswered, FailsAndLeavesTheFiguresAlone) {
  routed_test::LocalHttpServer api(routed_test::Replies{{"HTTP/1.1 200 OK", "{}"}});
  const int32_t port = api.port();
  api.Close();
  std::atomic<int32_t> calls{0};
  int64_t tx = 123;
  int64_t rx = 456;
  EXPECT_FALSE(FetchTrafficTotals(port, "KELVOR Test: ", calls, tx, rx));
  EXPECT_FALSE(FetchTrafficTotals(port, "KELVOR Test: ", calls, tx, rx));
  EXPECT_EQ(tx, 123);
  EXPECT_EQ(rx, 456);
  EXPECT_EQ(calls.load(), 2);
}

}  // namespace
