// The installed fakes as KELVOR meets them: started directly and through
// "cmd.exe /C" with the fake tools first on PATH, leaving records behind.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "fakes_fixture.h"

namespace kelvor::fakes {
namespace {

constexpr char kDefaultRouteLine[] =
    "          0.0.0.0          0.0.0.0      192.168.1.1    192.168.1.50     25";
// netsh's own answer when asked to show an adapter it does not know. The scenario test expects
// this text, with exit 1, once no scenario line matches.
constexpr char kNoInterface[] = "An interface with this name is not registered with the router.\r\n";
// The orphan Wintun cleanup, as KELVOR runs it through cmd.exe.
constexpr char kCleanupScript[] =
    "$ErrorActionPreference='SilentlyContinue'; Get-PnpDevice | Where-Object { $_.InstanceId "
    "-match 'SWD\\\\WINTUN\\\\' -and $_.Status -eq 'Unknown' } | ForEach-Object { pnputil "
    "/remove-device $_.InstanceId /force | Out-Null }";

// ---------------------------------------------------------------------------

TEST_F(FakesTest, EveryToolNameIsInstalledAndActsAsItself) {
  // Pairs each tool name with the exit code it gives when run with one argument and empty stdin.
  struct Case {
    const char* name;
    DWORD exit_code;
  };
  // findstr finds nothing in an empty input; the others succeed.
  const Case tools[] = {{"netsh", 0},  {"route", 0},      {"ipconfig", 0}, {"netstat", 0},
                        {"findstr", 1}, {"powershell", 0}, {"pnputil", 0}};
  // Each tool is started by its quoted install path, not through PATH. Every run ends before the
  // next begins, so the records come out in the same order as tools[].
  for (const Case& tool : tools) {
    Output output = Run(QuotedTool(W(tool.name)) + L" probe");
    EXPECT_EQ(output.exit_code, tool.exit_code) << tool.name;
  }
  // There is one record per run. Index i therefore pairs with tools[i], and argv[0] holds the
  // program path, which is why the single argument is at index 1.
  std::vector<FakeRecord> records = ReadRecords(records_);
  ASSERT_EQ(records.size(), std::size(tools));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].tool, tools[i].name);
    EXPECT_EQ(records[i].argv.at(1), "probe");
    // The record keeps the exit code as a signed 64-bit value, so the DWORD is widened before it
    // is compared.
    EXPECT_EQ(records[i].exit_code, static_cast<std::int64_t>(tools[i].exit_code));
  }
}

// The engines are started one at a time. For each, the test first waits for the record carrying
// that child's pid, then checks it is still running, and only then terminates it.
TEST_F(FakesTest, EveryEngineNameIsInstalledAndRunsUntilTerminated) {
  const char* engines[] = {"hysteria2", "naive",     "tun2socks",          "openvpn",
                           "tapctl",    "sing-box",  "amneziawg",          "awg",
                           "trusttunnel_client", "kelgw-gateway", "xray"};
  for (const char* name : engines) {
    Child engine(QuotedEngine(W(name)), env_);
    ASSERT_TRUE(engine.Started()) << name;
    std::optional<FakeRecord> record = WaitForRecord(records_, ByPid(engine.Pid()), kWait);
    ASSERT_TRUE(record.has_value()) << name;
    EXPECT_EQ(record->tool, name);
    EXPECT_TRUE(engine.Running()) << name;
    engine.Terminate(0);
  }
  // One record per engine start: terminating an engine neither adds a record nor removes one.
  EXPECT_EQ(ReadRecords(records_).size(), std::size(engines));
}

