// The installed fakes as KELVOR meets them: started directly and through
// "cmd.exe /C" with the fake tools first on PATH, leaving records behind.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <fstream>

#include "fake_process.h"
#include "kelvor/fake_records.h"

namespace kelvor::fakes {
namespace {

using namespace std::chrono_literals;
using testing::Child;
using testing::FakeEnvironment;
using testing::FreshFolder;
using testing::Output;
using testing::PollUntil;
using testing::QuotedEngine;
using testing::QuotedTool;
using testing::RunCaptured;

constexpr auto kWait = 15s;
constexpr char kDefaultRouteLine[] =
    "          0.0.0.0          0.0.0.0      192.168.1.1    192.168.1.50     25";
constexpr char kNoInterface[] = "An interface with this name is not registered with the router.\r\n";
// The orphan Wintun cleanup, as KELVOR runs it through cmd.exe.
constexpr char kCleanupScript[] =
    "$ErrorActionPreference='SilentlyContinue'; Get-PnpDevice | Where-Object { $_.InstanceId "
    "-match 'SWD\\\\WINTUN\\\\' -and $_.Status -eq 'Unknown' } | ForEach-Object { pnputil "
    "/remove-device $_.InstanceId /force | Out-Null }";

std::wstring W(std::string_view text) { return Utf8ToWide(text); }

std::string TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

std::uint64_t NowMicroseconds() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return (ticks - 116444736000000000ull) / 10;
}

RecordMatch ByPid(DWORD pid) {
  return [pid](const FakeRecord& record) { return record.pid == pid; };
}

class Winsock {
 public:
  Winsock() {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { WSACleanup(); }
};

// A real listening socket on 127.0.0.1, on a port the system picks.
class Listener {
 public:
  Listener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(socket_, 4);
    int size = sizeof address;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { Close(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  std::uint16_t Port() const { return port_; }
  void Close() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
};

// A port that was free a moment ago.
std::uint16_t FreePort() {
  Listener listener;
  return listener.Port();
}

bool AcceptsConnections(std::uint16_t port) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  closesocket(s);
  return connected;
}

class FakesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    records_ = FreshFolder(TestName());
    env_ = FakeEnvironment(records_);
  }

  Output Run(const std::wstring& command_line, std::string_view input = {}) {
    std::optional<Output> output = RunCaptured(command_line, env_, input);
    EXPECT_TRUE(output.has_value()) << "did not end: " << WideToUtf8(command_line);
    return output.value_or(Output{~0u, "", ""});
  }

  Output Cmd(std::string_view line) { return Run(L"cmd.exe /C " + W(line)); }

  Winsock winsock_;
  std::filesystem::path records_;
  std::wstring env_;
};

// ---------------------------------------------------------------------------

TEST_F(FakesTest, EveryToolNameIsInstalledAndActsAsItself) {
  struct Case {
    const char* name;
    DWORD exit_code;
  };
  // findstr finds nothing in an empty input; the others succeed.
  const Case tools[] = {{"netsh", 0},  {"route", 0},      {"ipconfig", 0}, {"netstat", 0},
                        {"findstr", 1}, {"powershell", 0}, {"pnputil", 0}};
  for (const Case& tool : tools) {
    Output output = Run(QuotedTool(W(tool.name)) + L" probe");
    EXPECT_EQ(output.exit_code, tool.exit_code) << tool.name;
  }
  std::vector<FakeRecord> records = ReadRecords(records_);
  ASSERT_EQ(records.size(), std::size(tools));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].tool, tools[i].name);
    EXPECT_EQ(records[i].argv.at(1), "probe");
    EXPECT_EQ(records[i].exit_code, static_cast<std::int64_t>(tools[i].exit_code));
  }
}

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
  EXPECT_EQ(ReadRecords(records_).size(), std::size(engines));
}

