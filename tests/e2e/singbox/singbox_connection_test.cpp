// The sing-box tunnel as the user interface sees it: the start-up cleanup of
// leftover engines, the channel's methods and errors, a connection's events
// and timing, restarts, the output tail, stops, engines that end by
// themselves and the window's close. Each test is one KELVOR run.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvor/e2e/leftover_engines.h"
#include "singbox_behaviour.h"
#include "singbox_fixture.h"

namespace kelvor::e2e {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using fakes::FakeRecord;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using ::testing::ElementsAre;
using ::testing::Each;

// Runs the sing-box manager of one KELVOR instance per test through SingBoxTest: it calls the
// method channel with Call or StartWith, and watches the status stream's timed events, stdout and
// stderr, and the fake tools' records. A record describes one process started from a fake program
// (tool, argv, command line, pid, parent, configs, exit code), so a test can tell which engines
// KELVOR launched and how they ended. The first test carries state from step to step, so its
// blocks must stay in order. kZeroDisconnected is the complete six-string status event that stops
// and failures send.
const std::vector<std::string> kZeroDisconnected = {"00:00:00", "0", "0", "0", "0", "DISCONNECTED"};

// Events without exactly six strings show up here as "?" through TimedEvent::word, which matches
// no expected word.
std::vector<std::string> Words(const std::vector<TimedEvent>& events) {
  std::vector<std::string> words;
  for (const TimedEvent& event : events) words.push_back(event.word());
  return words;
}

// Truncates to whole milliseconds for the timing bounds.
long long Ms(steady_clock::duration duration) {
  return std::chrono::duration_cast<milliseconds>(duration).count();
}

// Engines KELVOR started (a bare copy has no arguments).
bool Launched(const FakeRecord& record) { return record.tool == "sing-box" && record.argv.size() > 1; }

bool CommandHas(const FakeRecord& record, const std::string& text) {
  return record.command_line.find(text) != std::string::npos;
}

// The full stdout line printed for each killed orphan; it is matched as a whole line, so pid 12
// cannot match the line for pid 123.
std::string OrphanLine(DWORD pid) { return "KELVOR sing-box: terminating orphan pid=" + std::to_string(pid); }

// -1 when absent, else the first position, so two results give the order of two lines in stdout.
std::ptrdiff_t ExactLine(const std::vector<std::string>& lines, const std::string& line) {
  const auto it = std::find(lines.begin(), lines.end(), line);
  return it == lines.end() ? -1 : it - lines.begin();
}

// LastBytes("abcdef", 4) gives "cdef"; text no longer than count comes back whole, which mirrors
// the log tail's size cap.
std::string LastBytes(const std::string& text, size_t count) {
  return text.size() <= count ? text : text.substr(text.size() - count);
}

// Builds the map argument for start; a repeated key keeps its last value because operator[]
// overwrites it.
EncodableValue Args(std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
  EncodableMap map;
  for (const auto& [key, value] : entries) map[EncodableValue(std::string(key))] = value;
  return EncodableValue(map);
}

class SingBoxConnectionTest : public SingBoxTest {
 protected:
  // The newest engine KELVOR started, waiting for the `count`-th one.
  FakeRecord WaitForEngine(size_t count) {
    // Waits up to 15 s for at least count launched engines and takes back() as the newest. If none
    // arrived, the expectation fails and an empty record is returned, whose pid matches no
    // process.
    const std::vector<FakeRecord> found = fakes::WaitForRecords(records(), Launched, count, 15s);
    EXPECT_GE(found.size(), count);
    return found.empty() ? FakeRecord{} : found.back();
  }

  // "stop": one zero "DISCONNECTED" comes and is the last event; what came
  // before it were the running start's own events.
  void StopAndExpectOneDisconnected() {
    // Events before this index belong to earlier steps; only those from here on are judged.
    const size_t before = EventCount();
    ASSERT_TRUE(Call("stop").ok());
    const std::ptrdiff_t at = WaitForWord("DISCONNECTED", before, 10s);
    ASSERT_GE(at, 0);
    // The 300 ms pause lets a second DISCONNECTED arrive, if one were sent, before the count is
    // taken.
    Sleep(300);
    const std::vector<TimedEvent> after = EventsFrom(before);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back().strings, kZeroDisconnected);
    const std::vector<std::string> words = Words(after);
    EXPECT_EQ(std::count(words.begin(), words.end(), "DISCONNECTED"), 1);
  }
};