TEST_F(FakesTest, RecordHoldsTheExactCommandLineAndCopiesConfigs) {
  // The space in "conf dir" makes every path on the command line need quoting.
  std::filesystem::path work = FreshFolder(TestName() + ".work") / L"conf dir";
  std::filesystem::create_directories(work);
  std::filesystem::path config = work / L"client.yaml";
  std::filesystem::path extra = work / L"extra.json";
  // The CRLF line ends and the blank line are compared byte for byte with the copy later on, so
  // the fake must copy the file unchanged.
  const std::string config_text =
      "server: 1.2.3.4:443\r\nauth: secret\r\n\r\nsocks5:\r\n  listen: 127.0.0.1:" + std::to_string(FreePort()) +
      "\r\n";
  // Binary mode stops newline translation, so the file holds exactly config_text.
  std::ofstream(config, std::ios::binary) << config_text;
  std::ofstream(extra, std::ios::binary) << "{\"x\": 1}";

  // This one line mixes a quoted path, a quoted "--extra=" argument, a non-ASCII letter,
  // backslash-escaped quotes inside quotes and a double space before "end". The argv expected
  // below is that line split by the usual Windows rules: outer quotes dropped, \" turned into ",
  // and runs of blanks treated as a single separator.
  std::wstring line = QuotedEngine(L"hysteria2") + L" -c \"" + config.wstring() +
                      L"\" \"--extra=" + extra.wstring() + L"\" --name=Zo\u00eb \"say \\\"hi\\\"\"  end";
  Child engine(line, env_, work);
  ASSERT_TRUE(engine.Started());
  std::optional<FakeRecord> record = WaitForRecord(records_, ByPid(engine.Pid()), kWait);
  ASSERT_TRUE(record.has_value());
  // KELVOR deletes its configuration files right after the launch.
  std::filesystem::remove(config);
  std::filesystem::remove(extra);

  EXPECT_EQ(record->tool, "hysteria2");
  EXPECT_EQ(record->command_line, WideToUtf8(line));
  // argv[0] is the fake's full install path even though the line quoted it. The letter ë appears
  // as its UTF-8 bytes C3 AB.
  std::vector<std::string> argv = {
      WideToUtf8((testing::InstallFolder() / L"hysteria2.exe").wstring()),
      "-c", WideToUtf8(config.wstring()), "--extra=" + WideToUtf8(extra.wstring()),
      "--name=Zo\xc3\xab", "say \"hi\"", "end"};
  EXPECT_EQ(record->argv, argv);
  EXPECT_EQ(record->current_directory, WideToUtf8(work.wstring()));
  EXPECT_EQ(record->pid, engine.Pid());
  EXPECT_EQ(record->parent_pid, GetCurrentProcessId());
  // The folder is fresh and this is the first fake started in it, so the first sequence number is
  // 1.
  EXPECT_EQ(record->sequence, 1u);
  // A running engine has no exit code in its record yet.
  EXPECT_FALSE(record->exit_code.has_value());

  // Both files named on the line are copied: the -c value and the path inside "--extra=". The
  // copies are kept in the order the files appear on the line.
  ASSERT_EQ(record->configs.size(), 2u);
  EXPECT_EQ(record->configs[0].original, WideToUtf8(config.wstring()));
  EXPECT_EQ(ReadWholeFile(record->configs[0].copy), config_text);
  EXPECT_EQ(record->configs[1].original, WideToUtf8(extra.wstring()));
  EXPECT_EQ(ReadWholeFile(record->configs[1].copy), "{\"x\": 1}");

  // Terminated: the record stays, without an exit code.
  engine.Terminate(9);
  // Terminate(9) ends the child from outside. Only a fake that ends by itself writes an exit code,
  // so the record stays unchanged.
  std::vector<FakeRecord> after = ReadRecords(records_);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_FALSE(after[0].exit_code.has_value());
}