TEST_F(FakesTest, RecordHoldsTheExactCommandLineAndCopiesConfigs) {
  std::filesystem::path work = FreshFolder(TestName() + ".work") / L"conf dir";
  std::filesystem::create_directories(work);
  std::filesystem::path config = work / L"client.yaml";
  std::filesystem::path extra = work / L"extra.json";
  std::ofstream(config, std::ios::binary) << "server: 1.2.3.4:443\r\nauth: secret\r\n";
  std::ofstream(extra, std::ios::binary) << "{\"x\": 1}";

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
  std::vector<std::string> argv = {
      WideToUtf8((testing::InstallFolder() / L"hysteria2.exe").wstring()),
      "-c", WideToUtf8(config.wstring()), "--extra=" + WideToUtf8(extra.wstring()),
      "--name=Zo\xc3\xab", "say \"hi\"", "end"};
  EXPECT_EQ(record->argv, argv);
  EXPECT_EQ(record->current_directory, WideToUtf8(work.wstring()));
  EXPECT_EQ(record->pid, engine.Pid());
  EXPECT_EQ(record->parent_pid, GetCurrentProcessId());
  EXPECT_EQ(record->sequence, 1u);
  EXPECT_FALSE(record->exit_code.has_value());

  ASSERT_EQ(record->configs.size(), 2u);
  EXPECT_EQ(record->configs[0].original, WideToUtf8(config.wstring()));
  EXPECT_EQ(ReadWholeFile(record->configs[0].copy), "server: 1.2.3.4:443\r\nauth: secret\r\n");
  EXPECT_EQ(record->configs[1].original, WideToUtf8(extra.wstring()));
  EXPECT_EQ(ReadWholeFile(record->configs[1].copy), "{\"x\": 1}");

  // Terminated: the record stays, without an exit code.
  engine.Terminate(9);
  std::vector<FakeRecord> after = ReadRecords(records_);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_FALSE(after[0].exit_code.has_value());
}

