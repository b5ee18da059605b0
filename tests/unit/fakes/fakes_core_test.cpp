// The fakes' logic without processes: findstr matching, the scenario
// language, the record text, and the netstat and route layouts.
#include <gtest/gtest.h>

#include <sstream>

#include "findstr_match.h"
#include "kelvor/fake_records.h"
#include "netstat_format.h"
#include "record_format.h"
#include "route_table.h"
#include "scenario.h"

namespace kelvor::fakes {
namespace {

constexpr char kRoutePattern[] = "^.*0\\.0\\.0\\.0.*0\\.0\\.0\\.0";
constexpr char kDefaultRouteLine[] =
    "          0.0.0.0          0.0.0.0      192.168.1.1    192.168.1.50     25";

struct FindstrCase {
  const char* name;
  std::vector<std::string> args;
  const char* line;
  bool selected;
};

void PrintTo(const FindstrCase& c, std::ostream* out) { *out << c.name; }

class FindstrLineTest : public ::testing::TestWithParam<FindstrCase> {};

TEST_P(FindstrLineTest, SelectsAsWindowsFindstr) {
  const FindstrCase& c = GetParam();
  FindstrRequest request;
  std::string error;
  ASSERT_TRUE(ParseFindstrArguments(c.args, request, error)) << error;
  FindstrMatcher matcher(request);
  EXPECT_EQ(matcher.Selects(c.line), c.selected) << c.name << ": " << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindstrLineTest,
    ::testing::Values(
        FindstrCase{"literal_inside", {"LISTENING"}, "  TCP    127.0.0.1:9091  0.0.0.0:0  LISTENING", true},
        FindstrCase{"literal_absent", {"LISTENING"}, "  TCP    127.0.0.1:9091  1.2.3.4:80  ESTABLISHED", false},
        FindstrCase{"literal_is_case_sensitive", {"listening"}, "LISTENING", false},
        FindstrCase{"slash_i_ignores_case", {"/I", "listening"}, "LISTENING", true},
        FindstrCase{"dot_is_literal_without_r", {"1.2"}, "102", false},
        FindstrCase{"port_prefix_matches_longer_port", {"127.0.0.1:1081"}, "  TCP    127.0.0.1:10810  LISTENING", true},
        FindstrCase{"other_port_does_not_match", {"127.0.0.1:10810"}, "  TCP    127.0.0.1:10812  LISTENING", false},
        FindstrCase{"words_any_first", {"alpha gamma"}, "alpha beta", true},
        FindstrCase{"words_any_second", {"alpha gamma"}, "beta gamma", true},
        FindstrCase{"words_none", {"alpha gamma"}, "beta delta", false},
        FindstrCase{"c_keeps_blanks", {"/C:two words"}, "some two words here", true},
        FindstrCase{"c_is_not_split", {"/C:two words"}, "two and words", false},
        FindstrCase{"c_lower_case_option", {"/c:two words"}, "two words", true},
        FindstrCase{"c_makes_first_positional_a_file", {"/C:x", "file.txt"}, "x", true},
        FindstrCase{"v_inverts", {"/V", "alpha"}, "beta", true},
        FindstrCase{"v_drops_match", {"/V", "alpha"}, "alpha", false},
        FindstrCase{"b_begin", {"/B", "ab"}, "abc", true},
        FindstrCase{"b_not_inside", {"/B", "bc"}, "abc", false},
        FindstrCase{"e_end", {"/E", "bc"}, "abc", true},
        FindstrCase{"x_whole_line", {"/X", "abc"}, "abcd", false},
        FindstrCase{"route_pattern_default_route", {"/R", kRoutePattern}, kDefaultRouteLine, true},
        FindstrCase{"route_pattern_needs_two", {"/R", kRoutePattern}, "        10.0.0.0        255.0.0.0  On-link", false},
        FindstrCase{"route_pattern_header", {"/R", kRoutePattern}, "Network Destination        Netmask          Gateway", false},
        FindstrCase{"route_pattern_split_route", {"/R", kRoutePattern}, "          0.0.0.0        128.0.0.0       10.255.1.1", false},
        FindstrCase{"regex_escaped_dot_is_literal", {"/R", "1\\.2"}, "102", false},
        FindstrCase{"regex_dot_any", {"/R", "1.2"}, "102", true},
        FindstrCase{"regex_caret_anchors", {"/R", "^abc"}, "xabc", false},
        FindstrCase{"regex_dollar_anchors", {"/R", "abc$"}, "abcx", false},
        FindstrCase{"regex_dollar_at_end", {"/R", "abc$"}, "xxabc", true},
        FindstrCase{"regex_star_zero", {"/R", "ab*c"}, "ac", true},
        FindstrCase{"regex_star_many", {"/R", "ab*c"}, "abbbc", true},
        FindstrCase{"regex_star_backtracks", {"/R", "^a.*b.*c$"}, "a b x c", true},
        FindstrCase{"regex_class", {"/R", "^[0-9][0-9]*$"}, "12345", true},
        FindstrCase{"regex_class_rejects", {"/R", "^[0-9][0-9]*$"}, "12a45", false},
        FindstrCase{"regex_negated_class", {"/R", "/C:^[^ ]*$"}, "no blanks", false},
        FindstrCase{"regex_negated_class_ok", {"/R", "/C:^[^ ]*$"}, "noblanks", true},
        FindstrCase{"regex_blank_splits_like_windows", {"/R", "^[^ ]*$"}, "no blanks", true},
        FindstrCase{"regex_class_ignore_case", {"/R", "/I", "^[a-c]*$"}, "ABCA", true},
        FindstrCase{"regex_word_start", {"/R", "\\<port"}, "export", false},
        FindstrCase{"regex_word_start_ok", {"/R", "\\<port"}, "a port", true},
        FindstrCase{"regex_words_any", {"/R", "^x y$"}, "y", true},
        FindstrCase{"l_switches_back_to_literal", {"/R", "/L", "a.c"}, "abc", false},
        FindstrCase{"dash_options", {"-i", "abc"}, "ABC", true}),
    [](const ::testing::TestParamInfo<FindstrCase>& info) { return std::string(info.param.name); });

TEST(FindstrArgumentsTest, FilesAndErrors) {
  FindstrRequest request;
  std::string error;
  ASSERT_TRUE(ParseFindstrArguments({"/N", "needle", "a.txt", "b.txt"}, request, error));
  EXPECT_EQ(request.strings, (std::vector<std::string>{"needle"}));
  EXPECT_EQ(request.files, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(request.line_numbers);

  FindstrRequest empty;
  EXPECT_FALSE(ParseFindstrArguments({"/I"}, empty, error));
  EXPECT_EQ(error, "FINDSTR: Bad command line");

  FindstrRequest unknown;
  ASSERT_TRUE(ParseFindstrArguments({"/Q", "x"}, unknown, error));
  EXPECT_EQ(unknown.warnings, (std::vector<std::string>{"FINDSTR: /Q ignored"}));
}

TEST(FindstrFilterTest, KeepsSelectedLinesWithCrLf) {
  FindstrRequest request;
  std::string error;
  ASSERT_TRUE(ParseFindstrArguments({"/N", "b"}, request, error));
  FindstrMatcher matcher(request);
  bool selected = false;
  // LF and CR LF lines, and a last line without an end.
  std::string out = FindstrFilter(matcher, request, "ab\nxx\r\nbc\r\nb", "f.txt:", selected);
  EXPECT_TRUE(selected);
  EXPECT_EQ(out, "f.txt:1:ab\r\nf.txt:3:bc\r\nf.txt:4:b\r\n");

  bool none = false;
  EXPECT_EQ(FindstrFilter(matcher, request, "xx\r\nyy\r\n", "", none), "");
  EXPECT_FALSE(none);
}

TEST(FindstrFilterTest, DollarDoesNotSeeTheCarriageReturn) {
  FindstrRequest request;
  std::string error;
  ASSERT_TRUE(ParseFindstrArguments({"/R", "end$"}, request, error));
  FindstrMatcher matcher(request);
  bool selected = false;
  EXPECT_EQ(FindstrFilter(matcher, request, "the end\r\nnot the end.\r\n", "", selected), "the end\r\n");
}

// ---------------------------------------------------------------------------

TEST(ScenarioTest, KnobsOfOneLine) {
  Scenario scenario = ParseScenario(
      "# knobs for two engines\n"
      "hysteria2 listen-after 1500 die-after 4000 3 print \"ready\\r\\n\" stderr oops\n"
      "naive never-listen listen 10812\n");
  ASSERT_TRUE(scenario.errors.empty()) << scenario.errors.front();
  RunKnobs hy2 = SelectKnobs(scenario, "hysteria2", "hysteria2.exe -c x");
  EXPECT_EQ(hy2.listen_after_ms, 1500u);
  ASSERT_TRUE(hy2.die_after_ms.has_value());
  EXPECT_EQ(*hy2.die_after_ms, 4000u);
  EXPECT_EQ(hy2.die_code, 3);
  EXPECT_EQ(hy2.out, "ready\r\n");
  EXPECT_EQ(hy2.err, "oops");
  EXPECT_EQ(hy2.ending, RunEnding::kNone);
  EXPECT_FALSE(hy2.never_listen);

  RunKnobs naive = SelectKnobs(scenario, "NAIVE", "naive.exe config.json");
  EXPECT_TRUE(naive.never_listen);
  EXPECT_EQ(naive.listen_ports, (std::vector<std::uint16_t>{10812}));
  EXPECT_FALSE(naive.die_after_ms.has_value());

  RunKnobs other = SelectKnobs(scenario, "xray", "xray.exe");
  EXPECT_TRUE(other.applied.empty());
}

TEST(ScenarioTest, DieAfterWithoutCodeEndsWithOne) {
  Scenario scenario = ParseScenario("xray die-after 200 hang\n");
  ASSERT_TRUE(scenario.errors.empty());
  RunKnobs knobs = SelectKnobs(scenario, "xray", "");
  EXPECT_EQ(knobs.die_code, 1);
  EXPECT_EQ(knobs.ending, RunEnding::kHang);
}

TEST(ScenarioTest, WhenSelectsByCommandLineIgnoringCase) {
  Scenario scenario = ParseScenario(
      "netsh when \"show interface\" when KELVOR_HY2 print \"An interface\" exit 1\n"
      "route when print print \"table\\r\\n\" exit 0\n");
  ASSERT_TRUE(scenario.errors.empty());
  RunKnobs probe = SelectKnobs(scenario, "netsh",
                               "netsh interface SHOW INTERFACE name=\"kelvor_hy2\"");
  EXPECT_EQ(probe.ending, RunEnding::kExit);
  EXPECT_EQ(probe.exit_code, 1);
  EXPECT_EQ(probe.out, "An interface");
  // Both texts must be there.
  EXPECT_TRUE(SelectKnobs(scenario, "netsh", "netsh interface show interface name=\"X\"").applied.empty());
  EXPECT_EQ(SelectKnobs(scenario, "route", "route print 0.0.0.0").out, "table\r\n");
  EXPECT_TRUE(SelectKnobs(scenario, "route", "route add 1.2.3.4").applied.empty());
}

TEST(ScenarioTest, LaterLinesOverrideAndOutputAddsUp) {
  Scenario scenario = ParseScenario(
      "* print a exit 2\n"
      "netsh,route.exe print b\n"
      "netsh exit 5\n"
      "route hang\n");
  ASSERT_TRUE(scenario.errors.empty());
  RunKnobs netsh = SelectKnobs(scenario, "netsh", "");
  EXPECT_EQ(netsh.out, "ab");
  EXPECT_EQ(netsh.exit_code, 5);
  RunKnobs route = SelectKnobs(scenario, "route", "");
  EXPECT_EQ(route.out, "ab");
  EXPECT_EQ(route.ending, RunEnding::kHang);
  RunKnobs findstr = SelectKnobs(scenario, "findstr", "");
  EXPECT_EQ(findstr.out, "a");
  EXPECT_EQ(findstr.exit_code, 2);
}

TEST(ScenarioTest, ExitCodesAcrossTheSignedAndUnsignedRange) {
  Scenario scenario = ParseScenario("a exit -1\nb exit 3221225477\n");
  ASSERT_TRUE(scenario.errors.empty());
  EXPECT_EQ(SelectKnobs(scenario, "a", "").exit_code, -1);
  EXPECT_EQ(SelectKnobs(scenario, "b", "").exit_code, 3221225477ll);
}

TEST(ScenarioTest, BadLinesAreReportedAndSkipped) {
  struct Case {
    const char* line;
    const char* error;
  };
  const Case cases[] = {
      {"netsh explode", "line 1: unknown knob 'explode'"},
      {"netsh exit", "line 1: knob 'exit' needs a valid argument"},
      {"netsh exit seven", "line 1: knob 'exit' needs a valid argument"},
      {"netsh listen 70000", "line 1: knob 'listen' needs a valid argument"},
      {"netsh listen-after -5", "line 1: knob 'listen-after' needs a valid argument"},
      {"netsh print \"open", "line 1: unterminated quote"},
      {"netsh when", "line 1: \"when\" without a text"},
      {"netsh when x", "line 1: no knob given"},
      {"netsh", "line 1: no knob given"},
  };
  for (const Case& c : cases) {
    Scenario scenario = ParseScenario(std::string(c.line) + "\nnetsh exit 4\n");
    ASSERT_EQ(scenario.errors.size(), 1u) << c.line;
    EXPECT_EQ(scenario.errors[0], c.error) << c.line;
    // The good line after it still applies.
    EXPECT_EQ(SelectKnobs(scenario, "netsh", "").exit_code, 4) << c.line;
  }
}

TEST(ScenarioTest, QuoteRoundTrips) {
  const std::string texts[] = {"plain", "two words", "C:\\Program Files\\x", "say \"hi\"",
                               "line1\r\nline2\ttab", ""};
  for (const std::string& text : texts) {
    Scenario scenario = ParseScenario("netsh print " + ScenarioQuote(text) + "\n");
    ASSERT_TRUE(scenario.errors.empty()) << text;
    EXPECT_EQ(SelectKnobs(scenario, "netsh", "").out, text);
  }
}

// ---------------------------------------------------------------------------

TEST(RecordFormatTest, RoundTripsAwkwardValues) {
  FakeRecord record;
  record.tool = "hysteria2";
  record.sequence = 42;
  record.time_us = 1700000000123456ull;
  record.pid = 1234;
  record.parent_pid = 99;
  record.current_directory = "C:\\Users\\Zoë\\KELVOR";
  record.command_line = "\"C:\\x y\\hysteria2.exe\" -c \"a b.yaml\" 100% done\r\nnext";
  record.argv = {"C:\\x y\\hysteria2.exe", "-c", "a b.yaml", "", "100%0A", "line\nbreak"};
  record.configs = {{"C:\\x|y\\a b.yaml", std::filesystem::path("record-00000042-config-1-a_b.yaml")}};
  record.exit_code = -1;

  std::string text = FormatRecord(record);
  std::optional<FakeRecord> back = ParseRecord(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->tool, record.tool);
  EXPECT_EQ(back->sequence, record.sequence);
  EXPECT_EQ(back->time_us, record.time_us);
  EXPECT_EQ(back->pid, record.pid);
  EXPECT_EQ(back->parent_pid, record.parent_pid);
  EXPECT_EQ(back->current_directory, record.current_directory);
  EXPECT_EQ(back->command_line, record.command_line);
  EXPECT_EQ(back->argv, record.argv);
  ASSERT_EQ(back->configs.size(), 1u);
  EXPECT_EQ(back->configs[0].original, record.configs[0].original);
  EXPECT_EQ(back->configs[0].copy, record.configs[0].copy);
  EXPECT_EQ(back->exit_code, record.exit_code);

  // One value, one line: the text has exactly as many lines as fields.
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 1u + 7u + record.argv.size() + 1u + 1u);
}

TEST(RecordFormatTest, NoExitCodeUntilAmended) {
  FakeRecord record;
  record.tool = "naive";
  std::optional<FakeRecord> back = ParseRecord(FormatRecord(record));
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->exit_code.has_value());
}

TEST(RecordFormatTest, RejectsOtherFiles) {
  EXPECT_FALSE(ParseRecord("").has_value());
  EXPECT_FALSE(ParseRecord("tool: netsh\n").has_value());
  EXPECT_FALSE(ParseRecord("kelvor-fake-record 2\ntool: netsh\n").has_value());
}

TEST(RecordFormatTest, FileNames) {
  EXPECT_EQ(RecordFileName(7), "record-00000007.txt");
  EXPECT_TRUE(IsRecordFileName(RecordFileName(123456789)));
  EXPECT_FALSE(IsRecordFileName("record-00000007.txt.tmp12-1"));
  EXPECT_FALSE(IsRecordFileName("record-.txt"));
  EXPECT_FALSE(IsRecordFileName("record-0000000x.txt"));
  EXPECT_FALSE(IsRecordFileName("sequence.txt"));
  EXPECT_EQ(ConfigCopyFileName(3, 1, "my config.json"), "record-00000003-config-1-my_config.json");
}

TEST(RecordFormatTest, WorldNamesIgnoreCaseAndStaySafe) {
  EXPECT_EQ(WorldFileName("KELVOR_HY2"), WorldFileName("kelvor_hy2"));
  EXPECT_EQ(WorldFileName("KELVOR-OpenVPN"), "kelvor-openvpn");
  EXPECT_EQ(WorldFileName("a b\\c:d"), "a%20b%5Cc%3Ad");
  EXPECT_NE(WorldFileName("a b"), WorldFileName("a_b"));
  EXPECT_EQ(WorldFileName(".."), "%..");
}

// ---------------------------------------------------------------------------

TEST(NetstatFormatTest, WindowsColumns) {
  std::vector<NetstatRow> rows = {
      {"TCP", "127.0.0.1:9091", "0.0.0.0:0", "LISTENING", 1234},
      {"TCP", "[::]:135", "[::]:0", "LISTENING", 4},
      {"UDP", "0.0.0.0:500", "*:*", "", 77},
  };
  EXPECT_EQ(FormatNetstat(rows, true),
            "\r\nActive Connections\r\n\r\n"
            "  Proto  Local Address          Foreign Address        State           PID\r\n"
            "  TCP    127.0.0.1:9091         0.0.0.0:0              LISTENING       1234\r\n"
            "  TCP    [::]:135               [::]:0                 LISTENING       4\r\n"
            "  UDP    0.0.0.0:500            *:*                                    77\r\n");
  EXPECT_EQ(FormatNetstat(rows, false),
            "\r\nActive Connections\r\n\r\n"
            "  Proto  Local Address          Foreign Address        State\r\n"
            "  TCP    127.0.0.1:9091         0.0.0.0:0              LISTENING\r\n"
            "  TCP    [::]:135               [::]:0                 LISTENING\r\n"
            "  UDP    0.0.0.0:500            *:*\r\n");
}

TEST(NetstatFormatTest, LongAddressKeepsABlank) {
  std::vector<NetstatRow> rows = {{"TCP", "[fe80::1234:5678:9abc:def0%12]:49671", "[::]:0", "LISTENING", 8}};
  EXPECT_NE(FormatNetstat(rows, true).find("[fe80::1234:5678:9abc:def0%12]:49671 [::]:0"), std::string::npos);
}

TEST(NetstatFormatTest, Endpoints) {
  EXPECT_EQ(Endpoint4(0x0100007F, 9091), "127.0.0.1:9091");  // network order in memory
  EXPECT_EQ(Endpoint4(0, 0), "0.0.0.0:0");
  struct Case {
    std::array<std::uint8_t, 16> address;
    std::uint32_t scope;
    const char* text;
  };
  const Case cases[] = {
      {{}, 0, "[::]:80"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 0, "[::1]:80"},
      {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 12, "[fe80::1%12]:80"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, 0, "[2001:db8::1:0:0:1]:80"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}, 0, "[2001:db8:1:2:3:4:5:6]:80"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 0, "[2001:db8:0:1:1:1:1:1]:80"},
  };
  for (const Case& c : cases) EXPECT_EQ(Endpoint6(c.address, c.scope, 80), c.text);
}