TEST_F(FakesTest, CmdFindsTheFakeToolsFirstOnPath) {
  // Each case holds a line exactly as cmd.exe receives it, the tool that should answer, and the
  // arguments that tool should see after cmd has done its parsing.
  struct Case {
    std::string line;
    const char* tool;
    std::vector<std::string> args;
  };
  // The commands of a routed connection, as KELVOR hands them to cmd.exe.
  const Case cases[] = {
      {"netsh interface ip set address name=\"KELVOR_HY2\" static 10.255.1.2 255.255.255.0 10.255.1.1",
       "netsh",
       {"interface", "ip", "set", "address", "name=KELVOR_HY2", "static", "10.255.1.2", "255.255.255.0",
        "10.255.1.1"}},
      {"netsh interface ipv4 set interface \"KELVOR_HY2\" weakhostsend=disabled >nul 2>&1",
       "netsh",
       {"interface", "ipv4", "set", "interface", "KELVOR_HY2", "weakhostsend=disabled"}},
      {"netsh interface ip set dns \"KELVOR_HY2\" static 1.1.1.1",
       "netsh",
       {"interface", "ip", "set", "dns", "KELVOR_HY2", "static", "1.1.1.1"}},
      {"netsh interface ipv6 set dns \"KELVOR_HY2\" static :: >nul 2>&1",
       "netsh",
       {"interface", "ipv6", "set", "dns", "KELVOR_HY2", "static", "::"}},
      {"netsh interface ipv4 set dns \"KELVOR_NAIVE\" dhcp >nul 2>&1",
       "netsh",
       {"interface", "ipv4", "set", "dns", "KELVOR_NAIVE", "dhcp"}},
      {"netsh advfirewall set allprofiles firewallpolicy blockinbound,blockoutbound >nul 2>&1",
       "netsh",
       {"advfirewall", "set", "allprofiles", "firewallpolicy", "blockinbound,blockoutbound"}},
      {"netsh advfirewall firewall add rule name=\"KELVOR_HY2_KS_ALLOW_PROG\" dir=out action=allow "
       "program=\"C:\\Program Files\\KELVOR\\hysteria2.exe\" enable=yes >nul 2>&1",
       "netsh",
       {"advfirewall", "firewall", "add", "rule", "name=KELVOR_HY2_KS_ALLOW_PROG", "dir=out", "action=allow",
        "program=C:\\Program Files\\KELVOR\\hysteria2.exe", "enable=yes"}},
      {"netsh advfirewall set allprofiles firewallpolicy blockinbound,allowoutbound >nul 2>&1",
       "netsh",
       {"advfirewall", "set", "allprofiles", "firewallpolicy", "blockinbound,allowoutbound"}},
      {"netsh advfirewall firewall delete rule name=\"KELVOR_HY2_KS_BLOCK_OUT\" >nul 2>&1",
       "netsh",
       {"advfirewall", "firewall", "delete", "rule", "name=KELVOR_HY2_KS_BLOCK_OUT"}},
      {"route delete 0.0.0.0 mask 128.0.0.0 10.255.1.1 >nul 2>&1",
       "route",
       {"delete", "0.0.0.0", "mask", "128.0.0.0", "10.255.1.1"}},
      {"route add 1.2.3.4 mask 255.255.255.255 192.168.1.1 metric 1",
       "route",
       {"add", "1.2.3.4", "mask", "255.255.255.255", "192.168.1.1", "metric", "1"}},
      {"route add 128.0.0.0 mask 128.0.0.0 10.255.1.1 metric 1",
       "route",
       {"add", "128.0.0.0", "mask", "128.0.0.0", "10.255.1.1", "metric", "1"}},
      {"route delete 203.0.113.7 mask 255.255.255.255 >nul 2>&1",
       "route",
       {"delete", "203.0.113.7", "mask", "255.255.255.255"}},
      {"ipconfig /flushdns >nul 2>&1", "ipconfig", {"/flushdns"}},
      {"netstat -an", "netstat", {"-an"}},
      {std::string("powershell.exe -NoProfile -ExecutionPolicy Bypass -Command \"") + kCleanupScript + "\"",
       "powershell",
       {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", kCleanupScript}},
      {"pnputil /remove-device SWD\\WINTUN\\{X} /force", "pnputil",
       {"/remove-device", "SWD\\WINTUN\\{X}", "/force"}},
  };
  for (const Case& c : cases) {
    // The whole records folder is deleted before each case. The single record read afterwards
    // shows that the fake creates the folder again when it runs.
    std::filesystem::remove_all(records_);
    Output output = Cmd(c.line);
    EXPECT_EQ(output.exit_code, 0u) << c.line;
    std::vector<FakeRecord> records = ReadRecords(records_);
    ASSERT_EQ(records.size(), 1u) << c.line;
    EXPECT_EQ(records[0].tool, c.tool) << c.line;
    // argv[0] is dropped. The expected arguments show that cmd strips the quotes around names and
    // keeps ">nul 2>&1" for itself, so the redirection never reaches the fake.
    std::vector<std::string> args(records[0].argv.begin() + 1, records[0].argv.end());
    EXPECT_EQ(args, c.args) << c.line;
  }
}

// Each scenario line names a tool, then one or more "when" texts that must occur in the command
// line, then what to print and the exit code to return.
TEST_F(FakesTest, ScenarioFailsOneCommandOfTheConnection) {
  // The examples of docs/fakes.md: one command fails, its neighbours do not.
  WriteScenario(records_,
                "netsh when \"set address\" print \"The filename, directory name, or volume label syntax is "
                "incorrect.\\r\\n\" exit 1\n"
                "route when \"add 128.0.0.0\" exit 87\n");
  struct Case {
    std::string line;
    DWORD exit_code;
    std::string out;
  };
  const Case cases[] = {
      {"netsh interface ip set address name=\"KELVOR_HY2\" static 10.255.1.2 255.255.255.0 10.255.1.1", 1,
       "The filename, directory name, or volume label syntax is incorrect.\r\n"},
      {"netsh interface ip set dns \"KELVOR_HY2\" static 1.1.1.1", 0, ""},
      {"route add 128.0.0.0 mask 128.0.0.0 10.255.1.1 metric 1", 87, ""},
      {"route add 0.0.0.0 mask 128.0.0.0 10.255.1.1 metric 1", 0, ""},
      {"route delete 128.0.0.0 mask 128.0.0.0 10.255.1.1 >nul 2>&1", 0, ""},
      {"netsh interface show interface name=\"KELVOR_HY2\"", 1, kNoInterface},
  };
  for (const Case& c : cases) {
    Output output = Cmd(c.line);
    EXPECT_EQ(output.exit_code, c.exit_code) << c.line;
    // Cases that redirect with ">nul 2>&1" leave out empty whatever they print.
    EXPECT_EQ(output.out, c.out) << c.line;
  }
  std::vector<FakeRecord> records = ReadRecords(records_);
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Records follow case order, and each record's exit code equals the process exit code, whether
    // that came from a scenario or from the tool itself.
    EXPECT_EQ(records[i].exit_code, std::optional<std::int64_t>(cases[i].exit_code)) << cases[i].line;
  }
}

TEST_F(FakesTest, NetshKeepsFirewallRulesUntilTheirNameIsDeleted) {
  // A refused add keeps nothing; a name may be given to several rules.
  WriteScenario(records_, "netsh when Refused exit 1\n");
  const std::string gateway = "advfirewall firewall add rule name=\"KELVOR Home Gateway\" dir=in action=allow "
                              "protocol=UDP localport=";
  // netsh is called directly by its quoted install path. The trailing space separates the program
  // from the arguments appended below.
  const std::wstring netsh = QuotedTool(L"netsh") + L" ";
  EXPECT_EQ(Run(netsh + W(gateway + "51821")).exit_code, 0u);
  // This rule is added through cmd with a redirection and is still stored.
  EXPECT_EQ(Cmd("netsh advfirewall firewall add rule name=\"KELVOR_HY2_KS_ALLOW_PROG\" dir=out action=allow "
                ">nul 2>&1").exit_code, 0u);
  EXPECT_EQ(Run(netsh + W(gateway + "40000")).exit_code, 0u);
  EXPECT_EQ(Run(netsh + L"advfirewall firewall add rule name=\"Refused\" dir=in action=allow").exit_code, 1u);

  const std::filesystem::path world = WorldFolder(records_);
  std::vector<WorldFirewallRule> rules = WorldFirewallRules(world);
  // Three rules are kept, in the order they were added: the two gateway rules share one name and
  // are stored as separate entries.
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].name, "KELVOR Home Gateway");
  // A stored command line is the whole line, including the quoted program path, which is why the
  // netsh prefix is part of the expected value.
  EXPECT_EQ(rules[0].command_line, WideToUtf8(netsh) + gateway + "51821");
  EXPECT_EQ(rules[1].name, "KELVOR_HY2_KS_ALLOW_PROG");
  EXPECT_EQ(rules[2].command_line, WideToUtf8(netsh) + gateway + "40000");

  // One delete removes every rule of the name, in any case, and no other;
  // deleting a name that has none changes nothing.
  EXPECT_EQ(Run(netsh + L"advfirewall firewall delete rule name=\"kelvor home gateway\"").exit_code, 0u);
  EXPECT_EQ(Run(netsh + L"advfirewall firewall delete rule name=\"KELVOR Home Gateway\"").exit_code, 0u);
  rules = WorldFirewallRules(world);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].name, "KELVOR_HY2_KS_ALLOW_PROG");
}