TEST_F(FakesTest, CmdFindsTheFakeToolsFirstOnPath) {
  struct Case {
    std::string line;
    const char* tool;
    std::vector<std::string> args;
  };
  const Case cases[] = {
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
      {"ipconfig /flushdns >nul 2>&1", "ipconfig", {"/flushdns"}},
      {"netstat -an", "netstat", {"-an"}},
      {std::string("powershell.exe -NoProfile -ExecutionPolicy Bypass -Command \"") + kCleanupScript + "\"",
       "powershell",
       {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", kCleanupScript}},
      {"pnputil /remove-device SWD\\WINTUN\\{X} /force", "pnputil",
       {"/remove-device", "SWD\\WINTUN\\{X}", "/force"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(records_);
    Output output = Cmd(c.line);
    EXPECT_EQ(output.exit_code, 0u) << c.line;
    std::vector<FakeRecord> records = ReadRecords(records_);
    ASSERT_EQ(records.size(), 1u) << c.line;
    EXPECT_EQ(records[0].tool, c.tool) << c.line;
    std::vector<std::string> args(records[0].argv.begin() + 1, records[0].argv.end());
    EXPECT_EQ(args, c.args) << c.line;
  }
}

TEST_F(FakesTest, RecordsOfTwoRunningFakesKeepTheirStartOrder) {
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
  EXPECT_LT(all[0].sequence, all[1].sequence);
  EXPECT_LE(all[0].time_us, all[1].time_us);
  EXPECT_EQ(RecordsOf(all, "TUN2SOCKS").size(), 1u);
}

TEST_F(FakesTest, EightConcurrentRunsAreAllRecorded) {
  std::vector<Child> runs;
  for (int i = 0; i < 8; ++i) {
    runs.emplace_back(QuotedTool(L"netsh") + L" run " + std::to_wstring(i), env_);
    ASSERT_TRUE(runs.back().Started());
  }
  for (Child& run : runs) EXPECT_EQ(run.WaitExit(kWait), std::optional<DWORD>(0));

  std::vector<FakeRecord> records = ReadRecords(records_);
  ASSERT_EQ(records.size(), 8u);
  std::vector<int> seen(8, 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].sequence, i + 1);
    ASSERT_EQ(records[i].argv.size(), 3u);
    ++seen.at(std::stoi(records[i].argv[2]));
    EXPECT_EQ(records[i].exit_code, std::optional<std::int64_t>(0));
  }
  EXPECT_EQ(seen, std::vector<int>(8, 1));
}

// ---------------------------------------------------------------------------

struct FindstrCase {
  const char* name;
  std::wstring args;
  std::string input;
  std::string out;
  DWORD exit_code;
};

void PrintTo(const FindstrCase& c, std::ostream* out) { *out << c.name; }

class FindstrProcessTest : public FakesTest, public ::testing::WithParamInterface<FindstrCase> {};

TEST_P(FindstrProcessTest, FiltersStandardInput) {
  const FindstrCase& c = GetParam();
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
  Output single = Run(QuotedTool(L"findstr") + L" two \"" + (work / L"a.txt").wstring() + L"\"");
  EXPECT_EQ(single.out, "two\r\n");
  EXPECT_EQ(single.exit_code, 0u);

  std::optional<Output> both = RunCaptured(QuotedTool(L"findstr") + L" /N two a.txt b.txt missing.txt",
                                           env_, {}, kWait, work);
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->out, "a.txt:2:two\r\nb.txt:1:two\r\n");
  EXPECT_EQ(both->err, "FINDSTR: Cannot open missing.txt\r\n");
  EXPECT_EQ(both->exit_code, 0u);
}

// ---------------------------------------------------------------------------

TEST_F(FakesTest, PortProbeSeesARealListenerAndNotAClosedPort) {
  Listener listener;
  std::string probe = "netstat -an | findstr \"127.0.0.1:" + std::to_string(listener.Port()) +
                      "\" | findstr LISTENING >nul 2>&1";
  EXPECT_EQ(Cmd(probe).exit_code, 0u);
  std::vector<FakeRecord> records = ReadRecords(records_);
  EXPECT_EQ(RecordsOf(records, "netstat").size(), 1u);
  EXPECT_EQ(RecordsOf(records, "findstr").size(), 2u);

  listener.Close();
  EXPECT_EQ(Cmd(probe).exit_code, 1u);
}

TEST_F(FakesTest, NetstatListsTheListenerInWindowsLayout) {
  Listener listener;
  std::string local = "127.0.0.1:" + std::to_string(listener.Port());
  Output output = Run(QuotedTool(L"netstat") + L" -ano");
  EXPECT_EQ(output.exit_code, 0u);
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
  std::string pid = output.out.substr(at + line.size(), end - at - line.size());
  EXPECT_FALSE(pid.empty());
  EXPECT_EQ(pid.find_first_not_of("0123456789"), std::string::npos) << pid;

  // Without -a no listener shows.
  Output connections = Run(QuotedTool(L"netstat") + L" -n");
  EXPECT_EQ(connections.out.find(local), std::string::npos);
}

TEST_F(FakesTest, RouteGatewayQueryThroughCmd) {
  const std::string query = "route print 0.0.0.0 | findstr /R \"^.*0\\.0\\.0\\.0.*0\\.0\\.0\\.0\" 2>nul";
  Output output = Cmd(query);
  EXPECT_EQ(output.out, std::string(kDefaultRouteLine) + "\r\n");
  EXPECT_EQ(output.exit_code, 0u);

  // A scenario's table goes through the same pipeline.
  WriteScenario(records_, "route when print print " + ScenarioQuote(kRouteText) + " exit 0\n");
  Output custom = Cmd(query);
  EXPECT_EQ(custom.out, "          0.0.0.0          0.0.0.0       10.255.1.1      10.255.1.2      5\r\n" +
                            std::string(kDefaultRouteLine) + "\r\n");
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
  std::wstring program = c.command.substr(0, c.command.find(L' '));
  bool engine = program == L"hysteria2" || program == L"tun2socks";
  std::wstring line = (engine ? QuotedEngine(program) : QuotedTool(program)) +
                      c.command.substr(program.size());
  Output output = Run(line);
  EXPECT_EQ(output.exit_code, c.exit_code);
  EXPECT_EQ(output.out, c.out);
  EXPECT_EQ(output.err, c.err);
  std::vector<FakeRecord> records = ReadRecords(records_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].exit_code, std::optional<std::int64_t>(static_cast<std::int32_t>(c.exit_code)));
}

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
        KnobCase{"engine_dies_later", "tun2socks die-after 100 6\n", L"tun2socks -device tun://T", 6, "", ""},
        KnobCase{"bad_line_is_reported", "netsh bogus\nnetsh exit 3\n", L"netsh", 3, "",
                 "kelvor_fake: scenario.txt line 1: unknown knob 'bogus'\r\n"}),
    [](const ::testing::TestParamInfo<KnobCase>& info) { return std::string(info.param.name); });

