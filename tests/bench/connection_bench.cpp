#include "connection_bench.h"

#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/machine_state.h"
#include "kelvor/fake_records.h"
#include "process_usage.h"
#include "status_clock.h"

namespace kelvor::bench {
namespace {

using namespace std::chrono_literals;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

constexpr char kChannel[] = "kelvor_app/tunnel/hysteria2";
constexpr char kStatusChannel[] = "kelvor_app/tunnel/hysteria2/status";
// The last line of the start-up cleanup; a start made before it waits for it.
constexpr char kStartupCleanupDone[] = "[OpenVPN/native] kill switch disabled";
// Every step runs Windows tools through cmd.exe, slow on a loaded machine.
constexpr auto kStartupTimeout = 120s;
constexpr auto kConnectTimeout = 180s;
constexpr auto kCallTimeout = 60s;

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// What a connection may leave in HKCU: KELVOR's markers and the proxy.
void ResetMachineState() {
  e2e::DeleteKeyTree(HKEY_CURRENT_USER, e2e::kKelvorKey);
  e2e::DeleteValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer");
  e2e::DeleteValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyOverride");
  e2e::SetDword(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", 0);
}

class MachineStateReset {
 public:
  MachineStateReset() { ResetMachineState(); }
  ~MachineStateReset() { ResetMachineState(); }
  MachineStateReset(const MachineStateReset&) = delete;
  MachineStateReset& operator=(const MachineStateReset&) = delete;
};

EncodableValue Text(const std::string& text) { return EncodableValue(text); }

EncodableValue StartArguments() {
  return EncodableValue(EncodableMap{
      {Text("url"), Text("hy2://s3cret@203.0.113.10:443?sni=example.com#Home")},
      {Text("name"), Text("Home")},
      {Text("dnsServers"), EncodableValue(EncodableList{Text("9.9.9.9")})},
      {Text("killSwitchEnabled"), EncodableValue(false)},
      {Text("excludedRoutes"), EncodableValue(EncodableList{Text("198.51.100.0/24")})},
  });
}

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

// Until no fake has started for a while: the start-up cleanup's last
// commands must not run beside the calibration.
bool WaitForQuietRecords(const std::filesystem::path& records, std::chrono::milliseconds quiet,
                         std::chrono::milliseconds timeout) {
  std::uint64_t last = LastSequence(fakes::ReadRecords(records));
  auto last_change = std::chrono::steady_clock::now();
  return e2e::WaitUntil(
      [&] {
        const std::uint64_t now = LastSequence(fakes::ReadRecords(records));
        if (now != last) {
          last = now;
          last_change = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - last_change >= quiet;
      },
      timeout, 100ms);
}

Stretch Measured(double time_ms, const std::filesystem::path& records, const RecordWindow& window,
                 double command_cost_ms) {
  Stretch stretch;
  stretch.time_ms = time_ms;
  stretch.census = CountCommands(fakes::ReadRecords(records), window);
  stretch.floor = FloorOf(stretch.census, command_cost_ms);
  return stretch;
}

}  // namespace

BenchResult RunConnectionBench(const BenchOptions& options) {
  BenchResult result;
  result.options = options;
  const MachineStateReset machine_state;
  e2e::KelvorRun run("bench");
  StatusClock clock(run.driver(), kStatusChannel);
  const std::filesystem::path records = run.folder().records();

  Require(run.StartAndWaitForChannel(kChannel) && run.WaitForHandler(kStatusChannel),
          "KELVOR.exe did not come up with its Hysteria2 channels");
  Require(e2e::WaitUntil([&] { return run.Stdout().find(kStartupCleanupDone) != std::string::npos; },
                         kStartupTimeout),
          "the start-up cleanup did not end");
  Require(WaitForQuietRecords(records, 500ms, 30s), "the start-up cleanup's commands did not stop");
  Require(run.driver().Listen(kStatusChannel, EncodableValue(), 10s).ok(),
          "listening to the status channel failed");

  std::string error;
  std::optional<CommandCost> cost =
      MeasureCommandCost(run.folder().tools(), run.folder().root().parent_path() / L"command-cost-records",
                         run.folder().root(), options.calibration_commands, error);
  Require(cost.has_value(), "timing hidden commands failed: " + error);
  result.command_cost = *cost;

  // Start: the reply, then the worker's "CONNECTED".
  const std::uint64_t before_start = LastSequence(fakes::ReadRecords(records));
  const size_t first_event = clock.Count();
  const Instant start_called = Instant::Now();
  const driver::MethodReply start_reply = run.driver().Invoke(kChannel, "start", StartArguments(), kCallTimeout);
  const Instant start_answered = Instant::Now();
  Require(start_reply.ok(), "\"start\" was not answered with success");
  const std::optional<StampedStatus> connected = clock.WaitFor("CONNECTED", first_event, kConnectTimeout);
  Require(connected.has_value(), "no \"CONNECTED\" after \"start\"");
  Require(!clock.WaitFor("DISCONNECTED", first_event, 0ms), "\"DISCONNECTED\" came during the start");
  const std::optional<double> cpu_before = CpuTimeMs(run.process().handle());
  const size_t idle_first_event = clock.Count();

  result.start_reply = Measured(MillisecondsBetween(start_called, start_answered), records,
                                RecordWindow{before_start, start_answered.utc_us}, cost->mean_ms);
  result.start_to_connected = Measured(MillisecondsBetween(start_called, connected->arrived), records,
                                       RecordWindow{before_start, connected->arrived.utc_us}, cost->mean_ms);

  // Connected idle: only the status thread's ticks run.
  const auto idle_end = connected->arrived.steady + std::chrono::seconds(options.idle_seconds);
  while (std::chrono::steady_clock::now() < idle_end) {
    Require(run.process().Running(), "KELVOR.exe ended while connected");
    Require(!clock.WaitFor("DISCONNECTED", idle_first_event, 0ms), "the connection dropped while idle");
    Sleep(100);
  }
  const std::optional<double> cpu_after = CpuTimeMs(run.process().handle());
  const std::optional<int> threads = ThreadCount(run.process().pid());
  const std::optional<size_t> peak = PeakWorkingSetBytes(run.process().handle());
  Require(cpu_before && cpu_after && threads && peak, "KELVOR.exe's usage could not be read");
  result.idle.seconds = options.idle_seconds;
  for (const StampedStatus& s : clock.Since(idle_first_event)) {
    if (s.word == "CONNECTED" && s.arrived.steady <= idle_end) ++result.idle.ticks;
  }
  result.idle.cpu_ms = *cpu_after - *cpu_before;
  result.idle.threads = *threads;
  result.idle.peak_working_set = *peak;

  // Stop: answered only after the teardown, which sends "DISCONNECTED" last.
  const std::uint64_t before_stop = LastSequence(fakes::ReadRecords(records));
  const size_t stop_first_event = clock.Count();
  const Instant stop_called = Instant::Now();
  Require(run.driver().Invoke(kChannel, "stop", EncodableValue(), kCallTimeout).ok(),
          "\"stop\" was not answered with success");
  const std::optional<StampedStatus> disconnected = clock.WaitFor("DISCONNECTED", stop_first_event, 10s);
  Require(disconnected.has_value(), "no \"DISCONNECTED\" after \"stop\"");
  result.stop_to_disconnected = Measured(MillisecondsBetween(stop_called, disconnected->arrived), records,
                                         RecordWindow{before_stop, disconnected->arrived.utc_us},
                                         cost->mean_ms);

  Require(run.CloseAndWait(60s) == std::optional<DWORD>(0), "KELVOR.exe did not close cleanly");
  return result;
}

}  // namespace kelvor::bench