TEST_F(FakesTest, RecordsOfTwoRunningFakesKeepTheirStartOrder) {
  // The second engine is not started until the first one's record exists, which fixes the start
  // order the checks below depend on.
  Child first(QuotedEngine(L"hysteria2"), env_);
  std::optional<FakeRecord> a = WaitForRecord(records_, ByPid(first.Pid()), kWait);
  ASSERT_TRUE(a.has_value());
  Child second(QuotedEngine(L"tun2socks"), env_);
  std::optional<FakeRecord> b = WaitForRecord(records_, ByPid(second.Pid()), kWait);
  ASSERT_TRUE(b.has_value());
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(second.Running());

  std::vector<FakeRecord> all = ReadRecords(records_);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].tool, "hysteria2");
  EXPECT_EQ(all[1].tool, "tun2socks");
  // Sequence numbers rise strictly with start order. Timestamps only have to be non-decreasing,
  // since two starts can fall in the same microsecond.
  EXPECT_LT(all[0].sequence, all[1].sequence);
  EXPECT_LE(all[0].time_us, all[1].time_us);
  // Looking up "TUN2SOCKS" finds the tun2socks record, so RecordsOf compares tool names without
  // regard to case.
  EXPECT_EQ(RecordsOf(all, "TUN2SOCKS").size(), 1u);
}

TEST_F(FakesTest, EightConcurrentRunsAreAllRecorded) {
  std::vector<Child> runs;
  // All eight netsh children are started before any of them is awaited, so they can run and write
  // records at the same time.
  for (int i = 0; i < 8; ++i) {
    runs.emplace_back(QuotedTool(L"netsh") + L" run " + std::to_wstring(i), env_);
    ASSERT_TRUE(runs.back().Started());
  }
  for (Child& run : runs) EXPECT_EQ(run.WaitExit(kWait), std::optional<DWORD>(0));

  std::vector<FakeRecord> records = ReadRecords(records_);
  ASSERT_EQ(records.size(), 8u);
  std::vector<int> seen(8, 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Whatever order the runs finished in, the sequence numbers are exactly 1 to 8, with no gaps
    // or repeats, in the order the records were read.
    EXPECT_EQ(records[i].sequence, i + 1);
    ASSERT_EQ(records[i].argv.size(), 3u);
    // argv[2] is the run index i. Counting it proves each run left exactly one record: an index
    // appearing zero times or twice would fail the check below.
    ++seen.at(std::stoi(records[i].argv[2]));
    EXPECT_EQ(records[i].exit_code, std::optional<std::int64_t>(0));
  }
  EXPECT_EQ(seen, std::vector<int>(8, 1));
}

// Tests count records from an index taken earlier, so a read taken while
// other fakes publish must hold every record before the newest one it sees.
TEST_F(FakesTest, ReadsWhileFakesPublishHoldEveryEarlierRecord) {
  std::vector<Child> runs;
  // Sixteen writers give the reads below more chances to overlap with a record being written.
  for (int i = 0; i < 16; ++i) {
    runs.emplace_back(QuotedTool(L"netsh") + L" run " + std::to_wstring(i), env_);
    ASSERT_TRUE(runs.back().Started());
  }
  // A zero timeout only checks whether each child has ended, without blocking. It returns false at
  // the first child still running.
  auto all_ended = [&runs] {
    for (Child& run : runs) {
      if (!run.WaitExit(std::chrono::milliseconds(0))) return false;
    }
    return true;
  };
  int reads = 0;
  // ended is sampled before each read. As a result, the final pass always reads after every child
  // has ended, and the loop does not stop on a read taken mid-write.
  for (bool ended = false; !ended; ++reads) {
    ended = all_ended();
    const std::vector<FakeRecord> records = ReadRecords(records_);
    for (std::size_t i = 0; i < records.size(); ++i) {
      // Each read has to be the unbroken run 1..n. A later record must not show up while an
      // earlier one is still missing.
      ASSERT_EQ(records[i].sequence, i + 1) << "read " << reads << " of " << records.size();
    }
  }
  EXPECT_EQ(ReadRecords(records_).size(), 16u);
}

// ---------------------------------------------------------------------------

struct FindstrCase {
  // The case name is used as the test-name suffix and in failure messages.
  const char* name;
  std::wstring args;
  std::string input;
  std::string out;
  DWORD exit_code;
};

// Prints only the case name, so gtest reports do not dump the input text.
void PrintTo(const FindstrCase& c, std::ostream* out) { *out << c.name; }

class FindstrProcessTest : public FakesTest, public ::testing::WithParamInterface<FindstrCase> {};

