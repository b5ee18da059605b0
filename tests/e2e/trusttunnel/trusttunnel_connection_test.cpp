// TrustTunnel connections through the plug-in's channels, in one KELVOR run,
// phase after phase (each phase starts from the state the one before left):
// a start without the engine and with an engine that is no program; the
// main road with its command line, working folder, configuration bytes,
// relayed output and the order of the outside commands; a start while
// connected with a split marker in capitals; a stop while connected; an
// engine that stays silent (the fallback) and one whose fallback must not
// act on the run after it; long output and a NUL before the marker; engines
// that end by themselves.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelvor/basic_message.h"
#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/run_checks.h"
#include "kelvor/fake_records.h"
#include "plugin_e2e_support.h"
#include "wintun_cleanup_command.h"

namespace kelvor::e2e::plugin {
namespace {

using Clock = std::chrono::steady_clock;
using flutter::EncodableList;
using flutter::EncodableValue;

// A start or stop runs hidden route and DNS commands before it answers.
constexpr auto kCall = std::chrono::seconds(60);
constexpr char kPrefix[] = "KELVOR TrustTunnel: ";

std::filesystem::path DataFolder() {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
  return std::filesystem::path(folder) / L"KELVOR" / L"trusttunnel";
}

// A configuration with the fake's wish line, CR LF line ends, credentials
// and an IPv6 endpoint between two IPv4 ones.
std::string Config(const std::string& wishes) {
  return "# kelvor_fake: " + wishes +
         "\r\n[endpoint]\r\naddresses = [\"203.0.113.5:443\", \"[2001:db8::1]:443\", \"198.51.100.7\"]\r\n"
         "username = \"anna\"\r\npassword = \"s3cret-Pa55\"\r\n";
}

struct TimedState {
  std::string state;
  Clock::time_point at;
};

class TrustTunnelConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(run_.StartAndWaitForChannel(kGetState));
    ASSERT_TRUE(run_.driver().Listen(kStateChannel, EncodableValue(), kCall).ok());
    // The start-up cleanup's dozens of hidden commands would slow every
    // command of a start down; it ends with the OpenVPN kill switch.
    ASSERT_TRUE(WaitUntil(
        [&] { return run_.Stdout().find("[OpenVPN/native] kill switch disabled") != std::string::npos; },
        std::chrono::seconds(120)));
    Collect();
    ASSERT_EQ(States(), std::vector<std::string>{"0L"});
    events_.clear();
  }
  void TearDown() override { run_.Kill(); }

  std::string Start(const std::string& server, const std::string& config) {
    const driver::MessageAnswer answer = driver::SendBasicMessage(
        run_.driver(), kStart, EncodableValue(EncodableList{EncodableValue(server), EncodableValue(config)}),
        kCall);
    return answer.kind == driver::MessageAnswer::Kind::kValue ? driver::FormatWireText(answer.value)
                                                               : "<no value>";
  }
  std::string Call(const std::string& channel, const EncodableValue& message = EncodableValue()) {
    const driver::MessageAnswer answer = driver::SendBasicMessage(run_.driver(), channel, message, kCall);
    return answer.kind == driver::MessageAnswer::Kind::kValue ? driver::FormatWireText(answer.value)
                                                               : "<no value>";
  }

  // Moves the state events that arrived into events_, with their time.
  void Collect() {
    for (const std::string& state : StateEvents(run_.driver())) events_.push_back({state, Clock::now()});
  }
  bool WaitForStates(size_t count, std::chrono::milliseconds timeout) {
    return WaitUntil([&] {
      Collect();
      return events_.size() >= count;
    }, timeout);
  }
  std::vector<std::string> States() {
    std::vector<std::string> states;
    for (const TimedState& e : events_) states.push_back(e.state);
    return states;
  }
  // Takes what arrived and returns the states since the last call.
  std::vector<std::string> TakeStates() {
    Collect();
    std::vector<std::string> states = States();
    events_.clear();
    return states;
  }