TEST_F(SingBoxConnectionTest, StartupCleanupChannelAndTheLifeOfConnections) {
  Prepare("singbox-life");
  const std::filesystem::path root = run().folder().root();
  const std::filesystem::path engine_exe = root / L"sing-box.exe";
  std::filesystem::path sibling_folder = root;
  sibling_folder += L"-Old";
  LeftoverEngines leftovers;
  // Five leftover processes are started: the engine in the install root, an upper-case copy in a
  // subfolder, one in a sibling folder whose path only begins like the root, one outside it, and a
  // Hysteria2 engine. Only the first two and the Hysteria2 one are expected to be ended.
  const DWORD own = leftovers.Start(engine_exe, engine_exe, records()).process.pid();
  const DWORD shouting = leftovers.Start(engine_exe, root / L"old" / L"SING-BOX.EXE", records()).process.pid();
  const DWORD sibling = leftovers.Start(engine_exe, sibling_folder / L"sing-box.exe", records()).process.pid();
  const DWORD elsewhere =
      leftovers.Start(engine_exe, root.parent_path() / L"elsewhere-singbox" / L"sing-box.exe", records())
          .process.pid();
  const DWORD hysteria2 = leftovers.Start(root / L"hysteria2.exe", root / L"hysteria2.exe", records()).process.pid();
  // Every leftover must write its record before KELVOR starts, so the later counts of sing-box
  // records start from a known number.
  ASSERT_EQ(fakes::WaitForRecords(records(), [](const FakeRecord&) { return true; }, leftovers.size(), 30s).size(),
            leftovers.size());
  std::error_code ignored;
  // No config file may exist before launch, so the file read after the first start can only come
  // from that start.
  std::filesystem::remove(ConfigFile(), ignored);

  Launch();
  const std::vector<std::string> window_channels = {kSingBox, kSingBoxStatus, "kelvor_app/tunnel/hysteria2",
                                                    "kelvor_app/windows_util"};
  EXPECT_EQ(ChannelOrder(run().driver().reports(), "set_handler", window_channels), window_channels)
      << "the sing-box manager comes first";
  // The sing-box hook runs first; once the Hysteria2 hook has logged its
  // orphan, the rest of the clean-up (the routed managers' firewall resets)
  // goes on beside this test, and the close at the end waits for it.
  ASSERT_TRUE(WaitForStdout("KELVOR Hysteria2: terminating orphan process pid=" + std::to_string(hysteria2) + " ",
                            120s));

  {
    SCOPED_TRACE("orphans of the install folder end first, the others survive");
    for (const Leftover& leftover : leftovers.all()) {
      const DWORD pid = leftover.process.pid();
      const bool spared = pid == sibling || pid == elsewhere;
      // A spared process must still be running (its 0 ms wait yields nothing); every other process
      // must be gone within 5 s with exit code 0.
      EXPECT_EQ(leftover.process.WaitExit(spared ? 0ms : 5000ms).has_value(), !spared) << leftover.program;
      if (!spared) EXPECT_EQ(leftover.process.WaitExit(0ms), std::optional<DWORD>(0)) << leftover.program;
    }
    const std::vector<std::string> lines = StdoutLines();
    const std::ptrdiff_t routed = LineIndex(
        lines, "KELVOR Hysteria2: terminating orphan process pid=" + std::to_string(hysteria2) + " ");
    ASSERT_GE(routed, 0);
    // Both install-folder engines must be logged before the Hysteria2 line, which shows that the
    // sing-box hook ran first.
    for (DWORD pid : {own, shouting}) {
      const std::ptrdiff_t at = ExactLine(lines, OrphanLine(pid));
      EXPECT_GE(at, 0) << pid;
      EXPECT_LT(at, routed) << pid;
    }
    EXPECT_EQ(ExactLine(lines, OrphanLine(sibling)), -1);
    EXPECT_EQ(ExactLine(lines, OrphanLine(elsewhere)), -1);
  }
  {
    SCOPED_TRACE("the channel before any engine");
    // A list, a bare string and null are each rejected with the same bad_args error, before any
    // engine exists.
    for (const EncodableValue& not_map :
         {EncodableValue(EncodableList{EncodableValue(FakeConfig(""))}), EncodableValue(FakeConfig("")),
          EncodableValue()}) {
      const driver::MethodReply reply = Call("start", not_map);
      EXPECT_EQ(reply.kind, driver::MethodReply::Kind::kError);
      EXPECT_EQ(reply.error_code, "bad_args");
      EXPECT_EQ(reply.error_message, "start requires a map argument");
    }
    EXPECT_EQ(Call("init").value, EncodableValue(true));
    EXPECT_EQ(Call("restart").kind, driver::MethodReply::Kind::kNotImplemented);
    EXPECT_EQ(Status(), "DISCONNECTED");
    EXPECT_EQ(DumpLogs(), "(no logs)");
    EXPECT_EQ(EventCount(), 0u);
    // No start has happened yet, so the sing-box records are just the leftovers: five minus the
    // Hysteria2 one gives four.
    EXPECT_TRUE(fakes::RecordsOf(fakes::ReadRecords(records()), "sing-box").size() == leftovers.size() - 1);

    // Stopping with nothing running still sends one zero DISCONNECTED and logs stopping and
    // stopped each time, so two stops give two of each line.
    for (int i = 0; i < 2; ++i) StopAndExpectOneDisconnected();
    const std::vector<std::string> lines = StdoutLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "KELVOR sing-box: stopping..."), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "KELVOR sing-box: stopped"), 2);
  }

  // Credentials, a non-ASCII tag and CR LF: written byte for byte.
  const std::string config =
      "{\r\n  \"outbounds\": [{\"tag\": \"\xD0\xBF\xD1\x80\xD0\xBE\xD0\xBA\xD1\x81\xD0\xB8\", "
      "\"password\": \"p@ss word\"}],\r\n  \"kelvor_fake\": \"\"\r\n}\r\n";
  // Kept so later steps can check that this engine survives a bad start and ends at the handover.
  FakeRecord first;
  {
    SCOPED_TRACE("a start: the file, the command line, CONNECTING, the window, then ticks");
    const size_t from = EventCount();
    const steady_clock::time_point asked = steady_clock::now();
    // The reply is null and status is still DISCONNECTED right after it; the engine and its events
    // follow asynchronously.
    const driver::MethodReply reply = Call("start", Args({{"config", EncodableValue(config)},
                                                          {"name", EncodableValue(std::string())},
                                                          {"killSwitchEnabled", EncodableValue(true)}}));
    ASSERT_TRUE(reply.ok());
    EXPECT_TRUE(reply.value.IsNull());
    EXPECT_EQ(Status(), "DISCONNECTED");

    first = WaitForEngine(1);
    const std::string data_dir = Utf8Path(EngineDataFolder("singbox"));
    // The engine runs in the install root with config.json and the data folder both under the
    // engine data folder; the fake's config copy and the config file must equal the sent bytes
    // exactly.
    EXPECT_THAT(first.argv, ElementsAre(Utf8Path(engine_exe), "run", "-c", data_dir + "\\config.json", "-D", data_dir));
    EXPECT_EQ(first.current_directory, Utf8Path(root));
    ASSERT_EQ(first.configs.size(), 1u);
    EXPECT_EQ(ReadFileBytes(first.configs[0].copy), config);
    EXPECT_EQ(ReadFileBytes(ConfigFile()), config);
    const std::vector<std::string> lines = StdoutLines();
    // The logged length is config.size(), counted in UTF-8 bytes, so each multibyte character of
    // the tag counts more than once.
    EXPECT_GE(ExactLine(lines, "KELVOR sing-box: start dispatched (KELVOR, cfg " + std::to_string(config.size()) +
                                   " bytes)"),
              0);
    EXPECT_GE(ExactLine(lines, "KELVOR sing-box: killSwitch requested (firewall lock TODO)"), 0);
    EXPECT_GE(ExactLine(lines, "KELVOR sing-box: launched pid=" + std::to_string(first.pid)), 0);

    const std::ptrdiff_t connected = WaitForWord("CONNECTED", from, 10s);
    ASSERT_GE(connected, 0);
    // Three events from CONNECTED onwards are needed to check the elapsed time at 00:00:00,
    // 00:00:01 and 00:00:02.
    ASSERT_TRUE(WaitForEventCount(static_cast<size_t>(connected) + 3, 6s));
    const std::vector<TimedEvent> events = EventsFrom(from);
    const size_t c = static_cast<size_t>(connected) - from;
    // c is CONNECTED's offset within events; 1 means CONNECTING is the only earlier event of this
    // start.
    ASSERT_EQ(c, 1u) << "only CONNECTING comes before CONNECTED";
    EXPECT_EQ(events[0].strings, std::vector<std::string>({"00:00:00", "0", "0", "0", "0", "CONNECTING"}));
    // 13 waits of 200 ms; under load a little later, never earlier.
    EXPECT_GE(Ms(events[c].at - asked), 2400);
    EXPECT_LE(Ms(events[c].at - asked), 5000);
    const char* elapsed[] = {"00:00:00", "00:00:01", "00:00:02"};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(events[c + i].strings, std::vector<std::string>({elapsed[i], "0", "0", "0", "0", "CONNECTED"}));
      if (i > 0) {
        // Consecutive ticks are about a second apart; the bounds of 600 to 1700 ms allow for
        // scheduling jitter.
        EXPECT_GE(Ms(events[c + i].at - events[c + i - 1].at), 600);
        EXPECT_LE(Ms(events[c + i].at - events[c + i - 1].at), 1700);
      }
    }
    EXPECT_EQ(Status(), "CONNECTED");
    // The kill-switch flag changes nothing on the firewall: every netsh run
    // is one of the routed managers' start-up resets.
    for (const FakeRecord& record : fakes::RecordsOf(fakes::ReadRecords(records()), "netsh")) {
      EXPECT_TRUE(CommandHas(record, "firewallpolicy blockinbound,allowoutbound") ||
                  CommandHas(record, "firewall delete rule name=\"KELVOR_"))
          << record.command_line;
    }
  }

  {
    SCOPED_TRACE("an empty or non-string configuration leaves the engine alone");
    // An empty string or the integer 42 yields one zero DISCONNECTED, but the first engine stays
    // alive and keeps ticking. No new engine record appears either: four leftovers plus the first
    // engine make five, equal to leftovers.size().
    for (const EncodableValue& bad : {EncodableValue(std::string()), EncodableValue(42)}) {
      const size_t before = EventCount();
      ASSERT_TRUE(StartWith(bad).ok());
      ASSERT_TRUE(WaitForEventCount(before + 1, 5s));
      // The engine ticks on after the one "DISCONNECTED".
      ASSERT_GE(WaitForWord("CONNECTED", before + 1, 3s), 0);
      const std::vector<std::string> words = Words(EventsFrom(before));
      EXPECT_EQ(std::count(words.begin(), words.end(), "DISCONNECTED"), 1);
      EXPECT_EQ(EventsFrom(before).front().strings, kZeroDisconnected);
      EXPECT_TRUE(ProcessAlive(first.pid));
    }
    EXPECT_EQ(Status(), "CONNECTED");
    EXPECT_NE(run().Stderr().find("KELVOR sing-box: empty config"), std::string::npos);
    EXPECT_EQ(fakes::RecordsOf(fakes::ReadRecords(records()), "sing-box").size(), leftovers.size());
  }

  // The output expected from the fake engine for an output 20000 wish; the dump keeps only its
  // last 16384 bytes.
  const std::string pattern = fakes::SingBoxOutputPattern(20000);
  {
    SCOPED_TRACE("a second start while connected: silent handover, then the output's tail");
    const size_t before = EventCount();
    ASSERT_TRUE(StartWith(EncodableValue(FakeConfig("output 20000 700"))).ok());
    EXPECT_TRUE(WaitProcessGone(first.pid, 5s));
    const FakeRecord second = WaitForEngine(2);
    EXPECT_NE(second.pid, first.pid);
    const std::ptrdiff_t connecting = WaitForWord("CONNECTING", before, 5s);
    ASSERT_GE(connecting, 0);
    const std::vector<TimedEvent> events = EventsFrom(before);
    // Every event between the call and CONNECTING is one of the old engine's CONNECTED ticks, so
    // the handover sends no DISCONNECTED.
    const std::vector<TimedEvent> handover(events.begin(), events.begin() + (connecting - before));
    EXPECT_THAT(Words(handover), Each(std::string("CONNECTED")));
    EXPECT_TRUE(WaitUntil([&] { return DumpLogs() == LastBytes(pattern, 16384); }, 15s, 100ms));
    EXPECT_EQ(DumpLogs(), LastBytes(pattern, 16384));
    EXPECT_TRUE(WaitForStdout("[sing-box] INFO[0000001] fake sing-box output line\r\n", 5s));
  }
  {
    SCOPED_TRACE("across a restart the old tail comes first");
    ASSERT_TRUE(StartWith(EncodableValue(FakeConfig("output 500 100"))).ok());
    // The tail spans engines: the earlier 20000 bytes followed by the new 500 make 20500, and the
    // last 16384 of those drop the first 4116.
    const std::string expected = LastBytes(pattern + pattern.substr(0, 500), 16384);
    EXPECT_TRUE(WaitUntil([&] { return DumpLogs() == expected; }, 15s, 100ms));
    const FakeRecord third = WaitForEngine(3);
    StopAndExpectOneDisconnected();
    EXPECT_TRUE(WaitProcessGone(third.pid, 5s));
    EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
    EXPECT_EQ(Status(), "DISCONNECTED");
  }

  {
    SCOPED_TRACE("a stop while a child of the engine holds its output pipe");
    const size_t before = EventCount();
    ASSERT_TRUE(StartWith(EncodableValue(FakeConfig("hold-output"))).ok());
    const FakeRecord engine = WaitForEngine(4);
    // With hold-output, the fake engine starts a child sing-box process that holds the engine's
    // output pipe; the child is found by its parent pid.
    const std::optional<FakeRecord> holder = fakes::WaitForRecord(
        records(), [&](const FakeRecord& r) { return r.tool == "sing-box" && r.parent_pid == engine.pid; }, 10s);
    ASSERT_TRUE(holder.has_value());
    ASSERT_GE(WaitForWord("CONNECTING", before, 5s), 0);
    const steady_clock::time_point asked = steady_clock::now();
    const driver::MethodReply reply = Call("stop");
    EXPECT_TRUE(reply.ok());
    // The monitor's wake-up, the engine's end and the reader's poll.
    EXPECT_LE(Ms(steady_clock::now() - asked), 5000);
    // The holder must still be alive when stop returns, showing the stop did not wait for the pipe
    // to close.
    EXPECT_TRUE(ProcessAlive(holder->pid)) << "the pipe was not held during the stop";
    EXPECT_GE(WaitForWord("DISCONNECTED", before, 5s), 0);
    // The test ends the holder itself so it does not outlive the run; a failed OpenProcess is
    // ignored.
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, holder->pid);
    if (process != nullptr) {
      TerminateProcess(process, 1);
      CloseHandle(process);
    }
  }

  {
    SCOPED_TRACE("closing the window while connected");
    const size_t before = EventCount();
    ASSERT_TRUE(StartWith(EncodableValue(FakeConfig(""))).ok());
    const FakeRecord engine = WaitForEngine(5);
    const std::ptrdiff_t connected = WaitForWord("CONNECTED", before, 10s);
    ASSERT_GE(connected, 0);
    const size_t at_close = EventCount();
    // Closing must end the engine and delete the config file. Only CONNECTED ticks may follow the
    // close, so no DISCONNECTED is sent on the way out.
    EXPECT_TRUE(run().CloseAndWait().has_value());
    EXPECT_TRUE(WaitProcessGone(engine.pid, 5s));
    EXPECT_THAT(Words(EventsFrom(at_close)), Each(std::string("CONNECTED")));
    EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
    ASSERT_TRUE(run().driver().WaitForDisconnect(10s));
    // After the routed managers, before the utility channel; the status
    // stream before the method channel.
    EXPECT_EQ(ChannelOrder(run().driver().reports(), "clear_handler", window_channels),
              (std::vector<std::string>{"kelvor_app/tunnel/hysteria2", kSingBoxStatus, kSingBox,
                                        "kelvor_app/windows_util"}));
  }
}

