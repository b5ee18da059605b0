/*
 * Checks the elapsed-time text and the status event list. FormatElapsed prints hours, minutes and
 * seconds zero-padded to at least two digits, lets hours pass 24 and 99 without wrapping, and
 * prints negative spans as zero. FormatElapsedSince applies the same format to the whole seconds
 * between two steady_clock points. StatusEvent takes its six values in one order but emits an
 * EncodableList of six strings in another, and the tests pin that order and the decimal text of
 * extreme int64 values.
 */
#include "status_event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// One table row: the gtest name, the span given to FormatElapsed, and the exact text expected.
struct ElapsedCase {
  const char* name;
  seconds elapsed;
  const char* expected;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ElapsedCase& c, std::ostream* os) { *os << c.name; }

class FormatElapsedTest : public testing::TestWithParam<ElapsedCase> {};

TEST_P(FormatElapsedTest, Formats) {
  EXPECT_EQ(FormatElapsed(GetParam().elapsed), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatElapsedTest,
    testing::Values(ElapsedCase{"Zero", seconds(0), "00:00:00"},
                    ElapsedCase{"FiftyNineSeconds", seconds(59), "00:00:59"},
                    ElapsedCase{"OneMinute", seconds(60), "00:01:00"},
                    ElapsedCase{"OneHourOneMinuteOneSecond", hours(1) + minutes(1) + seconds(1),
                                "01:01:01"},
                    ElapsedCase{"TwentyFiveHoursAreNotWrapped", hours(25), "25:00:00"},
                    ElapsedCase{"NinetyNineHours", hours(99) + minutes(59) + seconds(59),
                                "99:59:59"},
                    ElapsedCase{"HundredHoursGetThreeDigits", hours(100), "100:00:00"},
                    ElapsedCase{"NegativeCountsAsZero", seconds(-5), "00:00:00"}),
    [](const testing::TestParamInfo<ElapsedCase>& info) { return info.param.name; });

// Partial seconds are dropped, not rounded: 61999 ms is 61 s, which prints as 00:01:01. The start
// sits 1000 hours after the clock's epoch, so neither time point is the epoch itself.
TEST(FormatElapsedTest, SinceStartCountsWholeSeconds) {
  const auto start = std::chrono::steady_clock::time_point(hours(1000));
  EXPECT_EQ(FormatElapsedSince(start, start + std::chrono::milliseconds(61999)), "00:01:01");
  EXPECT_EQ(FormatElapsedSince(start, start), "00:00:00");
}

// Unpacks an event into its strings. std::get throws bad_variant_access if the event is not a list
// of strings, and gtest reports that as a failure.
std::vector<std::string> Strings(const flutter::EncodableValue& event) {
  std::vector<std::string> strings;
  for (const auto& item : std::get<flutter::EncodableList>(event)) {
    strings.push_back(std::get<std::string>(item));
  }
  return strings;
}

// With arguments status, elapsed, 3000, 4000, 10, 20 the list reads elapsed, 10, 20, 3000, 4000,
// status. The speeds come before the totals, and the status comes last.
TEST(StatusEventTest, ListOrderDiffersFromArgumentOrder) {
  // status, elapsed, total up, total down, speed up, speed down
  const auto event = StatusEvent(kStatusConnected, "01:02:03", 3000, 4000, 10, 20);
  EXPECT_EQ(Strings(event), (std::vector<std::string>{"01:02:03", "10", "20", "3000", "4000",
                                                      "CONNECTED"}));
}

TEST(StatusEventTest, AllZerosStillGiveSixStrings) {
  const auto event = StatusEvent(kStatusDisconnected, kElapsedZero, 0, 0, 0, 0);
  EXPECT_EQ(Strings(event),
            (std::vector<std::string>{"00:00:00", "0", "0", "0", "0", "DISCONNECTED"}));
}

// The extremes check that the full int64 range prints, including min, whose magnitude does not fit
// in int64.
TEST(StatusEventTest, NumbersAreSignedDecimalText) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  const int64_t min = std::numeric_limits<int64_t>::min();
  const auto event = StatusEvent(kStatusConnecting, kElapsedZero, max, min, -1, 1024);
  EXPECT_EQ(Strings(event),
            (std::vector<std::string>{"00:00:00", "-1", "1024", "9223372036854775807",
                                      "-9223372036854775808", "CONNECTING"}));
}

}  // namespace
