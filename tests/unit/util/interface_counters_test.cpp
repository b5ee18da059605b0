/*
 * Checks how SumInterfaceCounters adds up a table of interface rows. Only rows that are up and not
 * loopback count. A non-empty filter keeps those whose alias or description contains it in any
 * letter case, and a filter that leaves no such row gives the totals instead. The expected numbers
 * show that a row's fifth value sums into bytes_in and its sixth into bytes_out. It also covers an
 * empty table, counters past 32 bits and LowerCaseEachCharacter.
 */
#include "interface_counters.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Type and status codes as the rows carry them; the expected sums count only kUp rows whose type
// is not kLoopback.
constexpr uint32_t kEthernet = 6;
constexpr uint32_t kWireless = 71;
constexpr uint32_t kLoopback = 24;
constexpr uint32_t kUp = 1;
constexpr uint32_t kDown = 2;

// Counters chosen so that every combination of rows has its own sum.
const std::vector<InterfaceRow> kRows = {
    {kWireless, kUp, L"Wi-Fi", L"Intel(R) Wireless-AC 9560", 1000, 1},
    {kEthernet, kUp, L"Ethernet", L"Realtek PCIe GbE", 20000, 20},
    {kEthernet, kUp, L"KELVOR_HY2", L"Wintun Userspace Tunnel", 300000, 300},
    {kEthernet, kDown, L"Ethernet 2", L"Realtek USB GbE", 4000000, 4000},
    {kLoopback, kUp, L"Loopback Pseudo-Interface 1", L"Software Loopback Interface 1",
     50000000, 50000},
};

struct FilterCase {
  const char* name;
  std::wstring filter;
  int64_t bytes_out;
  int64_t bytes_in;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class InterfaceCountersTest : public testing::TestWithParam<FilterCase> {};

TEST_P(InterfaceCountersTest, SumsTheMatchingUpNonLoopbackInterfaces) {
  const FilterCase& c = GetParam();
  const ByteCounters sums = SumInterfaceCounters(kRows, c.filter);
  EXPECT_EQ(sums.bytes_out, c.bytes_out);
  EXPECT_EQ(sums.bytes_in, c.bytes_in);
}

// Each counter is a different power of ten, so a sum names its rows: "ether" matches the aliases
// Ethernet and Ethernet 2, but Ethernet 2 is down, which leaves 20 and 20000.
INSTANTIATE_TEST_SUITE_P(
    Filters, InterfaceCountersTest,
    testing::Values(
        // Totals leave out the down adapter and the loopback interface.
        FilterCase{"NoFilterGivesTheTotals", L"", 321, 321000},
        FilterCase{"AliasExact", L"Wi-Fi", 1, 1000},
        FilterCase{"AliasInAnyCapitalisation", L"wI-fI", 1, 1000},
        FilterCase{"AliasSubstringMatchesSeveral", L"ether", 20, 20000},
        FilterCase{"DescriptionWhenTheAliasDoesNotMatch", L"wintun", 300, 300000},
        FilterCase{"DescriptionSubstringOfTwoAdapters", L"realtek", 20, 20000},
        FilterCase{"OnlyADownAdapterMatchesGivesTheTotals", L"Ethernet 2", 321, 321000},
        FilterCase{"OnlyLoopbackMatchesGivesTheTotals", L"loopback", 321, 321000},
        FilterCase{"NothingMatchesGivesTheTotals", L"Bluetooth", 321, 321000}),
    [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

// 0x100000000 + 0x200000000 needs more than 32 bits, and 0x7fffffff00000000 + 1 lands just below
// the int64 limit.
TEST(InterfaceCountersSumTest, EmptyTableAndLargeCounters) {
  EXPECT_EQ(SumInterfaceCounters({}, L"").bytes_in, 0);
  EXPECT_EQ(SumInterfaceCounters({}, L"wi-fi").bytes_out, 0);

  const std::vector<InterfaceRow> large = {
      {kEthernet, kUp, L"a", L"", 0x100000000ull, 0x7fffffff00000000ull},
      {kEthernet, kUp, L"b", L"", 0x200000000ull, 1}};
  const ByteCounters sums = SumInterfaceCounters(large, L"");
  EXPECT_EQ(sums.bytes_in, int64_t{0x300000000});
  EXPECT_EQ(sums.bytes_out, int64_t{0x7fffffff00000001});
}

TEST(InterfaceCountersSumTest, LowerCasesEachCharacter) {
  EXPECT_EQ(LowerCaseEachCharacter(L"Wi-Fi ETHERNET"), L"wi-fi ethernet");
  EXPECT_EQ(LowerCaseEachCharacter(L""), L"");
}

}  // namespace
