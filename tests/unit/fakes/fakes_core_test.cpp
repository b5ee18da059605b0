// The fakes' logic without processes: findstr matching, the scenario
// language, the record text, the netstat and route layouts, hysteria2's
// configuration and traffic API, naive's configuration, and tun2socks's
// options.
#include <gtest/gtest.h>

#include <sstream>

#include "findstr_match.h"
#include "hysteria2_config.h"
#include "kelvor/fake_records.h"
#include "naive_config.h"
#include "netstat_format.h"
#include "record_format.h"
#include "route_table.h"
#include "scenario.h"
#include "traffic_api.h"
#include "tun2socks_options.h"

namespace kelvor::fakes {
namespace {

constexpr char kRoutePattern[] = "^.*0\\.0\\.0\\.0.*0\\.0\\.0\\.0";
// A default route as route print lays it out: destination and netmask right-aligned in 17 columns
// each, then gateway, interface and metric.
constexpr char kDefaultRouteLine[] =
    "          0.0.0.0          0.0.0.0      192.168.1.1    192.168.1.50     25";

// One findstr argument list, one input line, and whether findstr should select that line; name
// becomes the test's suffix.
struct FindstrCase {
  const char* name;
  std::vector<std::string> args;
  const char* line;
  bool selected;
};

// gtest uses this to print only the case name in failure messages, instead of the struct's bytes.
void PrintTo(const FindstrCase& c, std::ostream* out) { *out << c.name; }

class FindstrLineTest : public ::testing::TestWithParam<FindstrCase> {};

TEST_P(FindstrLineTest, SelectsAsWindowsFindstr) {
  const FindstrCase& c = GetParam();
  FindstrRequest request;
  std::string error;
  // ASSERT stops a case whose arguments do not parse before a matcher is built from a half-filled
  // request.
  ASSERT_TRUE(ParseFindstrArguments(c.args, request, error)) << error;
  FindstrMatcher matcher(request);
  EXPECT_EQ(matcher.Selects(c.line), c.selected) << c.name << ": " << c.line;
}

// The last argument turns each case's name into its test name, so names must be unique and made
// only of letters, digits and underscores.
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
  // /N turns on line numbers; after the first positional string, each further positional argument
  // is a file name.
  ASSERT_TRUE(ParseFindstrArguments({"/N", "needle", "a.txt", "b.txt"}, request, error));
  EXPECT_EQ(request.strings, (std::vector<std::string>{"needle"}));
  EXPECT_EQ(request.files, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(request.line_numbers);

  FindstrRequest empty;
  // Options with no search string are a command-line error.
  EXPECT_FALSE(ParseFindstrArguments({"/I"}, empty, error));
  EXPECT_EQ(error, "FINDSTR: Bad command line");

  FindstrRequest unknown;
  // An unknown option is not an error: it is dropped with a warning and parsing goes on.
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
  // With nothing selected the output is empty and selected stays false.
  EXPECT_EQ(FindstrFilter(matcher, request, "xx\r\nyy\r\n", "", none), "");
  EXPECT_FALSE(none);
}

TEST(FindstrFilterTest, DollarDoesNotSeeTheCarriageReturn) {
  FindstrRequest request;
  std::string error;
  ASSERT_TRUE(ParseFindstrArguments({"/R", "end$"}, request, error));
  FindstrMatcher matcher(request);
  bool selected = false;
  // "end$" has to match before the CR of "the end\r\n"; the trailing '.' keeps the second line
  // out.
  EXPECT_EQ(FindstrFilter(matcher, request, "the end\r\nnot the end.\r\n", "", selected), "the end\r\n");
}

// ---------------------------------------------------------------------------

TEST(ScenarioTest, KnobsOfOneLine) {
  // Each line is a tool name followed by knobs, a '#' line is a comment, and quoted text takes
  // backslash escapes such as \r\n.
  Scenario scenario = ParseScenario(
      "# knobs for two engines\n"
      "hysteria2 listen-after 1500 die-after 4000 3 print \"ready\\r\\n\" stderr oops\n"
      "naive never-listen listen 10812\n");
  ASSERT_TRUE(scenario.errors.empty()) << scenario.errors.front();
  // Tool names match without case, as "NAIVE" below shows; the command line matters only to when
  // conditions.
  RunKnobs hy2 = SelectKnobs(scenario, "hysteria2", "hysteria2.exe -c x");
  EXPECT_EQ(hy2.listen_after_ms, 1500u);
  ASSERT_TRUE(hy2.die_after_ms.has_value());
  EXPECT_EQ(*hy2.die_after_ms, 4000u);
  EXPECT_EQ(hy2.die_code, 3);
  EXPECT_EQ(hy2.out, "ready\r\n");
  EXPECT_EQ(hy2.err, "oops");
  // die-after sets a time and a code but leaves the ending at kNone.
  EXPECT_EQ(hy2.ending, RunEnding::kNone);
  EXPECT_FALSE(hy2.never_listen);

  RunKnobs naive = SelectKnobs(scenario, "NAIVE", "naive.exe config.json");
  EXPECT_TRUE(naive.never_listen);
  EXPECT_EQ(naive.listen_ports, (std::vector<std::uint16_t>{10812}));
  EXPECT_FALSE(naive.die_after_ms.has_value());

  RunKnobs other = SelectKnobs(scenario, "xray", "xray.exe");
  // applied holds the knobs that reached a tool; it is empty here because no line names xray.
  EXPECT_TRUE(other.applied.empty());
}

TEST(ScenarioTest, DieAfterWithoutCodeEndsWithOne) {
  // die-after is followed by another knob instead of a number, so the code falls back to 1 while
  // hang still sets the ending.
  Scenario scenario = ParseScenario("xray die-after 200 hang\n");
  ASSERT_TRUE(scenario.errors.empty());
  RunKnobs knobs = SelectKnobs(scenario, "xray", "");
  EXPECT_EQ(knobs.die_code, 1);
  EXPECT_EQ(knobs.ending, RunEnding::kHang);
}

TEST(ScenarioTest, WhenSelectsByCommandLineIgnoringCase) {
  // Each when adds a text that the command line must contain, ignoring case. On the route line,
  // "when print" takes print as its text, and the print after it is the knob.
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
  // This command line has no "print", so the route line does not apply.
  EXPECT_TRUE(SelectKnobs(scenario, "route", "route add 1.2.3.4").applied.empty());
}

TEST(ScenarioTest, LaterLinesOverrideAndOutputAddsUp) {
  // '*' matches every tool, a comma lists several, and a ".exe" on a name still matches.
  Scenario scenario = ParseScenario(
      "* print a exit 2\n"
      "netsh,route.exe print b\n"
      "netsh exit 5\n"
      "route hang\n");
  ASSERT_TRUE(scenario.errors.empty());
  RunKnobs netsh = SelectKnobs(scenario, "netsh", "");
  // print appends across matching lines (a, then b), while the later exit 5 replaces exit 2.
  EXPECT_EQ(netsh.out, "ab");
  EXPECT_EQ(netsh.exit_code, 5);
  RunKnobs route = SelectKnobs(scenario, "route", "");
  EXPECT_EQ(route.out, "ab");
  EXPECT_EQ(route.ending, RunEnding::kHang);
  RunKnobs findstr = SelectKnobs(scenario, "findstr", "");
  // findstr is named only by the '*' line, so it gets that line alone.
  EXPECT_EQ(findstr.out, "a");
  EXPECT_EQ(findstr.exit_code, 2);
}

TEST(ScenarioTest, ExitCodesAcrossTheSignedAndUnsignedRange) {
  // Both a negative code and one above INT32_MAX parse without error and come back unchanged.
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
    // A valid line follows each bad one, so each case also shows that an error skips only its own
    // line.
    Scenario scenario = ParseScenario(std::string(c.line) + "\nnetsh exit 4\n");
    ASSERT_EQ(scenario.errors.size(), 1u) << c.line;
    EXPECT_EQ(scenario.errors[0], c.error) << c.line;
    // The good line after it still applies.
    EXPECT_EQ(SelectKnobs(scenario, "netsh", "").exit_code, 4) << c.line;
  }
}

TEST(ScenarioTest, QuoteRoundTrips) {
  // Blanks, backslashes, quotes, control characters and the empty string must all survive
  // ScenarioQuote followed by parsing.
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
  // The command line carries a percent sign and a CR LF, and argv below holds an empty argument
  // and a raw line break; each value must come back unchanged.
  record.command_line = "\"C:\\x y\\hysteria2.exe\" -c \"a b.yaml\" 100% done\r\nnext";
  record.argv = {"C:\\x y\\hysteria2.exe", "-c", "a b.yaml", "", "100%0A", "line\nbreak"};
  // A '|' in the config path and a blank in its name exercise escaping in the config field.
  record.configs = {{"C:\\x|y\\a b.yaml", std::filesystem::path("record-00000042-config-1-a_b.yaml")}};
  // -1 tests a negative exit code; the case with no exit code is in the next test.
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
  // A first line, 7 single-value fields, one line per argument, one for the config and one for the
  // exit code: 1 + 7 + 6 + 1 + 1 = 16 newlines for this record.
  EXPECT_EQ(lines, 1u + 7u + record.argv.size() + 1u + 1u);
}

TEST(RecordFormatTest, NoExitCodeUntilAmended) {
  FakeRecord record;
  record.tool = "naive";
  std::optional<FakeRecord> back = ParseRecord(FormatRecord(record));
  ASSERT_TRUE(back.has_value());
  // A record formatted before its exit code is known parses back with no exit code, not with 0.
  EXPECT_FALSE(back->exit_code.has_value());
}

TEST(RecordFormatTest, RejectsOtherFiles) {
  EXPECT_FALSE(ParseRecord("").has_value());
  EXPECT_FALSE(ParseRecord("tool: netsh\n").has_value());
  // Text without the expected first line, or with another version number on it, is not taken as a
  // record.
  EXPECT_FALSE(ParseRecord("kelvor-fake-record 2\ntool: netsh\n").has_value());
}

TEST(RecordFormatTest, FileNames) {
  // Sequence numbers are zero-padded to eight digits: 7 becomes 00000007.
  EXPECT_EQ(RecordFileName(7), "record-00000007.txt");
  // A nine-digit sequence still gives a valid name, so eight digits is the minimum width, not a
  // limit.
  EXPECT_TRUE(IsRecordFileName(RecordFileName(123456789)));
  // A name with a suffix after ".txt" is not a record file.
  EXPECT_FALSE(IsRecordFileName("record-00000007.txt.tmp12-1"));
  EXPECT_FALSE(IsRecordFileName("record-.txt"));
  EXPECT_FALSE(IsRecordFileName("record-0000000x.txt"));
  EXPECT_FALSE(IsRecordFileName("sequence.txt"));
  // The copy's name joins the record number, the config index and the original name, with blanks
  // turned into underscores.
  EXPECT_EQ(ConfigCopyFileName(3, 1, "my config.json"), "record-00000003-config-1-my_config.json");
}

TEST(RecordFormatTest, WorldNamesIgnoreCaseAndStaySafe) {
  // Names fold to lower case, so adapter names that differ only in case share one file name.
  EXPECT_EQ(WorldFileName("KELVOR_HY2"), WorldFileName("kelvor_hy2"));
  EXPECT_EQ(WorldFileName("KELVOR-OpenVPN"), "kelvor-openvpn");
  // Characters unsafe in a file name become '%' and two hex digits: blank 0x20 gives %20, '\' 0x5C
  // gives %5C, ':' 0x3A gives %3A.
  EXPECT_EQ(WorldFileName("a b\\c:d"), "a%20b%5Cc%3Ad");
  // Escaping instead of substituting keeps names apart that a plain replacement would merge.
  EXPECT_NE(WorldFileName("a b"), WorldFileName("a_b"));
  // ".." gets a leading '%' so the result cannot name the parent folder.
  EXPECT_EQ(WorldFileName(".."), "%..");
}

// ---------------------------------------------------------------------------

TEST(NetstatFormatTest, WindowsColumns) {
  std::vector<NetstatRow> rows = {
      {"TCP", "127.0.0.1:9091", "0.0.0.0:0", "LISTENING", 1234},
      {"TCP", "[::]:135", "[::]:0", "LISTENING", 4},
      {"UDP", "0.0.0.0:500", "*:*", "", 77},
  };
  // Columns are padded to fixed widths. With PIDs a last column follows, and the UDP row's blank
  // State is still padded out before its PID.
  EXPECT_EQ(FormatNetstat(rows, true),
            "\r\nActive Connections\r\n\r\n"
            "  Proto  Local Address          Foreign Address        State           PID\r\n"
            "  TCP    127.0.0.1:9091         0.0.0.0:0              LISTENING       1234\r\n"
            "  TCP    [::]:135               [::]:0                 LISTENING       4\r\n"
            "  UDP    0.0.0.0:500            *:*                                    77\r\n");
  // Without PIDs trailing padding is dropped, so the UDP row ends right after its foreign address.
  EXPECT_EQ(FormatNetstat(rows, false),
            "\r\nActive Connections\r\n\r\n"
            "  Proto  Local Address          Foreign Address        State\r\n"
            "  TCP    127.0.0.1:9091         0.0.0.0:0              LISTENING\r\n"
            "  TCP    [::]:135               [::]:0                 LISTENING\r\n"
            "  UDP    0.0.0.0:500            *:*\r\n");
}

TEST(NetstatFormatTest, LongAddressKeepsABlank) {
  std::vector<NetstatRow> rows = {{"TCP", "[fe80::1234:5678:9abc:def0%12]:49671", "[::]:0", "LISTENING", 8}};
  // An address wider than its column still gets one blank before the next field.
  EXPECT_NE(FormatNetstat(rows, true).find("[fe80::1234:5678:9abc:def0%12]:49671 [::]:0"), std::string::npos);
}

TEST(NetstatFormatTest, Endpoints) {
  // On a little-endian machine 0x0100007F lies in memory as 7F 00 00 01, which reads as 127.0.0.1.
  EXPECT_EQ(Endpoint4(0x0100007F, 9091), "127.0.0.1:9091");  // network order in memory
  EXPECT_EQ(Endpoint4(0, 0), "0.0.0.0:0");
  struct Case {
    std::array<std::uint8_t, 16> address;
    std::uint32_t scope;
    const char* text;
  };
  // The longest zero run becomes "::", %scope is added when the scope is not 0, and the address is
  // bracketed before the port. 2001:db8:0:0:1:0:0:1 has two runs of two zeros, and the first is
  // compressed; a single zero group is never compressed.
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
  // "-an" packs two options into one argument; "-ano" adds PIDs.
  NetstatOptions an = ParseNetstatArguments({"-an"});
  EXPECT_TRUE(an.all);
  EXPECT_FALSE(an.pids);
  EXPECT_TRUE(ParseNetstatArguments({"-ano"}).pids);
  EXPECT_TRUE(NetstatShows(an, listener, false));
  EXPECT_TRUE(NetstatShows(an, udp, false));
  NetstatOptions n = ParseNetstatArguments({"-n"});
  // Without -a, listeners and UDP rows are hidden and only connections show.
  EXPECT_FALSE(NetstatShows(n, listener, false));
  EXPECT_FALSE(NetstatShows(n, udp, false));
  EXPECT_TRUE(NetstatShows(n, connection, false));
  NetstatOptions tcp = ParseNetstatArguments({"-an", "-p", "tcp"});
  EXPECT_TRUE(NetstatShows(tcp, listener, false));
  // -p tcp keeps TCP rows only, and with the last argument true even the TCP listener is hidden.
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
  // The first LF comes right after the first CR, so lines end in CR LF.
  EXPECT_EQ(all.find('\n'), all.find("\r\n") + 1);

  FindstrRequest request;
  std::string error;
  ASSERT_TRUE(ParseFindstrArguments({"/R", kRoutePattern}, request, error));
  FindstrMatcher matcher(request);
  bool selected = false;
  std::string filtered = FindstrFilter(matcher, request, all, "", selected);
  // Piping the whole table through the same findstr pattern leaves the default route line alone.
  EXPECT_EQ(filtered, std::string(kDefaultRouteLine) + "\r\n");
  // FirstGateway then finds the physical gateway, passing over the one given as its own.
  EXPECT_EQ(FirstGateway(filtered, "10.255.1.1"), "192.168.1.1");
}

TEST(RouteTableTest, DestinationFilter) {
  struct Case {
    const char* filter;
    std::size_t ipv4_rows;
  };
  // Filters take * and ? wildcards. Each count is the number of printed IPv4 rows whose
  // destination matches the filter; for example, 127.* gives 3.
  const Case cases[] = {{"0.0.0.0", 1}, {"127.*", 3}, {"224.0.0.0", 2}, {"10.*", 0}, {"192.168.1.?", 1}, {"192.168.1.5?", 1}, {"8.8.8.8", 0}};
  for (const Case& c : cases) {
    std::string text = FormatRoutePrint(DefaultRouteTable(), c.filter, true, false);
    std::size_t rows = 0;
    for (const Ipv4Route& route : DefaultRouteTable().ipv4) {
      char line[160];
      // Rebuilds the 17-column destination and netmask start of a row to find that row in the
      // printed text.
      std::snprintf(line, sizeof line, "%17s%17s", route.destination.c_str(), route.netmask.c_str());
      if (text.find(line) != std::string::npos && RouteWildcardMatch(c.filter, route.destination)) ++rows;
    }
    EXPECT_EQ(rows, c.ipv4_rows) << c.filter;
    // When no row is printed, "None" comes before the persistent routes section; when rows are
    // printed, it is not found there.
    EXPECT_EQ(text.find("  None\r\n") < text.find("Persistent Routes"), c.ipv4_rows == 0) << c.filter;
    // With false as the last argument the IPv6 table is left out.
    EXPECT_EQ(text.find("IPv6 Route Table"), std::string::npos);
  }
}

TEST(RouteTableTest, Arguments) {
  // Command names fold to lower case; -4 sets only_ipv4 and is not kept as an argument.
  RouteCommand print = ParseRouteArguments({"-4", "PRINT", "0.0.0.0"});
  EXPECT_EQ(print.command, "print");
  EXPECT_EQ(print.arguments, (std::vector<std::string>{"0.0.0.0"}));
  EXPECT_TRUE(print.only_ipv4);
  RouteCommand add = ParseRouteArguments({"add", "1.2.3.4", "mask", "255.255.255.255", "192.168.1.1", "metric", "1"});
  EXPECT_EQ(add.command, "add");
  EXPECT_EQ(add.arguments.size(), 6u);
  // '*' takes any run and '?' exactly one character: 1* covers 10 and ? covers 2, but ? cannot
  // cover 22.
  EXPECT_TRUE(RouteWildcardMatch("1*.?.3.4", "10.2.3.4"));
  EXPECT_FALSE(RouteWildcardMatch("1*.?.3.4", "10.22.3.4"));
}

// ---------------------------------------------------------------------------

// A configuration as KELVOR writes it: values from the link as YAML
// double-quoted scalars, the listeners plain, CR LF line ends.
std::string KelvorConfig() {
  const char* lines[] = {
      "server: \"203.0.113.7:443\"",
      "auth: \"p@ss: #w\\\"o\\\\rd\\u00e9\"",
      "",
      "tls:",
      "  sni: \"example.com\"",
      "  insecure: false",
      "",
      "obfs:",
      "  type: \"salamander\"",
      "  salamander:",
      "    password: \"a+b c\"",
      "",
      "socks5:",
      "  listen: 127.0.0.1:10810",
      "",
      "http:",
      "  listen: 127.0.0.1:10811",
      "",
      "trafficStats:",
      "  listen: 127.0.0.1:9091",
      "",
      "resolver:",
      "  type: udp",
      "  udp:",
      "    addr: \"9.9.9.9:53\"",
      "    timeout: 4s",
      "",
      "acl:",
      "  inline:",
      "    - \"reject(suffix:ads.example)\"",
      "    - \"direct(10.0.0.0/8)\"",
  };
  std::string text;
  // CR LF ends check that the parser strips the CR from each line.
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

TEST(Hysteria2ConfigTest, ReadsTheConfigurationKelvorWrites) {
  std::string error;
  std::optional<Hysteria2Config> config = ParseHysteria2Config(KelvorConfig(), error);
  ASSERT_TRUE(config.has_value()) << error;
  EXPECT_EQ(config->server, "203.0.113.7:443");
  ASSERT_TRUE(config->socks5 && config->http && config->traffic_stats);
  EXPECT_EQ(config->socks5->host, "127.0.0.1");
  EXPECT_EQ(config->socks5->port, 10810);
  EXPECT_EQ(config->http->port, 10811);
  EXPECT_EQ(config->traffic_stats->port, 9091);
  const std::map<std::string, std::string> expected = {
      {"server", "203.0.113.7:443"},
      {"auth", "p@ss: #w\"o\\rd\xC3\xA9"},
      {"tls.sni", "example.com"},
      {"tls.insecure", "false"},
      {"obfs.type", "salamander"},
      {"obfs.salamander.password", "a+b c"},
      {"socks5.listen", "127.0.0.1:10810"},
      {"http.listen", "127.0.0.1:10811"},
      {"trafficStats.listen", "127.0.0.1:9091"},
      {"resolver.type", "udp"},
      {"resolver.udp.addr", "9.9.9.9:53"},
      {"resolver.udp.timeout", "4s"},
      {"acl.inline[0]", "reject(suffix:ads.example)"},
      {"acl.inline[1]", "direct(10.0.0.0/8)"},
  };
  EXPECT_EQ(config->values, expected);
}

TEST(Hysteria2ConfigTest, ScalarForms) {
  struct Case {
    const char* scalar;
    std::string value;
  };
  // A plain scalar ends at " #", but a '#' with no blank before it is text. Double quotes protect
  // '#' and take escapes. Single quotes use '' for a quote and take no backslash escapes. A flow
  // mapping is kept as raw text.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"plain # a comment", "plain"},
      {"a#b", "a#b"},
      {"127.0.0.1:9091", "127.0.0.1:9091"},
      {"\"\"", ""},
      {"\"a # not a comment\"  # a comment", "a # not a comment"},
      {"\"tab\\there\\nnew \\\"q\\\" \\\\ \\/\"", "tab\there\nnew \"q\" \\ /"},
      {"\"\\x41\\u00e9\\U0001F600\"", "A\xC3\xA9\xF0\x9F\x98\x80"},
      {"\"nul\\0end\"", std::string("nul\0end", 7)},
      {"\"line\\Lsep\"", "line\xE2\x80\xA8sep"},
      {"'it''s \\n raw'", "it's \\n raw"},
      {"{listen: 1}", "{listen: 1}"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::optional<Hysteria2Config> config =
        ParseHysteria2Config(std::string("server: x\nsocks5:\n  listen: :1\nkey: ") + c.scalar + "\n", error);
    ASSERT_TRUE(config.has_value()) << c.scalar << ": " << error;
    EXPECT_EQ(config->values.at("key"), c.value) << c.scalar;
  }
}

TEST(Hysteria2ConfigTest, RefusesWhatTheRealClientWouldRefuse) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  // Most cases append this valid listener so that the error under test is the first one the parser
  // meets.
  const std::string listeners = "socks5:\n  listen: 127.0.0.1:10810\n";
  const Case cases[] = {
      // A line break in a value that was written unquoted: the rest of the
      // value becomes a key of its own.
      {"value_became_a_key", "server: a:1\nauth: pw\nserver: evil:2\n" + listeners,
       "yaml: line 3: mapping key \"server\" already defined"},
      {"value_became_a_nested_key", "server: a:1\n" + listeners + "  listen: 0.0.0.0:1\n",
       "yaml: line 4: mapping key \"listen\" already defined"},
      {"colon_blank_in_plain_value", "server: a:1\nauth: p: w\n" + listeners,
       "yaml: line 2: mapping values are not allowed in this context"},
      {"quote_left_open", "server: \"a:1\n" + listeners, "yaml: line 1: unterminated double-quoted scalar"},
      {"text_after_quotes", "server: \"a\"b\n" + listeners, "yaml: line 1: text after a quoted scalar"},
      {"bad_escape", "server: \"a\\qb\"\n" + listeners,
       "yaml: line 1: unknown escape character 'q' in a double-quoted scalar"},
      {"tab_indentation", "server: a:1\nsocks5:\n\tlisten: 127.0.0.1:1\n",
       "yaml: line 3: found a tab character that violates indentation"},
      {"no_colon", "server: a:1\njust words\n" + listeners, "yaml: line 2: could not find expected ':'"},
      {"stray_indentation", "server: a:1\n  auth: pw\n" + listeners,
       "yaml: line 2: bad indentation of a mapping entry"},
      {"alias", "server: *a\n" + listeners, "yaml: line 1: anchors, aliases and tags are not read by the fake engine"},
      {"reserved_character", "server: @a\n" + listeners,
       "yaml: line 1: found character '@' that cannot start any token"},
      {"empty_server", "server: \"\"\n" + listeners, "invalid config: server: empty server address"},
      {"no_server", listeners, "invalid config: server: empty server address"},
      {"no_mode", "server: a:1\nauth: pw\n", "no mode specified in client config"},
      {"listen_missing", "server: a:1\nsocks5:\n  timeout: 5s\n",
       "invalid config: socks5.listen: empty listen address"},
      {"listen_without_port", "server: a:1\nhttp:\n  listen: 127.0.0.1\n",
       "invalid config: http.listen: bad address \"127.0.0.1\""},
      {"listen_port_out_of_range", "server: a:1\n" + listeners + "trafficStats:\n  listen: 127.0.0.1:70000\n",
       "invalid config: trafficStats.listen: bad address \"127.0.0.1:70000\""},
  };
  // The exact error text is compared, so these messages must keep their wording.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseHysteria2Config(c.text, error).has_value()) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(Hysteria2ConfigTest, ListsCommentsAndNullValues) {
  std::string error;
  // The text starts with a UTF-8 byte order mark, which has to be skipped before the comment is
  // seen.
  std::optional<Hysteria2Config> config = ParseHysteria2Config(
      "\xEF\xBB\xBF# leading comment\n"
      "server: a:1   # trailing comment\n"
      "lazy:\n"
      "socks5:\n"
      "  # indented comment\n"
      "  listen: \"127.0.0.1:1080\"\n"
      "outbounds:\n"
      "- name: first\n"
      "  type: direct\n"
      "- plain item\n"
      "trafficStats:\n"
      "  listen: \":9091\"\n",
      error);
  ASSERT_TRUE(config.has_value()) << error;
  EXPECT_EQ(config->server, "a:1");
  // A key with nothing after its colon is kept with an empty value.
  EXPECT_EQ(config->values.at("lazy"), "");
  EXPECT_EQ(config->values.at("outbounds[0].name"), "first");
  EXPECT_EQ(config->values.at("outbounds[0].type"), "direct");
  // A scalar list item gets an index key with no field name.
  EXPECT_EQ(config->values.at("outbounds[1]"), "plain item");
  ASSERT_TRUE(config->socks5 && config->traffic_stats);
  EXPECT_FALSE(config->http.has_value());
  EXPECT_EQ(config->socks5->port, 1080);
  // ":9091" gives an empty host, which still counts as a listener.
  EXPECT_EQ(config->traffic_stats->host, "");
  EXPECT_EQ(config->traffic_stats->port, 9091);
}

TEST(Hysteria2ConfigTest, ListenAddresses) {
  struct Case {
    const char* text;
    bool valid;
    const char* host;
    std::uint16_t port;
  };
  // Ports run from 1 to 65535 and must be all digits; an IPv6 host needs brackets directly
  // followed by ":port".
  const Case cases[] = {
      {"127.0.0.1:10810", true, "127.0.0.1", 10810}, {":1080", true, "", 1080},
      {"[::1]:9091", true, "::1", 9091},             {"localhost:65535", true, "localhost", 65535},
      {"127.0.0.1", false, "", 0},                   {"127.0.0.1:", false, "", 0},
      {"127.0.0.1:0", false, "", 0},                 {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:80x", false, "", 0},               {"::1:80", false, "", 0},
      {"[::1]80", false, "", 0},                     {"127.0.0.1:-1", false, "", 0},
  };
  for (const Case& c : cases) {
    std::optional<ListenAddress> address = ParseListenAddress(c.text);
    ASSERT_EQ(address.has_value(), c.valid) << c.text;
    if (!address) continue;
    EXPECT_EQ(address->host, c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
  }
}

// ---------------------------------------------------------------------------

TrafficPlan PlanOf(std::string_view scenario_text) {
  Scenario scenario = ParseScenario(scenario_text);
  EXPECT_TRUE(scenario.errors.empty()) << scenario.errors.front();
  // Selects with the hysteria2 name and a client command line, so both '*' lines and hysteria2
  // lines reach the plan.
  return ReadTrafficPlan(SelectKnobs(scenario, "hysteria2", "hysteria2.exe client -c c.yaml").applied);
}

TEST(TrafficPlanTest, CountersFollowTheKnobs) {
  struct Reading {
    std::int64_t ms;
    std::uint64_t answer;
    std::int64_t tx;
    std::int64_t rx;
  };
  struct Case {
    const char* scenario;
    std::vector<Reading> readings;
  };
  // Each reading is the time since ready in ms, the answer's count, and the expected tx and rx. By
  // default, 2500 ms gives 2.5 × 1000 = 2500 and 2.5 × 5000 = 12500.
  const Case cases[] = {
      // Default: 1000 and 5000 bytes a second since ready.
      {"", {{0, 1, 0, 0}, {1, 2, 1, 5}, {999, 3, 999, 4995}, {2500, 4, 2500, 12500}}},
      {"hysteria2 traffic-rate 300 7\n", {{999, 1, 299, 6}, {1000, 2, 300, 7}, {10'000, 3, 3000, 70}}},
      {"hysteria2 traffic 1500 4200\n", {{0, 1, 1500, 4200}, {60'000, 9, 1500, 4200}}},
      {"hysteria2 traffic-step 1500 4200\n", {{0, 1, 1500, 4200}, {0, 2, 3000, 8400}, {9, 3, 4500, 12600}}},
      // The last of the three wins, also across lines.
      {"hysteria2 traffic-step 10 20 traffic 7 8\n", {{5000, 4, 7, 8}}},
      {"* traffic 7 8\nhysteria2 traffic-rate 2000 0\n", {{1500, 1, 3000, 0}}},
      // Saturates instead of wrapping.
      {"hysteria2 traffic-rate 9223372036854775807 1\n", {{5000, 1, INT64_MAX, 5}}},
      {"hysteria2 traffic-step 9223372036854775807 0\n", {{0, 3, INT64_MAX, 0}}},
  };
  for (const Case& c : cases) {
    TrafficPlan plan = PlanOf(c.scenario);
    EXPECT_TRUE(plan.api) << c.scenario;
    EXPECT_FALSE(plan.body.has_value()) << c.scenario;
    for (const Reading& r : c.readings) {
      // traffic-rate rounds down (300 a second at 999 ms is 299.7, so 299). traffic-step grows by
      // one step per answer whatever the time, and traffic stays fixed.
      TrafficCounts counts = CountsAt(plan, r.ms, r.answer);
      EXPECT_EQ(counts.tx, r.tx) << c.scenario << " at " << r.ms << " ms, answer " << r.answer;
      EXPECT_EQ(counts.rx, r.rx) << c.scenario << " at " << r.ms << " ms, answer " << r.answer;
    }
  }
  // TrafficBody writes compact JSON with no blanks.
  EXPECT_EQ(TrafficBody({1500, 4200}), "{\"tx\":1500,\"rx\":4200}");
}

TEST(TrafficPlanTest, BodyAndSilenceKnobs) {
  // traffic-body replaces the JSON text outright, and no-traffic-api turns the API off; both are
  // read from one line.
  TrafficPlan plan = PlanOf("hysteria2 traffic-body \"{\\\"tx\\\": \\\"x\\\"}\" no-traffic-api\n");
  EXPECT_FALSE(plan.api);
  EXPECT_EQ(plan.body, std::optional<std::string>("{\"tx\": \"x\"}"));
  // Another engine's line does not reach hysteria2.
  Scenario scenario = ParseScenario("naive no-traffic-api\n");
  EXPECT_TRUE(ReadTrafficPlan(SelectKnobs(scenario, "hysteria2", "").applied).api);
}

TEST(TrafficPlanTest, BadKnobArgumentsAreReported) {
  // A missing second count, a negative count, a non-number, a value one above INT64_MAX and a body
  // without its text are each reported as one error.
  const char* lines[] = {"hysteria2 traffic 1", "hysteria2 traffic-rate -1 5", "hysteria2 traffic-step x 1",
                         "hysteria2 traffic 1 9223372036854775808", "hysteria2 traffic-body"};
  for (const char* line : lines) {
    Scenario scenario = ParseScenario(line);
    ASSERT_EQ(scenario.errors.size(), 1u) << line;
    EXPECT_NE(scenario.errors[0].find("needs a valid argument"), std::string::npos) << scenario.errors[0];
  }
}

TEST(TrafficApiTest, RoutesRequestsAsTheEngineDoes) {
  struct Case {
    const char* head;
    TrafficRoute route;
    const char* status_line;
  };
  // Only GET or HEAD of exactly /traffic succeed. A query string is ignored, HTTP/1.0 is answered
  // as 1.1, and path and method are case-sensitive. A malformed request line (no version, HTTP/2,
  // a lower-case method, two blanks) is a 400, not a 405.
  const Case cases[] = {
      {"GET /traffic HTTP/1.1\r\nHost: 127.0.0.1:9091\r\n\r\n", TrafficRoute::kTraffic, "HTTP/1.1 200 OK"},
      {"GET /traffic?clear=true HTTP/1.1\r\n\r\n", TrafficRoute::kTraffic, "HTTP/1.1 200 OK"},
      {"GET /traffic HTTP/1.0\r\n\r\n", TrafficRoute::kTraffic, "HTTP/1.1 200 OK"},
      {"HEAD /traffic HTTP/1.1\r\n\r\n", TrafficRoute::kTraffic, "HTTP/1.1 200 OK"},
      {"GET / HTTP/1.1\r\n\r\n", TrafficRoute::kNotFound, "HTTP/1.1 404 Not Found"},
      {"GET /traffic/ HTTP/1.1\r\n\r\n", TrafficRoute::kNotFound, "HTTP/1.1 404 Not Found"},
      {"GET /Traffic HTTP/1.1\r\n\r\n", TrafficRoute::kNotFound, "HTTP/1.1 404 Not Found"},
      {"GET /online HTTP/1.1\r\n\r\n", TrafficRoute::kNotFound, "HTTP/1.1 404 Not Found"},
      {"POST /traffic HTTP/1.1\r\nContent-Length: 0\r\n\r\n", TrafficRoute::kMethodNotAllowed,
       "HTTP/1.1 405 Method Not Allowed"},
      {"hello\r\n\r\n", TrafficRoute::kBadRequest, "HTTP/1.1 400 Bad Request"},
      {"GET /traffic\r\n\r\n", TrafficRoute::kBadRequest, "HTTP/1.1 400 Bad Request"},
      {"GET /traffic HTTP/2\r\n\r\n", TrafficRoute::kBadRequest, "HTTP/1.1 400 Bad Request"},
      {"get /traffic HTTP/1.1\r\n\r\n", TrafficRoute::kBadRequest, "HTTP/1.1 400 Bad Request"},
      {"GET  /traffic HTTP/1.1\r\n\r\n", TrafficRoute::kBadRequest, "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RouteTrafficRequest(c.head), c.route) << c.head;
    std::string response = TrafficApiResponse(c.head, "{\"tx\":1,\"rx\":2}");
    // Only the status line is compared here; whole responses are checked in the next test.
    EXPECT_EQ(response.substr(0, response.find("\r\n")), c.status_line) << c.head;
  }
}

TEST(TrafficApiTest, ResponsesAreWholeAndCloseTheConnection) {
  const std::string body = "{\"tx\":1500,\"rx\":4200}";
  // Content-Length 21 is the byte count of {"tx":1500,"rx":4200}: four 4-byte quoted keys, two
  // 4-digit numbers, two colons, a comma and two braces.
  EXPECT_EQ(TrafficApiResponse("GET /traffic HTTP/1.1\r\n\r\n", body),
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: application/json; charset=utf-8\r\n"
            "Content-Length: 21\r\n"
            "Connection: close\r\n\r\n" + body);
  // HEAD: the same head, no body.
  EXPECT_EQ(TrafficApiResponse("HEAD /traffic HTTP/1.1\r\n\r\n", body),
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: application/json; charset=utf-8\r\n"
            "Content-Length: 21\r\n"
            "Connection: close\r\n\r\n");
  // "404 page not found\n" is 19 bytes: 18 characters and the newline.
  EXPECT_EQ(TrafficApiResponse("GET /x HTTP/1.1\r\n\r\n", body),
            "HTTP/1.1 404 Not Found\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 19\r\n"
            "Connection: close\r\n\r\n"
            "404 page not found\n");
}

// ---------------------------------------------------------------------------

TEST(Tun2socksOptionsTest, ReadsTheCommandLineLikeTheFlagPackage) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> device;
    std::optional<std::string> proxy;
    std::string loglevel;
  };
  // Flags take one or two dashes, with the value either as the next argument or after '='. -mtu
  // 1500 and -version are passed over without losing the -device after them. loglevel defaults to
  // info, and a flag with no value left sets nothing.
  const Case cases[] = {
      // As KELVOR starts it.
      {{"-device", "tun://KELVOR_HY2", "-proxy", "socks5://127.0.0.1:10810", "-loglevel", "silent"},
       "tun://KELVOR_HY2", "socks5://127.0.0.1:10810", "silent"},
      {{"--device=tun://A", "--proxy", "socks5://h:1", "-loglevel=debug"}, "tun://A", "socks5://h:1", "debug"},
      {{"-mtu", "1500", "-version", "-device", "B"}, "B", std::nullopt, "info"},
      {{}, std::nullopt, std::nullopt, "info"},
      // Flags end at the first operand.
      {{"operand", "-device", "tun://C"}, std::nullopt, std::nullopt, "info"},
      {{"-device"}, std::nullopt, std::nullopt, "info"},
  };
  for (const Case& c : cases) {
    Tun2socksOptions options = ParseTun2socksArguments(c.args);
    std::string shown = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(options.device, c.device) << shown;
    EXPECT_EQ(options.proxy, c.proxy) << shown;
    EXPECT_EQ(options.loglevel, c.loglevel) << shown;
  }
}

TEST(Tun2socksOptionsTest, AdaptersLevelsAndTheReadyLine) {
  EXPECT_EQ(AdapterOfDevice("tun://KELVOR_NAIVE"), std::optional<std::string>("KELVOR_NAIVE"));
  EXPECT_EQ(AdapterOfDevice("KELVOR_HY2"), std::optional<std::string>("KELVOR_HY2"));
  EXPECT_FALSE(AdapterOfDevice("tun://").has_value());
  EXPECT_FALSE(AdapterOfDevice("").has_value());
  EXPECT_FALSE(AdapterOfDevice("fd://3").has_value());
  for (const char* level : {"debug", "info", "warn", "warning", "error", "silent"}) {
    EXPECT_TRUE(IsTun2socksLogLevel(level)) << level;
  }
  // Levels must match exactly: no case folding and no trimming.
  for (const char* level : {"", "Info", "verbose", "silent "}) EXPECT_FALSE(IsTun2socksLogLevel(level)) << level;

  Tun2socksOptions options =
      ParseTun2socksArguments({"-device", "tun://KELVOR_NAIVE", "-proxy", "socks5://127.0.0.1:10812", "-loglevel", "info"});
  // At info the ready line is INFO, a tab, [STACK], then device <-> proxy and a newline; at silent
  // and warn nothing is printed.
  EXPECT_EQ(Tun2socksReadyLine(options), "INFO\t[STACK] tun://KELVOR_NAIVE <-> socks5://127.0.0.1:10812\n");
  options.loglevel = "silent";
  EXPECT_EQ(Tun2socksReadyLine(options), "");
  options.loglevel = "warn";
  EXPECT_EQ(Tun2socksReadyLine(options), "");
}

TEST(NaiveConfigTest, ReadsListenersAndRefusesWhatNaiveRefuses) {
  std::string error;
  const std::optional<NaiveConfig> config = ParseNaiveConfig(
      "{\n  \"listen\": [\n    \"socks://127.0.0.1:10812\",\n    \"http://127.0.0.1:10813\"\n  ],\n"
      "  \"proxy\": \"https://u\\\"s:p\\\\w@h:443\",\n  \"log\": \"\"\n}\n",
      error);
  ASSERT_TRUE(config.has_value()) << error;
  ASSERT_EQ(config->listen.size(), 2u);
  EXPECT_EQ(config->listen[0].scheme, "socks");
  EXPECT_EQ(config->listen[0].host, "127.0.0.1");
  EXPECT_EQ(config->listen[0].port, 10812);
  EXPECT_EQ(config->listen[1].scheme, "http");
  EXPECT_EQ(config->listen[1].port, 10813);
  EXPECT_EQ(config->proxy, "https://u\"s:p\\w@h:443");

  // Rejected are: empty text, a non-object, a listener without a port or without a scheme, a raw
  // line break inside a string, a duplicate key, a trailing comma, and text after the object.
  for (const char* bad : {"", "[]", "{\"listen\": [\"socks://127.0.0.1\"]}",
                          "{\"listen\": [\"127.0.0.1:1080\"]}", "{\"proxy\": \"a\nb\"}",
                          "{\"listen\": \"socks://h:1\", \"listen\": \"http://h:2\"}",
                          "{\"proxy\": \"x\",}", "{\"proxy\": \"x\"} x"}) {
    error.clear();
    EXPECT_FALSE(ParseNaiveConfig(bad, error).has_value()) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
}  // namespace kelvor::fakes