TEST_F(FakesTest, HangRunsUntilTerminated) {
  WriteScenario(records_, "netsh hang\n");
  Child netsh(QuotedTool(L"netsh") + L" interface show interface", env_);
  ASSERT_TRUE(WaitForRecord(records_, ByPid(netsh.Pid()), kWait).has_value());
  // A hang cannot be awaited; a short look shows it did not end by itself.
  EXPECT_FALSE(netsh.WaitExit(300ms).has_value());
  netsh.Terminate(5);
  EXPECT_EQ(netsh.WaitExit(kWait), std::optional<DWORD>(5));
  std::vector<FakeRecord> records = ReadRecords(records_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].exit_code.has_value());
}

TEST_F(FakesTest, EngineListensOnlyAfterItsDelay) {
  std::uint16_t port = FreePort();
  WriteScenario(records_, "xray listen " + std::to_string(port) + " listen-after 400\n");
  Child xray(QuotedEngine(L"xray") + L" run -c config.json", env_);
  std::optional<FakeRecord> record = WaitForRecord(records_, ByPid(xray.Pid()), kWait);
  ASSERT_TRUE(record.has_value());
  ASSERT_TRUE(PollUntil([&] { return AcceptsConnections(port); }, kWait));
  EXPECT_GE(NowMicroseconds() - record->time_us, 400'000u);
  EXPECT_TRUE(xray.Running());
}

TEST_F(FakesTest, EngineThatNeverListens) {
  std::uint16_t port = FreePort();
  WriteScenario(records_, "naive listen " + std::to_string(port) + " never-listen\n");
  Child naive(QuotedEngine(L"naive") + L" config.json", env_);
  ASSERT_TRUE(WaitForRecord(records_, ByPid(naive.Pid()), kWait).has_value());
  EXPECT_FALSE(naive.WaitExit(500ms).has_value());
  EXPECT_FALSE(AcceptsConnections(port));
}

TEST_F(FakesTest, EngineDiesAfterItsTime) {
  std::uint16_t port = FreePort();
  WriteScenario(records_, "openvpn listen " + std::to_string(port) + " die-after 300 6\n");
  Child openvpn(QuotedEngine(L"openvpn") + L" --config session.ovpn", env_);
  std::optional<FakeRecord> record = WaitForRecord(records_, ByPid(openvpn.Pid()), kWait);
  ASSERT_TRUE(record.has_value());
  // Ready before it dies: listening at once.
  EXPECT_TRUE(PollUntil([&] { return AcceptsConnections(port); }, kWait));
  EXPECT_EQ(openvpn.WaitExit(kWait), std::optional<DWORD>(6));
  EXPECT_GE(NowMicroseconds() - record->time_us, 300'000u);
  std::vector<FakeRecord> after = ReadRecords(records_);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].exit_code, std::optional<std::int64_t>(6));
}

// ---------------------------------------------------------------------------