TEST_P(FindstrProcessTest, FiltersStandardInput) {
  const FindstrCase& c = GetParam();
  // The input is fed on stdin, and findstr has no file arguments.
  Output output = Run(QuotedTool(L"findstr") + L" " + c.args, c.input);
  EXPECT_EQ(output.out, c.out);
  EXPECT_EQ(output.exit_code, c.exit_code);
}

const std::string kNetstatText =
    "\r\nActive Connections\r\n\r\n"
    "  Proto  Local Address          Foreign Address        State\r\n"
    "  TCP    127.0.0.1:10810        0.0.0.0:0              LISTENING\r\n"
    "  TCP    127.0.0.1:10812        127.0.0.1:50000        ESTABLISHED\r\n";

const std::string kRouteText =
    "Network Destination        Netmask          Gateway       Interface  Metric\r\n"
    "          0.0.0.0        128.0.0.0       10.255.1.1      10.255.1.2      1\r\n"
    "          0.0.0.0          0.0.0.0       10.255.1.1      10.255.1.2      5\r\n" +
    std::string(kDefaultRouteLine) + "\r\n" +
    "        10.0.0.0        255.0.0.0         On-link        10.0.0.5    281\r\n";

// Words separated by blanks are alternatives, so "Proto ESTABLISHED" matches both lines. /C: keeps
// the whole string, double space included, so "Active  Connections" finds nothing. /V /C:" " keeps
// the lines that have no blank. Output lines end in CRLF even when the input used LF, and an empty
// line is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindstrProcessTest,
    ::testing::Values(
        FindstrCase{"literal", L"LISTENING", kNetstatText,
                    "  TCP    127.0.0.1:10810        0.0.0.0:0              LISTENING\r\n", 0},
        FindstrCase{"quoted_port", L"\"127.0.0.1:10812\"", kNetstatText,
                    "  TCP    127.0.0.1:10812        127.0.0.1:50000        ESTABLISHED\r\n", 0},
        FindstrCase{"absent", L"\"127.0.0.1:10811\"", kNetstatText, "", 1},
        FindstrCase{"several_words", L"\"Proto ESTABLISHED\"", kNetstatText,
                    "  Proto  Local Address          Foreign Address        State\r\n"
                    "  TCP    127.0.0.1:10812        127.0.0.1:50000        ESTABLISHED\r\n", 0},
        FindstrCase{"c_literal", L"/C:\"Active Connections\"", kNetstatText, "Active Connections\r\n", 0},
        FindstrCase{"c_literal_absent", L"/C:\"Active  Connections\"", kNetstatText, "", 1},
        FindstrCase{"ignore_case", L"/I established", kNetstatText,
                    "  TCP    127.0.0.1:10812        127.0.0.1:50000        ESTABLISHED\r\n", 0},
        FindstrCase{"case_sensitive", L"established", kNetstatText, "", 1},
        FindstrCase{"route_pattern", L"/R \"^.*0\\.0\\.0\\.0.*0\\.0\\.0\\.0\"", kRouteText,
                    "          0.0.0.0          0.0.0.0       10.255.1.1      10.255.1.2      5\r\n" +
                        std::string(kDefaultRouteLine) + "\r\n",
                    0},
        FindstrCase{"invert", L"/V /C:\" \"", "a b\nab\n\ncd\n", "ab\r\n\r\ncd\r\n", 0},
        FindstrCase{"empty_input", L"x", "", "", 1}),
    [](const ::testing::TestParamInfo<FindstrCase>& info) { return std::string(info.param.name); });

TEST_F(FakesTest, FindstrReadsFilesAndNamesThemWhenSeveral) {
  std::filesystem::path work = FreshFolder(TestName() + ".work");
  std::ofstream(work / L"a.txt", std::ios::binary) << "one\r\ntwo\r\n";
  std::ofstream(work / L"b.txt", std::ios::binary) << "two\nthree\n";
  // With a single file, matching lines are printed without a file-name prefix.
  Output single = Run(QuotedTool(L"findstr") + L" two \"" + (work / L"a.txt").wstring() + L"\"");
  EXPECT_EQ(single.out, "two\r\n");
  EXPECT_EQ(single.exit_code, 0u);

  // Run in the work folder, so the relative file names resolve there.
  std::optional<Output> both = RunCaptured(QuotedTool(L"findstr") + L" /N two a.txt b.txt missing.txt",
                                           env_, {}, kWait, work);
  ASSERT_TRUE(both.has_value());
  // With several files, each line is prefixed by its file name, and /N adds the line number.
  // b.txt's LF line still comes out with CRLF.
  EXPECT_EQ(both->out, "a.txt:2:two\r\nb.txt:1:two\r\n");
  EXPECT_EQ(both->err, "FINDSTR: Cannot open missing.txt\r\n");
  // The missing file is reported on stderr, but the exit code is 0 because other files matched.
  EXPECT_EQ(both->exit_code, 0u);
}

// ---------------------------------------------------------------------------