  std::vector<fakes::FakeRecord> Records() { return fakes::ReadRecords(run_.folder().records()); }
  std::vector<fakes::FakeRecord> Engines() { return fakes::RecordsOf(Records(), "trusttunnel_client"); }
  // The outside commands after record `after`, each as its tool and
  // arguments.
  std::vector<std::string> CommandsAfter(uint64_t after) {
    std::vector<std::string> lines;
    for (const fakes::FakeRecord& record : Records()) {
      if (record.sequence <= after) continue;
      // PowerShell is started directly: its whole line as given.
      if (record.tool == "powershell") {
        lines.push_back(record.command_line);
        continue;
      }
      std::string line = record.tool;
      for (size_t i = 1; i < record.argv.size(); ++i) line += " " + record.argv[i];
      lines.push_back(line);
    }
    return lines;
  }
  uint64_t LastSequence() {
    const std::vector<fakes::FakeRecord> all = Records();
    return all.empty() ? 0 : all.back().sequence;
  }
  std::vector<std::string> Lines() { return SplitLines(run_.Stdout()); }
  size_t Count(const std::string& text) {
    const std::vector<std::string> lines = Lines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }

  std::filesystem::path engine() { return run_.folder().root() / L"trusttunnel_client.exe"; }
  std::filesystem::path config_file() { return DataFolder() / L"config.toml"; }
  std::filesystem::path ascii_copy() {
    return run_.folder().root() / L"data" / L"trusttunnel" / L"config.toml";
  }

  KelvorRun run_{"trusttunnel"};
  std::vector<TimedState> events_;
};