TEST(NetstatFormatTest, OptionsChooseRows) {
  NetstatRow listener{"TCP", "127.0.0.1:1", "0.0.0.0:0", "LISTENING", 1};
  NetstatRow connection{"TCP", "127.0.0.1:2", "127.0.0.1:3", "ESTABLISHED", 1};
  NetstatRow udp{"UDP", "0.0.0.0:4", "*:*", "", 1};
  NetstatOptions an = ParseNetstatArguments({"-an"});
  EXPECT_TRUE(an.all);
  EXPECT_FALSE(an.pids);
  EXPECT_TRUE(ParseNetstatArguments({"-ano"}).pids);
  EXPECT_TRUE(NetstatShows(an, listener, false));
  EXPECT_TRUE(NetstatShows(an, udp, false));
  NetstatOptions n = ParseNetstatArguments({"-n"});
  EXPECT_FALSE(NetstatShows(n, listener, false));
  EXPECT_FALSE(NetstatShows(n, udp, false));
  EXPECT_TRUE(NetstatShows(n, connection, false));
  NetstatOptions tcp = ParseNetstatArguments({"-an", "-p", "tcp"});
  EXPECT_TRUE(NetstatShows(tcp, listener, false));
  EXPECT_FALSE(NetstatShows(tcp, listener, true));
  EXPECT_FALSE(NetstatShows(tcp, udp, false));
}