TEST_F(FakesTest, PortProbeSeesARealListenerAndNotAClosedPort) {
  Listener listener;
  // A port-probe pipeline: netstat piped into two findstr filters. It succeeds only if some line
  // has this port and is LISTENING.
  std::string probe = "netstat -an | findstr \"127.0.0.1:" + std::to_string(listener.Port()) +
                      "\" | findstr LISTENING >nul 2>&1";
  EXPECT_EQ(Cmd(probe).exit_code, 0u);
  // Each stage of the pipe is its own fake process, so one cmd line leaves one netstat record and
  // two findstr records.
  std::vector<FakeRecord> records = ReadRecords(records_);
  EXPECT_EQ(RecordsOf(records, "netstat").size(), 1u);
  EXPECT_EQ(RecordsOf(records, "findstr").size(), 2u);

  listener.Close();
  // Once the socket is closed, no LISTENING line carries the port, the second findstr finds
  // nothing, and the pipeline exits 1.
  EXPECT_EQ(Cmd(probe).exit_code, 1u);
}

TEST_F(FakesTest, NetstatListsTheListenerInWindowsLayout) {
  Listener listener;
  std::string local = "127.0.0.1:" + std::to_string(listener.Port());
  Output output = Run(QuotedTool(L"netstat") + L" -ano");
  EXPECT_EQ(output.exit_code, 0u);
  // rfind with position 0 can only match at the start, so this checks that the output begins with
  // the header.
  EXPECT_EQ(output.out.rfind("\r\nActive Connections\r\n\r\n"
                             "  Proto  Local Address          Foreign Address        State           PID\r\n",
                             0),
            0u);
  // The PID column holds what IP Helper reports as the owner (Wine says 0).
  std::string line = "  TCP    " + local + std::string(23 - local.size(), ' ') +
                     "0.0.0.0:0              LISTENING       ";
  std::size_t at = output.out.find(line);
  ASSERT_NE(at, std::string::npos) << output.out;
  std::size_t end = output.out.find("\r\n", at);
  // The PID column is the text between the fixed prefix and the next CRLF. It must be non-empty
  // and consist of digits only.
  std::string pid = output.out.substr(at + line.size(), end - at - line.size());
  EXPECT_FALSE(pid.empty());
  EXPECT_EQ(pid.find_first_not_of("0123456789"), std::string::npos) << pid;

  // Without -a no listener shows.
  Output connections = Run(QuotedTool(L"netstat") + L" -n");
  EXPECT_EQ(connections.out.find(local), std::string::npos);
}

// The gateway as the route-print reader takes it: blank-separated tokens
// three at a time across lines, the first third one that is an address
// and not the tunnel's own gateway.
std::string GatewayByTokenGroups(const std::string& output, const std::string& tun_gateway) {
  std::istringstream in(output);
  std::vector<std::string> tokens{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
  // The bound i + 3 <= size skips a trailing partial group.
  for (std::size_t i = 0; i + 3 <= tokens.size(); i += 3) {
    const std::string& third = tokens[i + 2];
    if (third != tun_gateway && third.find('.') != std::string::npos && third != "0.0.0.0") return third;
  }
  return "";
}

// The same, but the third column of each line on its own.
std::string GatewayByLines(const std::string& output, const std::string& tun_gateway) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream columns(line);
    std::string destination, mask, gateway;
    // Lines with fewer than three blank-separated fields are skipped.
    if (!(columns >> destination >> mask >> gateway)) continue;
    if (gateway != tun_gateway && gateway.find('.') != std::string::npos && gateway != "0.0.0.0") return gateway;
  }
  return "";
}

TEST_F(FakesTest, RouteGatewayQueryThroughCmd) {
  const std::string query = "route print 0.0.0.0 | findstr /R \"^.*0\\.0\\.0\\.0.*0\\.0\\.0\\.0\" 2>nul";
  Output output = Cmd(query);
  EXPECT_EQ(output.out, std::string(kDefaultRouteLine) + "\r\n");
  EXPECT_EQ(output.exit_code, 0u);
  // One default route through the physical gateway, in the third column.
  EXPECT_EQ(GatewayByTokenGroups(output.out, "10.255.1.1"), "192.168.1.1");
  EXPECT_EQ(GatewayByLines(output.out, "10.255.1.1"), "192.168.1.1");

  // A scenario's table goes through the same pipeline. With the tunnel's
  // own default route first, groups of three across lines no longer fall
  // on the gateway column.
  WriteScenario(records_, "route when print print " + ScenarioQuote(kRouteText) + " exit 0\n");
  Output custom = Cmd(query);
  EXPECT_EQ(custom.out, "          0.0.0.0          0.0.0.0       10.255.1.1      10.255.1.2      5\r\n" +
                            std::string(kDefaultRouteLine) + "\r\n");
  EXPECT_EQ(GatewayByTokenGroups(custom.out, "10.255.1.1"), "192.168.1.50");
  // Read line by line, the first row's gateway is the tunnel's and is skipped, and the second row
  // gives 192.168.1.1.
  EXPECT_EQ(GatewayByLines(custom.out, "10.255.1.1"), "192.168.1.1");
}

TEST_F(FakesTest, IpconfigFlushPrintsTheWindowsText) {
  Output output = Cmd("ipconfig /flushdns");
  EXPECT_EQ(output.out,
            "\r\nWindows IP Configuration\r\n\r\nSuccessfully flushed the DNS Resolver Cache.\r\n");
  EXPECT_EQ(output.exit_code, 0u);
}

// ---------------------------------------------------------------------------

struct KnobCase {
  const char* name;
  std::string scenario;
  std::wstring command;   // the program's name, then its arguments
  DWORD exit_code;
  std::string out;
  std::string err;
};

void PrintTo(const KnobCase& c, std::ostream* out) { *out << c.name; }