TEST_F(FakesTest, Tun2socksAdapterExistsWhileItRuns) {
  const std::string probe = "netsh interface show interface name=\"KELVOR_HY2\"";
  Output before = Cmd(probe);
  EXPECT_EQ(before.exit_code, 1u);
  EXPECT_EQ(before.out, kNoInterface);

  Child tun2socks(QuotedEngine(L"tun2socks") +
                      L" -device \"tun://KELVOR_HY2\" -proxy \"socks5://127.0.0.1:10810\" -loglevel silent",
                  env_);
  ASSERT_TRUE(PollUntil([&] { return Cmd(probe + " >nul 2>&1").exit_code == 0; }, kWait));
  Output up = Cmd(probe);
  EXPECT_EQ(up.out,
            "\r\nKELVOR_HY2\r\n   Type:                 Dedicated\r\n"
            "   Administrative state: Enabled\r\n   Connect state:        Connected\r\n");
  EXPECT_TRUE(WorldAdapterPresent(WorldFolder(records_), "kelvor_hy2"));
  Output list = Cmd("netsh interface show interface");
  EXPECT_NE(list.out.find("Dedicated        KELVOR_HY2\r\n"), std::string::npos) << list.out;

  // Terminated, it cannot clean up; its adapter is gone all the same.
  tun2socks.Terminate(0);
  Output after = Cmd(probe);
  EXPECT_EQ(after.exit_code, 1u);
  EXPECT_EQ(after.out, kNoInterface);
}

TEST_F(FakesTest, Tun2socksListenAfterDelaysItsAdapter) {
  WriteScenario(records_, "tun2socks never-listen\n");
  Child tun2socks(QuotedEngine(L"tun2socks") + L" -device tun://KELVOR_NAIVE", env_);
  ASSERT_TRUE(WaitForRecord(records_, ByPid(tun2socks.Pid()), kWait).has_value());
  EXPECT_FALSE(tun2socks.WaitExit(300ms).has_value());
  EXPECT_EQ(Cmd("netsh interface show interface name=\"KELVOR_NAIVE\" >nul 2>&1").exit_code, 1u);
}

TEST_F(FakesTest, WorldValuesAndAdapters) {
  std::filesystem::path world = WorldFolder(records_);
  WriteWorldValue(world, "Route Table", "one");
  EXPECT_EQ(ReadWorldValue(world, "route table"), std::optional<std::string>("one"));
  WriteWorldValue(world, "ROUTE TABLE", "two");
  EXPECT_EQ(ReadWorldValue(world, "Route Table"), std::optional<std::string>("two"));
  RemoveWorldValue(world, "route table");
  EXPECT_FALSE(ReadWorldValue(world, "Route Table").has_value());

  AddWorldAdapter(world, "KELVOR-OpenVPN", 0);
  EXPECT_TRUE(WorldAdapterPresent(world, "kelvor-openvpn"));
  {
    Child owner(QuotedEngine(L"awg"), env_);
    ASSERT_TRUE(owner.Started());
    AddWorldAdapter(world, "KELVOR_AWG", owner.Pid());
    std::vector<WorldAdapter> adapters = WorldAdapters(world);
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].name, "KELVOR-OpenVPN");
    EXPECT_EQ(adapters[0].owner_pid, 0u);
    EXPECT_EQ(adapters[1].name, "KELVOR_AWG");
    EXPECT_EQ(adapters[1].owner_pid, owner.Pid());
  }
  EXPECT_FALSE(WorldAdapterPresent(world, "KELVOR_AWG"));
  EXPECT_EQ(WorldAdapters(world).size(), 1u);
  RemoveWorldAdapter(world, "KELVOR-OPENVPN");
  EXPECT_FALSE(WorldAdapterPresent(world, "KELVOR-OpenVPN"));
}

TEST_F(FakesTest, WithoutRecordsFolderNothingIsWritten) {
  std::filesystem::path work = FreshFolder(TestName() + ".work");
  std::wstring plain = FakeEnvironment({});
  std::optional<Output> flush = RunCaptured(QuotedTool(L"ipconfig") + L" /flushdns", plain, {}, kWait, work);
  ASSERT_TRUE(flush.has_value());
  EXPECT_EQ(flush->exit_code, 0u);
  EXPECT_EQ(flush->out,
            "\r\nWindows IP Configuration\r\n\r\nSuccessfully flushed the DNS Resolver Cache.\r\n");
  Child engine(QuotedEngine(L"sing-box") + L" run", plain, work);
  ASSERT_TRUE(engine.Started());
  EXPECT_FALSE(engine.WaitExit(300ms).has_value());
  EXPECT_TRUE(std::filesystem::is_empty(work));
  EXPECT_TRUE(std::filesystem::is_empty(records_));
}

}  // namespace
}  // namespace kelvor::fakes
