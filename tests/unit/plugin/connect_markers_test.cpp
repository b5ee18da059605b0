// The engine's connect markers found in its output as it arrives, in any
// letter case and split across reads, with only a short tail kept.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connect_markers.h"
#include "engine_command_line.h"

namespace {

using vpn_plugin::ConnectMarkerScanner;

struct MarkerCase {
  const char* name;
  std::vector<std::string> chunks;
  // Index of the chunk whose feed reports the marker; -1 for none.
  int found_at;
};

void PrintTo(const MarkerCase& c, std::ostream* os) { *os << c.name; }

class ConnectMarkersTest : public testing::TestWithParam<MarkerCase> {};

TEST_P(ConnectMarkersTest, ReportsTheChunkThatCompletesAMarker) {
  ConnectMarkerScanner scanner;
  int found = -1;
  for (size_t i = 0; i < GetParam().chunks.size(); ++i) {
    if (scanner.Feed(GetParam().chunks[i]) && found < 0) found = static_cast<int>(i);
  }
  EXPECT_EQ(found, GetParam().found_at);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectMarkersTest,
    testing::Values(
        MarkerCase{"EndpointMarker", {"INFO Successfully connected to endpoint 1.2.3.4:443\r\n"}, 0},
        MarkerCase{"SsMarkerInCapitals", {"start\r\n", "VPN_SS_CONNECTED\r\n"}, 1},
        MarkerCase{"SplitInTheMiddle", {"xx successfully conn", "ected to endpoint\r\n"}, 1},
        MarkerCase{"SplitBeforeTheLastByte", {"successfully connected to endpoin", "t"}, 1},
        MarkerCase{"SplitOverThreeReads", {"VPN_", "SS_CONN", "ECTED"}, 2},
        MarkerCase{"SplitAfterLongOutput", {std::string(5000, 'x') + "vpn_ss_con", "nected"}, 1},
        // The tail spans chunks shorter than a marker.
        MarkerCase{"ByteByByte",
                   {"v", "p", "n", "_", "s", "s", "_", "c", "o", "n", "n", "e", "c", "t", "e", "d"},
                   15},
        MarkerCase{"NoMarker", {"connected\r\n", "successfully connected to\r\n", "vpn_ss_"}, -1},
        // Letters apart from the marker's do not join two halves.
        MarkerCase{"InterruptedMarker", {"vpn_ss_conn", "\r\n", "ected"}, -1},
        MarkerCase{"Empty", {"", ""}, -1}));

// Each feed answers for its own chunk: a marker read before, still whole in
// the kept tail, is not reported again.
TEST(ConnectMarkersTest, AMarkerIsReportedOnlyByTheChunkItEndsIn) {
  ConnectMarkerScanner scanner;
  EXPECT_TRUE(scanner.Feed("VPN_SS_CONNECTED\r\n"));
  EXPECT_FALSE(scanner.Feed("SplitInTheMiddle"));
  EXPECT_FALSE(scanner.Feed(""));
  EXPECT_TRUE(scanner.Feed("again vpn_ss_connected"));
  EXPECT_FALSE(scanner.Feed("x"));
}

// Long output without a marker keeps only a marker's length.
TEST(ConnectMarkersTest, SilentOutputDoesNotGrowTheTail) {
  ConnectMarkerScanner scanner;
  const std::string chunk(4095, 'a');
  for (int i = 0; i < 2000; ++i) ASSERT_FALSE(scanner.Feed(chunk));
  EXPECT_TRUE(scanner.Feed("Successfully Connected To Endpoint"));
}

TEST(EngineCommandLineTest, QuotesBothPaths) {
  EXPECT_EQ(vpn_plugin::EngineCommandLine(R"(C:\Program Files\KELVOR\trusttunnel_client.exe)",
                                          R"(C:\Users\a b\AppData\Roaming\KELVOR\trusttunnel\config.toml)"),
            R"("C:\Program Files\KELVOR\trusttunnel_client.exe" --config )"
            R"("C:\Users\a b\AppData\Roaming\KELVOR\trusttunnel\config.toml")");
  EXPECT_FALSE(vpn_plugin::HasNonAsciiByte("C:\\Users\\anna\\x~1"));
  EXPECT_TRUE(vpn_plugin::HasNonAsciiByte("C:\\Users\\J\xC3\xB6rg"));
}

}  // namespace