class ScenarioKnobTest : public FakesTest, public ::testing::WithParamInterface<KnobCase> {};

TEST_P(ScenarioKnobTest, AnswersAsTheScenarioSays) {
  const KnobCase& c = GetParam();
  WriteScenario(records_, c.scenario);
  // The program is the first word of the command. When there is no space, find returns npos and
  // substr keeps the whole string.
  std::wstring program = c.command.substr(0, c.command.find(L' '));
  // Of the programs in these cases, only hysteria2 and tun2socks live among the engines; every
  // other name is started from the tools.
  bool engine = program == L"hysteria2" || program == L"tun2socks";
  std::wstring line = (engine ? QuotedEngine(program) : QuotedTool(program)) +
                      c.command.substr(program.size());
  Output output = Run(line);
  EXPECT_EQ(output.exit_code, c.exit_code);
  EXPECT_EQ(output.out, c.out);
  EXPECT_EQ(output.err, c.err);
  std::vector<FakeRecord> records = ReadRecords(records_);
  ASSERT_EQ(records.size(), 1u);
  // The record keeps the code as a signed 32-bit value. 0xFFFFFFFF from "exit -1" is therefore
  // recorded as -1.
  EXPECT_EQ(records[0].exit_code, std::optional<std::int64_t>(static_cast<std::int32_t>(c.exit_code)));
}

// "*" applies a line to every tool. Several "when"s must all match: the dns line has KELVOR_HY2
// but not "show", so netsh answers as itself. "stderr" adds text and the tool keeps its own
// answer, while "print" replaces it. An unknown knob is reported with its line number, and the
// next line still applies.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioKnobTest,
    ::testing::Values(
        KnobCase{"exit_code", "netsh exit 7\n", L"netsh interface show interface", 7, "", ""},
        KnobCase{"negative_exit_code", "* exit -1\n", L"route add 1.2.3.4", 0xFFFFFFFFu, "", ""},
        KnobCase{"when_matches",
                 "netsh when KELVOR_HY2 when show print \"first\\r\\nsecond\\r\\n\" exit 1\n",
                 L"netsh interface show interface name=\"KELVOR_HY2\"", 1, "first\r\nsecond\r\n", ""},
        KnobCase{"when_does_not_match",
                 "netsh when KELVOR_HY2 when show print \"first\\r\\nsecond\\r\\n\" exit 1\n",
                 L"netsh interface ip set dns \"KELVOR_HY2\" static 1.1.1.1", 0, "", ""},
        KnobCase{"stderr_then_own_behaviour", "* stderr \"warn\\r\\n\"\n", L"ipconfig /flushdns", 0,
                 "\r\nWindows IP Configuration\r\n\r\nSuccessfully flushed the DNS Resolver Cache.\r\n",
                 "warn\r\n"},
        KnobCase{"print_replaces_answer_with_exit", "route when print print \"custom\\r\\n\" exit 0\n",
                 L"route print", 0, "custom\r\n", ""},
        KnobCase{"findstr_exit", "findstr exit 9\n", L"findstr x", 9, "", ""},
        KnobCase{"engine_exits_at_once", "hysteria2 print ready exit 4\n", L"hysteria2 -c x.yaml", 4,
                 "ready", ""},
        KnobCase{"engine_dies_later", "tun2socks die-after 100 6\n",
                 L"tun2socks -device tun://T -proxy socks5://127.0.0.1:1", 6, "",
                 "INFO\t[STACK] tun://T <-> socks5://127.0.0.1:1\n"},
        KnobCase{"bad_line_is_reported", "netsh bogus\nnetsh exit 3\n", L"netsh", 3, "",
                 "kelvor_fake: scenario.txt line 1: unknown knob 'bogus'\r\n"}),
    [](const ::testing::TestParamInfo<KnobCase>& info) { return std::string(info.param.name); });

TEST_F(FakesTest, HangRunsUntilTerminated) {
  WriteScenario(records_, "netsh hang\n");
  Child netsh(QuotedTool(L"netsh") + L" interface show interface", env_);
  // Waiting for the record first ensures the fake has started before the short wait below.
  ASSERT_TRUE(WaitForRecord(records_, ByPid(netsh.Pid()), kWait).has_value());
  // A hang cannot be awaited; a short look shows it did not end by itself.
  EXPECT_FALSE(netsh.WaitExit(300ms).has_value());
  netsh.Terminate(5);
  // The exit code seen is the one passed to Terminate. The record has none, because the fake did
  // not end by itself.
  EXPECT_EQ(netsh.WaitExit(kWait), std::optional<DWORD>(5));
  std::vector<FakeRecord> records = ReadRecords(records_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].exit_code.has_value());
}