TEST_F(SingBoxConnectionTest, EnginesThatEndByThemselvesOrCannotStart) {
  Prepare("singbox-exits");
  // Without administrator rights sing-box cannot build its device; the
  // manager warns and starts it all the same.
  LaunchOptions options;
  options.without_admin_rights = true;
  Launch(options);
  // The sing-box hook runs before the first routed manager's firewall reset.
  ASSERT_TRUE(fakes::WaitForRecord(records(), [](const FakeRecord& r) { return r.tool == "netsh"; }, 60s));

  {
    SCOPED_TRACE("an engine that ends 2 s after its start");
    const size_t before = EventCount();
    const steady_clock::time_point asked = steady_clock::now();
    // The record's exit code of 3, checked below, ties this wish to the engine's own exit about 2
    // s after start.
    ASSERT_TRUE(StartWith(EncodableValue(FakeConfig("exit-after 2000 3"))).ok());
    const std::ptrdiff_t at = WaitForWord("DISCONNECTED", before, 10s);
    ASSERT_GE(at, 0);
    const std::vector<TimedEvent> events = EventsFrom(before);
    EXPECT_GE(Ms(events.back().at - asked), 1900);
    EXPECT_LE(Ms(events.back().at - asked), 4500);
    // The 800 ms pause lets late events arrive, so the exact pair CONNECTING, DISCONNECTED is
    // checked with nothing trailing and no CONNECTED in between.
    Sleep(800);
    EXPECT_THAT(Words(EventsFrom(before)), ElementsAre("CONNECTING", "DISCONNECTED"));
    EXPECT_EQ(EventsFrom(before).back().strings, kZeroDisconnected);
    EXPECT_TRUE(WaitForStderr("KELVOR sing-box: exited during startup", 5s));
    EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
    EXPECT_EQ(Status(), "DISCONNECTED");
    const FakeRecord engine = WaitForEngine(1);
    EXPECT_EQ(engine.exit_code, std::optional<std::int64_t>(3));
    // The elevation warning is logged because of without_admin_rights, and the engine was still
    // launched.
    EXPECT_NE(run().Stderr().find("KELVOR sing-box: NOT elevated \xE2\x80\x94 TUN will fail"), std::string::npos);
  }
  {
    SCOPED_TRACE("an engine that ends 5 s after its start");
    const size_t before = EventCount();
    const steady_clock::time_point asked = steady_clock::now();
    // Outliving the startup phase, this engine gets CONNECTED ticks before its DISCONNECTED, and
    // it is logged as an unexpected exit rather than a startup exit.
    ASSERT_TRUE(StartWith(EncodableValue(FakeConfig("exit-after 5000 1"))).ok());
    const std::ptrdiff_t at = WaitForWord("DISCONNECTED", before, 15s);
    ASSERT_GE(at, 0);
    std::vector<TimedEvent> events = EventsFrom(before);
    EXPECT_GE(Ms(events.back().at - asked), 4900);
    EXPECT_LE(Ms(events.back().at - asked), 7500);
    EXPECT_EQ(events.back().strings, kZeroDisconnected);
    events.pop_back();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().word(), "CONNECTING");
    EXPECT_THAT(Words(std::vector<TimedEvent>(events.begin() + 1, events.end())), Each(std::string("CONNECTED")));
    EXPECT_TRUE(WaitForStderr("KELVOR sing-box: process exited unexpectedly", 5s));
    EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
    EXPECT_EQ(Status(), "DISCONNECTED");
  }
  {
    SCOPED_TRACE("no engine beside KELVOR.exe");
    // With the executable removed, CreateProcess fails and the start yields one DISCONNECTED and
    // nothing else.
    run().folder().Remove(L"sing-box.exe");
    const size_t before = EventCount();
    ASSERT_TRUE(StartWith(EncodableValue(FakeConfig(""))).ok());
    ASSERT_TRUE(WaitForEventCount(before + 1, 5s));
    Sleep(300);
    EXPECT_THAT(Words(EventsFrom(before)), ElementsAre("DISCONNECTED"));
    EXPECT_TRUE(WaitForStderr("KELVOR sing-box: CreateProcess failed err=", 5s));
    EXPECT_FALSE(std::filesystem::exists(ConfigFile()));
  }
  run().Kill();
}

}  // namespace
}  // namespace kelvor::e2e