// ---------------------------------------------------------------------------

// The three-at-a-time token reading that KELVOR applies to
// "route print 0.0.0.0 | findstr /R ..." output.
std::string FirstGateway(const std::string& text, const std::string& own_gateway) {
  std::istringstream in(text);
  std::string a, b, c;
  while (in >> a >> b >> c) {
    if (!c.empty() && c != own_gateway && c.find('.') != std::string::npos && c != "0.0.0.0") return c;
  }
  return "";
}

TEST(RouteTableTest, DefaultPrintHasOnePhysicalDefaultRoute) {
  std::string all = FormatRoutePrint(DefaultRouteTable(), "", true, true);
  EXPECT_NE(all.find(std::string(kDefaultRouteLine) + "\r\n"), std::string::npos);
  EXPECT_NE(all.find("IPv4 Route Table"), std::string::npos);
  EXPECT_NE(all.find("IPv6 Route Table"), std::string::npos);
  EXPECT_EQ(all.find('\n'), all.find("\r\n") + 1);

  FindstrRequest request;
  std::string error;
  ASSERT_TRUE(ParseFindstrArguments({"/R", kRoutePattern}, request, error));
  FindstrMatcher matcher(request);
  bool selected = false;
  std::string filtered = FindstrFilter(matcher, request, all, "", selected);
  EXPECT_EQ(filtered, std::string(kDefaultRouteLine) + "\r\n");
  EXPECT_EQ(FirstGateway(filtered, "10.255.1.1"), "192.168.1.1");
}