TEST_F(TrustTunnelConnectionTest, StartsStopsAndFollowsTheEngine) {
  const std::string install = Utf8Path(run_.folder().root());
  std::string escaped_install;
  for (char c : install) escaped_install += c == '\\' ? std::string("\\\\") : std::string(1, c);
  {
    SCOPED_TRACE("no engine, and an engine that is no program: the errors, 1 then 0, no file left");
    // A copy a crashed run left under the install folder goes with the
    // next start.
    std::filesystem::create_directories(ascii_copy().parent_path());
    { std::FILE* f = _wfopen(ascii_copy().c_str(), L"wb"); ASSERT_NE(f, nullptr); std::fputs("left", f); std::fclose(f); }
    run_.folder().Remove("trusttunnel_client.exe");
    EXPECT_EQ(Start("srv-missing", Config("")),
              "[\"binary_not_found\", \"trusttunnel_client.exe not found in " + escaped_install + "\", null]");
    EXPECT_EQ(TakeStates(), (std::vector<std::string>{"1L", "0L"}));
    EXPECT_FALSE(std::filesystem::exists(config_file()));
    EXPECT_FALSE(std::filesystem::exists(ascii_copy()));
    ExpectLinesInOrder(Lines(), {std::string(kPrefix) + "config written to " + Utf8Path(config_file()),
                                 std::string(kPrefix) + "ERROR - binary not found: " + Utf8Path(engine())});

    { std::FILE* f = _wfopen(engine().c_str(), L"wb"); ASSERT_NE(f, nullptr); std::fputs("not a program\r\n", f); std::fclose(f); }
    EXPECT_EQ(Start("srv-broken", Config("")),
              "[\"process_start_error\", \"Failed to start trusttunnel_client.exe\", null]");
    EXPECT_EQ(TakeStates(), (std::vector<std::string>{"1L", "0L"}));
    EXPECT_FALSE(std::filesystem::exists(config_file()));
    EXPECT_EQ(Count("ERROR - CreateProcess failed, error="), 1u);
    EXPECT_TRUE(Engines().empty());
    std::filesystem::remove(engine());
    std::filesystem::copy_file(BuiltInstallFolder() / L"trusttunnel_client.exe", engine());
  }

  uint64_t first_pid = 0;
  {
    SCOPED_TRACE("the main road: command line, folder, bytes, output, the order of the commands");
    const std::string config = Config("marker-after 300");
    const uint64_t before = LastSequence();
    EXPECT_EQ(Start("srv-main", config), "[null]");
    ASSERT_TRUE(WaitForStates(2, std::chrono::seconds(15)));
    EXPECT_EQ(TakeStates(), (std::vector<std::string>{"1L", "2L"}));
    const std::vector<fakes::FakeRecord> engines = Engines();
    ASSERT_EQ(engines.size(), 1u);
    const fakes::FakeRecord& record = engines[0];
    first_pid = record.pid;
    EXPECT_EQ(record.command_line,
              "\"" + Utf8Path(engine()) + "\" --config \"" + Utf8Path(config_file()) + "\"");
    EXPECT_EQ(record.current_directory, install);
    ASSERT_EQ(record.configs.size(), 1u);
    EXPECT_EQ(ReadFileBytes(record.configs[0].copy), config) << "written as given, CR LF kept";
    EXPECT_EQ(ReadFileBytes(config_file()), config);
    EXPECT_EQ(CommandsAfter(before),
              (std::vector<std::string>{OrphanWintunCleanupCommand(),
                                        "route delete 0.0.0.0 mask 128.0.0.0",
                                        "route delete 128.0.0.0 mask 128.0.0.0", "ipconfig /flushdns",
                                        "trusttunnel_client --config " + Utf8Path(config_file())}));
    // The engine's bytes behind the prefix; Wine has no best-route lookup,
    // so neither metrics nor bypass routes change here.
    ASSERT_TRUE(WaitUntil([&] { return Count("Successfully connected to endpoint 203.0.113.5:443") > 0; },
                          std::chrono::seconds(5)));
    ExpectLinesInOrder(
        Lines(),
        {std::string(kPrefix) + "Start() called for srv-main",
         std::string(kPrefix) + "orphan wintun cleanup exit=0",
         std::string(kPrefix) + "cleared stale split-default routes (0.0.0.0/1, 128.0.0.0/1)",
         std::string(kPrefix) + "DNS cache flushed",
         std::string(kPrefix) + "internet ifIndex unknown, skipping interface-metric fix",
         std::string(kPrefix) + "no physical gateway for endpoint 203.0.113.5, skipping bypass route",
         std::string(kPrefix) + "no physical gateway for endpoint 198.51.100.7, skipping bypass route",
         std::string(kPrefix) + "config_dir=" + Utf8Path(DataFolder()),
         std::string(kPrefix) + "config size=" + std::to_string(config.size()) + " bytes",
         std::string(kPrefix) + "config written to " + Utf8Path(config_file()),
         std::string(kPrefix) + "cmd_line=\"" + Utf8Path(engine()) + "\" --config \"" + Utf8Path(config_file()) + "\"",
         std::string(kPrefix) + "process started, pid=" + std::to_string(record.pid),
         std::string(kPrefix) + "[stdout] INFO trusttunnel_client (kelvor fake) starting",
         "Successfully connected to endpoint 203.0.113.5:443"});
    EXPECT_EQ(run_.Stdout().find("s3cret"), std::string::npos) << "the configuration is never logged";
    // Changes nothing, also not the running engine.
    EXPECT_EQ(Call(kUpdate, EncodableValue(EncodableList{EncodableValue("x"), EncodableValue("y")})), "[null]");
    EXPECT_EQ(Call(kGetState), "[#129(2)]");
    EXPECT_TRUE(ProcessAlive(static_cast<uint32_t>(first_pid)));
  }

  {
    SCOPED_TRACE("a start while connected: 2 stays until the new run's 1, no 0; a split marker in capitals");
    EXPECT_EQ(Start("srv-second", Config("marker-ss split 7")), "[null]");
    EXPECT_TRUE(WaitProcessGone(static_cast<uint32_t>(first_pid), std::chrono::seconds(5)));
    ASSERT_TRUE(WaitForStates(2, std::chrono::seconds(15)));
    EXPECT_EQ(TakeStates(), (std::vector<std::string>{"1L", "2L"}));
    EXPECT_EQ(Count("monitor stopped (should_stop=true)"), 1u);
    EXPECT_EQ(Engines().size(), 2u);
  }

  {
    SCOPED_TRACE("stop while connected: engine and file gone, the split routes and the flush, 0");
    const fakes::FakeRecord engine_record = Engines().back();
    const uint64_t before = LastSequence();
    EXPECT_EQ(Call(kStop), "[null]");
    EXPECT_EQ(TakeStates(), std::vector<std::string>{"0L"});
    EXPECT_TRUE(WaitProcessGone(engine_record.pid, std::chrono::seconds(5)));
    EXPECT_FALSE(std::filesystem::exists(config_file()));
    EXPECT_EQ(CommandsAfter(before),
              (std::vector<std::string>{"route delete 0.0.0.0 mask 128.0.0.0",
                                        "route delete 128.0.0.0 mask 128.0.0.0", "ipconfig /flushdns"}));
    EXPECT_EQ(Count("monitor stopped (should_stop=true)"), 2u);
  }

  {
    SCOPED_TRACE("a NUL hides the marker behind it; a silent engine is marked by its own run's fallback");
    EXPECT_EQ(Start("srv-nul", Config("nul")), "[null]");
    Sleep(3000);
    EXPECT_EQ(TakeStates(), std::vector<std::string>{"1L"}) << "the marker after the NUL is not seen";
    EXPECT_EQ(Count("Successfully connected"), 1u) << "only the main road's marker was relayed";
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(Start("srv-silent", Config("silent")), "[null]");
    ASSERT_TRUE(WaitForStates(2, std::chrono::seconds(20)));
    const std::vector<TimedState> seen = events_;
    EXPECT_EQ(TakeStates(), (std::vector<std::string>{"1L", "2L"}));
    // The first run's fallback woke at its stop and did nothing: the 2
    // comes from the second run's own, eight seconds after it began.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(seen[1].at - asked).count(), 8000);
    EXPECT_EQ(Count("8s fallback, process running, marking connected"), 1u);
    EXPECT_EQ(Count("8s fallback, process DEAD"), 0u);
    // The fallback dumps the route table: its label, then the default
    // route of the fake table.
    ASSERT_TRUE(WaitUntil([&] { return Count("[routes post-connect-fallback]") == 1; }, std::chrono::seconds(20)));
    const std::vector<std::string> lines = Lines();
    const std::ptrdiff_t label = LineIndex(lines, std::string(kPrefix) + "[routes post-connect-fallback]");
    EXPECT_GT(LineIndex(lines, std::string(kPrefix) + "            0.0.0.0          0.0.0.0", label), label);
  }

  {
    SCOPED_TRACE("more than 4095 bytes before the marker");
    EXPECT_EQ(Start("srv-long", Config("filler 5000")), "[null]");
    ASSERT_TRUE(WaitForStates(2, std::chrono::seconds(15)));
    EXPECT_EQ(TakeStates(), (std::vector<std::string>{"1L", "2L"}));
  }

  {
    SCOPED_TRACE("engines that end by themselves: 0 from the monitor, the file gone, the fallback finds it dead");
    EXPECT_EQ(Start("srv-brief", Config("exit-after 500 4")), "[null]");
    ASSERT_TRUE(WaitForStates(3, std::chrono::seconds(15)));
    EXPECT_EQ(TakeStates(), (std::vector<std::string>{"1L", "2L", "0L"}));
    EXPECT_EQ(Count("process exited unexpectedly (should_stop=false)"), 1u);
    EXPECT_FALSE(std::filesystem::exists(config_file()));

    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(Start("srv-dead", Config("exit 3")), "[null]");
    ASSERT_TRUE(WaitForStates(2, std::chrono::seconds(15)));
    EXPECT_EQ(TakeStates(), (std::vector<std::string>{"1L", "0L"}));
    ASSERT_TRUE(WaitUntil([&] { return Count("process exited unexpectedly (should_stop=false)") == 2; },
                          std::chrono::seconds(5)));
    EXPECT_FALSE(std::filesystem::exists(config_file()));
    EXPECT_EQ(Engines().back().exit_code, std::optional<int64_t>(3));
    ASSERT_TRUE(WaitUntil([&] { return Count("8s fallback, process DEAD") == 1; }, std::chrono::seconds(20)));
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count(), 8000);
    EXPECT_EQ(TakeStates(), std::vector<std::string>{}) << "the dead run's state stays 0";
    EXPECT_EQ(Count("8s fallback, process running, marking connected"), 1u);

    EXPECT_EQ(Call(kStop), "[null]");
    EXPECT_EQ(TakeStates(), std::vector<std::string>{"0L"});
  }
}

}  // namespace
}  // namespace kelvor::e2e::plugin