TEST_F(FakesTest, EngineListensOnlyAfterItsDelay) {
  std::uint16_t port = FreePort();
  // The port comes from FreePort, and "listen-after 400" delays listening by 400 ms.
  WriteScenario(records_, "xray listen " + std::to_string(port) + " listen-after 400\n");
  Child xray(QuotedEngine(L"xray") + L" run -c config.json", env_);
  std::optional<FakeRecord> record = WaitForRecord(records_, ByPid(xray.Pid()), kWait);
  ASSERT_TRUE(record.has_value());
  ASSERT_TRUE(PollUntil([&] { return AcceptsConnections(port); }, kWait));
  // The delay is measured from the record's timestamp: at least 400 000 µs must pass before the
  // port accepts connections.
  EXPECT_GE(NowMicroseconds() - record->time_us, 400'000u);
  EXPECT_TRUE(xray.Running());
}

TEST_F(FakesTest, EngineThatNeverListens) {
  std::uint16_t port = FreePort();
  WriteScenario(records_, "naive listen " + std::to_string(port) + " never-listen\n");
  // The engine is told a port but "never-listen" keeps it closed while the engine stays up.
  Child naive(QuotedEngine(L"naive") + L" config.json", env_);
  ASSERT_TRUE(WaitForRecord(records_, ByPid(naive.Pid()), kWait).has_value());
  // The engine is still running after 500 ms, yet nothing accepts connections on its port.
  EXPECT_FALSE(naive.WaitExit(500ms).has_value());
  EXPECT_FALSE(AcceptsConnections(port));
}

TEST_F(FakesTest, EngineDiesAfterItsTime) {
  std::uint16_t port = FreePort();
  // The engine listens at once and ends with code 6 after 300 ms.
  WriteScenario(records_, "openvpn listen " + std::to_string(port) + " die-after 300 6\n");
  Child openvpn(QuotedEngine(L"openvpn") + L" --config session.ovpn", env_);
  std::optional<FakeRecord> record = WaitForRecord(records_, ByPid(openvpn.Pid()), kWait);
  ASSERT_TRUE(record.has_value());
  // Ready before it dies: listening at once.
  EXPECT_TRUE(PollUntil([&] { return AcceptsConnections(port); }, kWait));
  EXPECT_EQ(openvpn.WaitExit(kWait), std::optional<DWORD>(6));
  // The engine ended no sooner than 300 000 µs after its record was written.
  EXPECT_GE(NowMicroseconds() - record->time_us, 300'000u);
  std::vector<FakeRecord> after = ReadRecords(records_);
  ASSERT_EQ(after.size(), 1u);
  // An engine that ends by itself writes its exit code into its record.
  EXPECT_EQ(after[0].exit_code, std::optional<std::int64_t>(6));
}

// ---------------------------------------------------------------------------

TEST_F(FakesTest, WorldValuesAndAdapters) {
  std::filesystem::path world = WorldFolder(records_);
  // World value names ignore case. Writing under another case overwrites the same value, and
  // removing it under any case clears it.
  WriteWorldValue(world, "Route Table", "one");
  EXPECT_EQ(ReadWorldValue(world, "route table"), std::optional<std::string>("one"));
  WriteWorldValue(world, "ROUTE TABLE", "two");
  EXPECT_EQ(ReadWorldValue(world, "Route Table"), std::optional<std::string>("two"));
  RemoveWorldValue(world, "route table");
  EXPECT_FALSE(ReadWorldValue(world, "Route Table").has_value());

  // Owner pid 0 ties this adapter to no process.
  AddWorldAdapter(world, "KELVOR-OpenVPN", 0);
  EXPECT_TRUE(WorldAdapterPresent(world, "kelvor-openvpn"));
  {
    Child owner(QuotedEngine(L"awg"), env_);
    ASSERT_TRUE(owner.Started());
    AddWorldAdapter(world, "KELVOR_AWG", owner.Pid());
    // Adapters are listed in the order they were added, each with the owner pid given.
    std::vector<WorldAdapter> adapters = WorldAdapters(world);
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].name, "KELVOR-OpenVPN");
    EXPECT_EQ(adapters[0].owner_pid, 0u);
    EXPECT_EQ(adapters[1].name, "KELVOR_AWG");
    EXPECT_EQ(adapters[1].owner_pid, owner.Pid());
  }
  // After the block, the adapter tied to the owner's pid is gone while the one with pid 0 stays.
  // Removing "KELVOR-OPENVPN" then matches it regardless of case.
  EXPECT_FALSE(WorldAdapterPresent(world, "KELVOR_AWG"));
  EXPECT_EQ(WorldAdapters(world).size(), 1u);
  RemoveWorldAdapter(world, "KELVOR-OPENVPN");
  EXPECT_FALSE(WorldAdapterPresent(world, "KELVOR-OpenVPN"));
}

TEST_F(FakesTest, WithoutRecordsFolderNothingIsWritten) {
  std::filesystem::path work = FreshFolder(TestName() + ".work");
  // An environment built from an empty path names no records folder.
  std::wstring plain = FakeEnvironment({});
  // The run happens in an empty work folder, so any file a fake wrote relative to its current
  // directory would show up there.
  std::optional<Output> flush = RunCaptured(QuotedTool(L"ipconfig") + L" /flushdns", plain, {}, kWait, work);
  ASSERT_TRUE(flush.has_value());
  EXPECT_EQ(flush->exit_code, 0u);
  EXPECT_EQ(flush->out,
            "\r\nWindows IP Configuration\r\n\r\nSuccessfully flushed the DNS Resolver Cache.\r\n");
  // sing-box insists on its configuration; a generic engine runs bare.
  Child engine(QuotedEngine(L"xray") + L" run", plain, work);
  ASSERT_TRUE(engine.Started());
  // The engine is still running after 300 ms, so it started even though it had no configuration.
  EXPECT_FALSE(engine.WaitExit(300ms).has_value());
  EXPECT_TRUE(std::filesystem::is_empty(work));
  // Neither the work folder nor the test's records folder received any file.
  EXPECT_TRUE(std::filesystem::is_empty(records_));
}

}  // namespace
}  // namespace kelvor::fakes
