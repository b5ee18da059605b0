// The pure rules of the routed core: tick arithmetic, adapter matching,
// output lines, server addresses, command lines and start arguments.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "core_commands.h"
#include "output_lines.h"
#include "server_address.h"
#include "start_request.h"
#include "traffic_rules.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using ::testing::ElementsAre;

// ---- status ticks ----

struct TickCase {
  // before is the state going in; api and adapter are the optional totals from each source, an
  // empty optional meaning that source gave nothing this tick; speeds and after are what the tick
  // must return and leave behind.
  const char* name;
  TrafficCounters before;
  std::optional<ByteTotals> api;
  std::optional<ByteTotals> adapter;
  TickSpeeds speeds;
  TrafficCounters after;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class TrafficTick : public ::testing::TestWithParam<TickCase> {};

// Worked case: totals and last API readings of 1500 and 4200 with a new API reading of 1800 and
// 9000 give speeds 300 and 4800 and move totals and last readings to 1800 and 9000; a smaller API
// reading gives speed 0 and takes the smaller totals, and an API reading wins over the adapter
// when both are present.
TEST_P(TrafficTick, SpeedsAndTotals) {
  const TickCase& c = GetParam();
  TrafficCounters counters = c.before;
  // ApplyTrafficTick changes counters in place and returns the tick's speeds, so both the return
  // and every counter field are checked.
  const TickSpeeds speeds = ApplyTrafficTick(counters, c.api, c.adapter);
  EXPECT_EQ(speeds.up, c.speeds.up);
  EXPECT_EQ(speeds.down, c.speeds.down);
  EXPECT_EQ(speeds.api_ok, c.speeds.api_ok);
  EXPECT_EQ(counters.total_up, c.after.total_up);
  EXPECT_EQ(counters.total_down, c.after.total_down);
  EXPECT_EQ(counters.last_api_tx, c.after.last_api_tx);
  EXPECT_EQ(counters.last_api_rx, c.after.last_api_rx);
  EXPECT_EQ(counters.last_if_out, c.after.last_if_out);
  // With only the adapter, growth from 5000 and 9000 to 5300 and 9700 adds 300 and 700 to totals
  // of 1000 and 2000; a falling adapter reading adds nothing but still becomes the new last
  // reading, and in this table api_ok is true exactly on ticks with an API reading.
  EXPECT_EQ(counters.last_if_in, c.after.last_if_in);
}

// Fields of TrafficCounters: total_up, total_down, last_api_tx, last_api_rx,
// last_if_out, last_if_in.
INSTANTIATE_TEST_SUITE_P(
    Ticks, TrafficTick,
    ::testing::Values(
        TickCase{"FirstApiTickReportsTheWholeCountsAsSpeed", {}, ByteTotals{1500, 4200}, {},
                 {1500, 4200, true}, {1500, 4200, 1500, 4200, 0, 0}},
        TickCase{"ApiDeltaSinceLastReading", {1500, 4200, 1500, 4200, 0, 0}, ByteTotals{1800, 9000},
                 {}, {300, 4800, true}, {1800, 9000, 1800, 9000, 0, 0}},
        TickCase{"ApiGoingBackwardsGivesZeroSpeedAndTheSmallerTotals",
                 {5000, 7000, 5000, 7000, 0, 0}, ByteTotals{100, 6000}, {}, {0, 0, true},
                 {100, 6000, 100, 6000, 0, 0}},
        TickCase{"ApiReplacesTotalsCountedFromTheAdapter", {900, 800, 0, 0, 50, 60},
                 ByteTotals{10, 20}, ByteTotals{99999, 99999}, {10, 20, true},
                 {10, 20, 10, 20, 50, 60}},
        TickCase{"AdapterGrowthIsAddedToTheTotals", {1000, 2000, 0, 0, 5000, 9000}, {},
                 ByteTotals{5300, 9700}, {300, 700, false}, {1300, 2700, 0, 0, 5300, 9700}},
        TickCase{"AdapterCountersGoingBackwardsAddNothing", {1000, 2000, 0, 0, 5000, 9000}, {},
                 ByteTotals{10, 20}, {0, 0, false}, {1000, 2000, 0, 0, 10, 20}},
        TickCase{"NoSourceKeepsEverything", {1000, 2000, 30, 40, 50, 60}, {}, {}, {0, 0, false},
                 {1000, 2000, 30, 40, 50, 60}}),
    [](const auto& info) { return std::string(info.param.name); });

// api_ok prints as 0 or 1, and the totals come from the counters, not from the speeds.
TEST(TickLogLine, NamesEachFigure) {
  TrafficCounters counters;
  counters.total_up = 1300;
  counters.total_down = 2700;
  EXPECT_EQ(TickLogLine(2, TickSpeeds{300, 700, false}, counters),
            "tick=2 api_ok=0 up_spd=300 dn_spd=700 total_up=1300 total_dn=2700");
  EXPECT_EQ(TickLogLine(0, TickSpeeds{1, 2, true}, counters),
            "tick=0 api_ok=1 up_spd=1 dn_spd=2 total_up=1300 total_dn=2700");
}

// The excerpt keeps the first 200 characters: the 201-character body loses its last one, leaving
// 199 a's and a b.
TEST(TrafficApi, UrlAndLoggedExcerpt) {
  EXPECT_EQ(TrafficApiUrl(9091), "http://127.0.0.1:9091/traffic");
  EXPECT_EQ(TrafficReplyExcerpt("{\"tx\":1}"), "{\"tx\":1}");
  const std::string long_body = std::string(199, 'a') + "bc";
  EXPECT_EQ(TrafficReplyExcerpt(long_body), std::string(199, 'a') + "b");
}

// ---- the adapter row of the counters ----

struct RowCase {
  // alias and description describe one counter row, adapter is the tunnel's adapter name, and
  // exact selects the whole-alias comparison.
  const char* name;
  const wchar_t* alias;
  const wchar_t* description;
  const wchar_t* adapter;
  bool exact;
  bool matches;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class AdapterRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(AdapterRow, Matches) {
  const RowCase& c = GetParam();
  // Outside exact mode a row matches when the alias or description contains the name, or when the
  // alias contains Wintun, all case-sensitive; in exact mode only an alias equal to the name
  // counts, so a description match or Wintun is ignored.
  EXPECT_EQ(AdapterRowMatches(c.alias, c.description, c.adapter, c.exact), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AdapterRow,
    ::testing::Values(
        RowCase{"AliasIsTheName", L"KELVOR_HY2", L"", L"KELVOR_HY2", false, true},
        RowCase{"AliasHoldsTheName", L"x KELVOR_HY2 y", L"", L"KELVOR_HY2", false, true},
        RowCase{"DescriptionHoldsTheName", L"Ethernet", L"KELVOR_HY2 Tunnel", L"KELVOR_HY2", false,
                true},
        RowCase{"AliasHoldsWintun", L"Wintun Userspace", L"", L"KELVOR_HY2", false, true},
        RowCase{"WintunInOtherCase", L"wintun", L"", L"KELVOR_HY2", false, false},
        RowCase{"NameInOtherCase", L"kelvor_hy2", L"", L"KELVOR_HY2", false, false},
        RowCase{"WintunOnlyInDescription", L"Ethernet", L"Wintun", L"KELVOR_NAIVE", false, false},
        RowCase{"ExactAlias", L"KELVOR-OpenVPN", L"", L"KELVOR-OpenVPN", true, true},
        RowCase{"ExactAliasInOtherCase", L"KELVOR-OPENVPN", L"", L"KELVOR-OpenVPN", true, false},
        RowCase{"ExactNeedsTheWholeAlias", L"KELVOR-OpenVPN 2", L"KELVOR-OpenVPN",
                L"KELVOR-OpenVPN", true, false},
        RowCase{"ExactIgnoresWintun", L"Wintun", L"", L"KELVOR-OpenVPN", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- output lines ----

std::vector<std::string> Split(const std::vector<std::string>& chunks, std::string* rest) {
  // Feeds each chunk in turn and collects the finished lines after each, then takes the unfinished
  // rest, as a reader does between pipe reads.
  OutputLineSplitter splitter;
  std::vector<std::string> lines;
  for (const std::string& chunk : chunks) {
    splitter.Append(chunk.data(), chunk.size());
    for (auto& line : splitter.TakeLines()) lines.push_back(line);
  }
  *rest = splitter.TakeRest();
  return lines;
}

TEST(OutputLineSplitter, CrLfEmptyLinesAndAnUnfinishedLast) {
  std::string rest;
  // The empty line between the two CR LF pairs is dropped, and the text after the last line end is
  // not yet a line but the rest.
  EXPECT_THAT(Split({"first\r\n\r\nlast"}, &rest), ElementsAre("first"));
  EXPECT_EQ(rest, "last");
}

TEST(OutputLineSplitter, JoinsALineSplitAcrossChunks) {
  std::string rest;
  EXPECT_THAT(Split({"hel", "lo wor", "ld\nnext\n"}, &rest), ElementsAre("hello world", "next"));
  EXPECT_EQ(rest, "");
}

TEST(OutputLineSplitter, OnlyOneCarriageReturnIsDroppedAndTheRestKeepsItsOwn) {
  std::string rest;
  // Only the one CR right before LF is stripped, so a\r\r\n gives a\r, and the rest tail\r keeps
  // its CR because no LF ended it.
  EXPECT_THAT(Split({"a\r\r\n", "tail\r"}, &rest), ElementsAre("a\r"));
  EXPECT_EQ(rest, "tail\r");
}

TEST(OutputLineSplitter, AZeroByteEndsItsChunk) {
  std::string rest;
  // The 9-byte chunk holds a zero byte after tw: the o and the line end after it are dropped, so
  // tw joins the next chunk's x into the line twx.
  const std::string chunk("one\ntw\0o\n", 9);
  EXPECT_THAT(Split({chunk, "x\n"}, &rest), ElementsAre("one", "twx"));
}

// ---- server address ----

TEST(IsDottedQuadText, OnlyDigitsAndThreeDots) {
  // Exactly four digit runs joined by three dots pass; a missing or fifth part, letters, an IPv6
  // form or empty text fail.
  EXPECT_TRUE(IsDottedQuadText("10.0.0.1"));
  EXPECT_TRUE(IsDottedQuadText("999.1.1.1"));  // no range check: the resolver is skipped
  EXPECT_FALSE(IsDottedQuadText("1.2.3"));
  EXPECT_FALSE(IsDottedQuadText("1.2.3.4.5"));
  EXPECT_FALSE(IsDottedQuadText("example.com"));
  EXPECT_FALSE(IsDottedQuadText("1.2.3.4a"));
  EXPECT_FALSE(IsDottedQuadText("::1"));
  EXPECT_FALSE(IsDottedQuadText(""));
}

// ---- command lines ----

TEST(CoreCommands, ExactTexts) {
  // HiddenCommandLine prefixes cmd.exe /C; the engine command line quotes both the program and the
  // config path so spaces in them survive.
  EXPECT_EQ(HiddenCommandLine("route print"), "cmd.exe /C route print");
  EXPECT_EQ(std::string(kFlushDnsCommand), "ipconfig /flushdns >nul 2>&1");
  EXPECT_EQ(Hysteria2CommandLine("C:\\Program Files\\KELVOR\\hysteria2.exe",
                                 "C:\\Users\\me\\AppData\\Local\\KELVOR\\hysteria2\\config.yaml"),
            "\"C:\\Program Files\\KELVOR\\hysteria2.exe\" client -c "
            "\"C:\\Users\\me\\AppData\\Local\\KELVOR\\hysteria2\\config.yaml\"");
}

// ---- start arguments ----

EncodableValue Text(const char* text) { return EncodableValue(std::string(text)); }

// The dnsServers list holds a number between two strings; that item is skipped rather than failing
// the read, so the two strings remain.
TEST(ReadStartArguments, ReadsEveryKeyOfTheMap) {
  const EncodableMap args{
      {Text("url"), Text("hy2://secret@example.com:443")},
      {Text("name"), Text("Home")},
      {Text("dnsServers"), EncodableValue(EncodableList{Text("9.9.9.9"), EncodableValue(5),
                                                        Text("8.8.8.8")})},
      {Text("dohUrl"), Text("https://dns.example/dns-query")},
      {Text("dohServerIP"), Text("1.0.0.1")},
      {Text("killSwitchEnabled"), EncodableValue(true)},
      {Text("aclRules"), Text("{\"blockDomains\":[]}")},
      {Text("excludedRoutes"), EncodableValue(EncodableList{Text("10.0.0.0/8")})},
  };
  const StartArguments read = ReadStartArguments(args);
  EXPECT_EQ(read.url, "hy2://secret@example.com:443");
  EXPECT_EQ(read.name, "Home");
  EXPECT_THAT(read.dnsServers, ElementsAre("9.9.9.9", "8.8.8.8"));
  EXPECT_EQ(read.dohUrl, "https://dns.example/dns-query");
  EXPECT_EQ(read.dohServerIP, "1.0.0.1");
  EXPECT_EQ(read.killSwitchEnabled, std::optional<bool>(true));
  EXPECT_EQ(read.aclRules, "{\"blockDomains\":[]}");
  EXPECT_THAT(read.excludedRoutes, ElementsAre("10.0.0.0/8"));
}

TEST(ReadStartArguments, MissingAndMistypedValuesReadAsEmpty) {
  // Each value has the wrong type: a number for the url, a string where a list or a bool belongs,
  // and a list of bools for routes; each reads as empty or unset instead of failing.
  const EncodableMap args{
      {Text("url"), EncodableValue(42)},
      {Text("dnsServers"), Text("1.1.1.1")},
      {Text("killSwitchEnabled"), Text("true")},
      {Text("excludedRoutes"), EncodableValue(EncodableList{EncodableValue(true)})},
  };
  const StartArguments read = ReadStartArguments(args);
  EXPECT_EQ(read.url, "");
  EXPECT_EQ(read.name, "");
  EXPECT_TRUE(read.dnsServers.empty());
  EXPECT_EQ(read.killSwitchEnabled, std::nullopt);
  EXPECT_TRUE(read.excludedRoutes.empty());
}

// NextTunDns prefers dohServerIP, then the first of dnsServers, and otherwise gives back the
// current address unchanged.
TEST(NextTunDns, DohAddressThenFirstServerThenUnchanged) {
  StartArguments args;
  EXPECT_EQ(NextTunDns(args, "1.1.1.1"), "1.1.1.1");
  args.dnsServers = {"9.9.9.9", "8.8.8.8"};
  EXPECT_EQ(NextTunDns(args, "1.1.1.1"), "9.9.9.9");
  args.dohServerIP = "1.0.0.1";
  EXPECT_EQ(NextTunDns(args, "1.1.1.1"), "1.0.0.1");
}

}  // namespace