TEST(RouteTableTest, DestinationFilter) {
  struct Case {
    const char* filter;
    std::size_t ipv4_rows;
  };
  const Case cases[] = {{"0.0.0.0", 1}, {"127.*", 3}, {"224.0.0.0", 2}, {"10.*", 0}, {"192.168.1.?", 1}, {"192.168.1.5?", 1}, {"8.8.8.8", 0}};
  for (const Case& c : cases) {
    std::string text = FormatRoutePrint(DefaultRouteTable(), c.filter, true, false);
    std::size_t rows = 0;
    for (const Ipv4Route& route : DefaultRouteTable().ipv4) {
      char line[160];
      std::snprintf(line, sizeof line, "%17s%17s", route.destination.c_str(), route.netmask.c_str());
      if (text.find(line) != std::string::npos && RouteWildcardMatch(c.filter, route.destination)) ++rows;
    }
    EXPECT_EQ(rows, c.ipv4_rows) << c.filter;
    EXPECT_EQ(text.find("  None\r\n") < text.find("Persistent Routes"), c.ipv4_rows == 0) << c.filter;
    EXPECT_EQ(text.find("IPv6 Route Table"), std::string::npos);
  }
}

TEST(RouteTableTest, Arguments) {
  RouteCommand print = ParseRouteArguments({"-4", "PRINT", "0.0.0.0"});
  EXPECT_EQ(print.command, "print");
  EXPECT_EQ(print.arguments, (std::vector<std::string>{"0.0.0.0"}));
  EXPECT_TRUE(print.only_ipv4);
  RouteCommand add = ParseRouteArguments({"add", "1.2.3.4", "mask", "255.255.255.255", "192.168.1.1", "metric", "1"});
  EXPECT_EQ(add.command, "add");
  EXPECT_EQ(add.arguments.size(), 6u);
  EXPECT_TRUE(RouteWildcardMatch("1*.?.3.4", "10.2.3.4"));
  EXPECT_FALSE(RouteWildcardMatch("1*.?.3.4", "10.22.3.4"));
}

}  // namespace
}  // namespace kelvor::fakes
