#include "connection_bench.h"

#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "engine_floors.h"
#include "handle_count.h"
#include "kelvor/basic_message.h"
#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/machine_state.h"
#include "kelvor/fake_records.h"
#include "linux_proc.h"
#include "prescribed_counts.h"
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
constexpr char kNativeLogChannel[] = "kelvor_native_log";
// The last line of the start-up cleanup; a start made before it waits for it.
constexpr char kStartupCleanupDone[] = "[OpenVPN/native] kill switch disabled";
// Every step runs Windows tools through cmd.exe, slow on a loaded machine.
constexpr auto kStartupTimeout = 120s;
constexpr auto kConnectTimeout = 180s;
constexpr auto kCallTimeout = 60s;
// The start arguments' excluded routes.
constexpr ConnectionShape kShape{1};

constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The home gateway's folder for all users, "KELVOR" in the common data
// folder: the daemon's configuration (its key) and log live there.
std::filesystem::path GatewayDataFolder() {
  wchar_t path[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path) != S_OK) return {};
  return std::filesystem::path(path) / L"KELVOR";
}

// What a connection may leave in HKCU: KELVOR's markers and the proxy; and
// what a gateway run may leave in its folder.
void ResetMachineState() {
  e2e::DeleteKeyTree(HKEY_CURRENT_USER, e2e::kKelvorKey);
  e2e::DeleteValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer");
  e2e::DeleteValue(HKEY_CURRENT_USER, kInternetSettings, L"ProxyOverride");
  e2e::SetDword(HKEY_CURRENT_USER, kInternetSettings, L"ProxyEnable", 0);
  const std::filesystem::path gateway = GatewayDataFolder();
  if (gateway.empty()) return;
  std::error_code ignored;
  for (const wchar_t* file : {L"kelgw_daemon.json", L"kelgw_exit.json", L"kelgw_exit.yaml", L"kelgw-daemon.log"}) {
    std::filesystem::remove(gateway / file, ignored);
  }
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

// What a stretch's floor is built from: what the records show it ran, what
// it is meant to run, the costs timed right before it (zero where not
// timed) and KELVOR's output added during it.
struct StretchFacts {
  const CommandCensus& recorded;
  const CommandCensus& prescribed;
  const CommandCost& cost;
  const CommandCost& direct_cost;
  const std::string& output_added;
};
using FloorOfStretch = std::function<Floor(const StretchFacts&)>;

// Another engine timed in the same run: its channels, its start arguments
// for the fakes' default behaviour, the status words that end its start and
// its stop, what each is meant to run and the floors of its code path.
struct EngineSpec {
  const char* label;
  const char* channel;
  const char* status_channel;
  EncodableValue arguments;
  const char* started = "CONNECTED";
  const char* stopped = "DISCONNECTED";
  CommandCensus start_prescribed;
  CommandCensus stop_prescribed;
  FloorOfStretch start_floor;
  FloorOfStretch stop_floor;
  // Time hidden cmd.exe commands, or direct tool runs, before each stretch.
  bool calibrate_commands = false;
  bool calibrate_direct_runs = false;
  // Calls go as basic messages to `channel` + the method's name (the
  // plug-in's API channels) instead of as method calls on `channel`.
  bool message_api = false;
  // Before the status word in the rows' labels ("start -> state 2").
  const char* word_prefix = "";
  // Its stretches run the routed worker's steps, all of them prescribed.
  bool routed_steps = false;
};

EngineSpec SingBoxSpec() {
  const std::string config =
      "{\"log\": {\"level\": \"info\"}, \"inbounds\": [{\"type\": \"tun\"}], \"kelvor_fake\": \"\"}";
  EngineSpec spec{"sing-box", "kelvor_app/tunnel/singbox", "kelvor_app/tunnel/singbox/status",
                  EncodableValue(EncodableMap{{Text("config"), Text(config)}, {Text("name"), Text("Home")}})};
  spec.start_floor = [](const StretchFacts&) { return SingBoxStartToConnectedFloor(); };
  spec.stop_floor = [](const StretchFacts&) { return SingBoxStopFloor(); };
  return spec;
}

// The fake AmneziaWG service with its default behaviour: the interface is
// listed as soon as the service is installed. No kill switch, as for
// Hysteria2.
EngineSpec WireGuardSpec() {
  const std::string config =
      "[Interface]\r\nPrivateKey = oK56DE9Ue9zK76rAc8pBl6opph+1v36lm7cXXsQKrQM=\r\nAddress = 10.8.0.2/32\r\n\r\n"
      "[Peer]\r\nPublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=\r\nEndpoint = 203.0.113.5:51820\r\n";
  EngineSpec spec{"WireGuard", "kelvor_app/tunnel/wireguard", "kelvor_app/tunnel/wireguard/status",
                  EncodableValue(EncodableMap{{Text("wgConfig"), Text(config)},
                                              {Text("name"), Text("Home")},
                                              {Text("serverType"), Text("amneziawg")},
                                              {Text("killSwitchEnabled"), EncodableValue(false)}})};
  spec.start_floor = [](const StretchFacts& f) { return WireGuardStartToConnectedFloor(f.recorded); };
  spec.stop_floor = [](const StretchFacts&) { return WireGuardStopFloor(); };
  return spec;
}

// The fake openvpn.exe and tapctl.exe with their default behaviour: the
// first start makes the adapter, later ones reuse it; the engine writes its
// success marker at once. No kill switch, and no adapter with an address
// here, so the worker tries all its address tries.
EngineSpec OpenVpnSpec() {
  const std::string profile =
      "client\r\ndev tun\r\nproto udp\r\nremote 203.0.113.20 1194\r\n"
      "<ca>\r\n-----BEGIN CERTIFICATE-----\r\nMIIBbench\r\n-----END CERTIFICATE-----\r\n</ca>\r\n";
  EngineSpec spec{"OpenVPN", "kelvor_app/tunnel/openvpn", "kelvor_app/tunnel/openvpn/status",
                  EncodableValue(EncodableMap{{Text("ovpnConfig"), Text(profile)},
                                              {Text("name"), Text("Office")},
                                              {Text("killSwitchEnabled"), EncodableValue(false)},
                                              {Text("blockLANTraffic"), EncodableValue(false)}})};
  spec.start_prescribed = PrescribedOpenVpnStartToConnected();
  spec.stop_prescribed = PrescribedOpenVpnStop();
  spec.start_floor = [](const StretchFacts& f) {
    return OpenVpnStartToConnectedFloor(f.prescribed, f.cost.min_ms, OpenVpnFoundNoAddress(f.output_added));
  };
  spec.stop_floor = [](const StretchFacts& f) { return OpenVpnStopFloor(f.prescribed, f.cost.min_ms); };
  spec.calibrate_commands = true;
  return spec;
}

// The fake daemon with its default behaviour (it listens at once and
// answers 200), one peer, the default port.
EngineSpec GatewaySpec() {
  const EncodableValue peer(EncodableMap{{Text("publicKey"), Text("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=")},
                                         {Text("allowedIp"), Text("10.0.0.2/32")}});
  EngineSpec spec{"home gateway", "home_gateway_channel", "home_gateway_channel/status",
                  EncodableValue(EncodableMap{{Text("privateKey"), Text("QkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkI=")},
                                              {Text("address"), Text("10.0.0.1/24")},
                                              {Text("listenPort"), EncodableValue(51821)},
                                              {Text("peers"), EncodableValue(EncodableList{peer})}}),
                  "ONLINE", "OFFLINE"};
  spec.start_prescribed = PrescribedGatewayStart();
  spec.stop_prescribed = PrescribedGatewayStop();
  spec.start_floor = [](const StretchFacts& f) { return GatewayFloor(f.prescribed, f.direct_cost.min_ms); };
  spec.stop_floor = spec.start_floor;
  spec.calibrate_direct_runs = true;
  return spec;
}

// The fake trusttunnel_client.exe with its default behaviour: the connect
// marker at once. The only endpoint is IPv6, which gets no bypass route.
EngineSpec TrustTunnelSpec() {
  const std::string config =
      "[endpoint]\r\naddresses = [\"[2001:db8::1]:443\"]\r\nusername = \"anna\"\r\npassword = \"bench\"\r\n";
  EngineSpec spec{"TrustTunnel", "dev.flutter.pigeon.vpn_plugin.IVpnManager.", "vpn_plugin_event_channel",
                  EncodableValue(EncodableList{Text("bench-server"), Text(config)}), "2", "0"};
  spec.start_prescribed = PrescribedTrustTunnelStart();
  spec.stop_prescribed = PrescribedTrustTunnelStop();
  spec.start_floor = [](const StretchFacts& f) {
    return TrustTunnelStartFloor(f.prescribed, f.cost.min_ms, f.direct_cost.min_ms,
                                 TrustTunnelConnectedByFallback(f.output_added));
  };
  spec.stop_floor = [](const StretchFacts& f) { return TrustTunnelStopFloor(f.prescribed, f.cost.min_ms); };
  spec.calibrate_commands = true;
  spec.calibrate_direct_runs = true;
  spec.message_api = true;
  spec.word_prefix = "state ";
  return spec;
}

// The fake naive.exe with its default behaviour: it listens at once. The
// routed worker Hysteria2's connection runs, with Hysteria2's other start
// arguments (TUN mode, no kill switch, one DNS server, one excluded route)
// and a server of its own given by address, so its prescription is the
// same.
EngineSpec NaiveProxySpec() {
  EngineSpec spec{"NaiveProxy", "kelvor_app/tunnel/naiveproxy", "kelvor_app/tunnel/naiveproxy/status",
                  EncodableValue(EncodableMap{
                      {Text("url"), Text("naive+https://bench:s3cret@203.0.113.20:443#Office")},
                      {Text("name"), Text("Office")},
                      {Text("dnsServers"), EncodableValue(EncodableList{Text("9.9.9.9")})},
                      {Text("killSwitchEnabled"), EncodableValue(false)},
                      {Text("excludedRoutes"), EncodableValue(EncodableList{Text("198.51.100.0/24")})},
                  })};
  spec.start_prescribed = PrescribedStartToConnected(kShape);
  spec.stop_prescribed = PrescribedStop(kShape);
  // The routed worker's floor, as Hysteria2's own stretches have it.
  spec.start_floor = [](const StretchFacts& f) { return FloorOf(f.prescribed, f.cost.min_ms); };
  spec.stop_floor = spec.start_floor;
  spec.calibrate_commands = true;
  spec.routed_steps = true;
  return spec;
}

EngineSpec SpecOf(const std::string& rows) {
  if (rows == kSingBoxRows) return SingBoxSpec();
  if (rows == kWireGuardRows) return WireGuardSpec();
  if (rows == kOpenVpnRows) return OpenVpnSpec();
  if (rows == kGatewayRows) return GatewaySpec();
  if (rows == kTrustTunnelRows) return TrustTunnelSpec();
  if (rows == kNaiveProxyRows) return NaiveProxySpec();
  throw std::runtime_error("no engine rows named " + rows);
}

std::string StartLabel(const char* word, const char* prefix = "") {
  return std::string("start -> ") + prefix + word;
}
std::string StopLabel(const char* word, const char* prefix = "") { return std::string("stop -> ") + prefix + word; }

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

// The last `count` lines of `text`: what a failure report shows of
// KELVOR's output.
std::string LastLines(const std::string& text, size_t count) {
  size_t begin = text.size();
  for (size_t lines = 0; begin > 0 && lines <= count;) {
    if (text[--begin] == '\n') ++lines;
  }
  if (begin > 0) ++begin;
  return text.substr(begin);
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

// One KELVOR.exe under test with the means to measure it from outside.
class Bench {
 public:
  explicit Bench(const BenchOptions& options)
      : options_(options), run_("bench"), clock_(run_.driver(), kStatusChannel),
        records_(run_.folder().records()) {}

  void Start() {
    // The gateway runs netsh directly and finds it beside KELVOR.exe.
    std::filesystem::copy_file(run_.folder().tools() / L"netsh.exe", run_.folder().root() / L"netsh.exe",
                               std::filesystem::copy_options::skip_existing);
    Require(run_.StartAndWaitForChannel(kChannel) && run_.WaitForHandler(kStatusChannel),
            "KELVOR.exe did not come up with its Hysteria2 channels");
    Require(e2e::WaitUntil([&] { return run_.Stdout().find(kStartupCleanupDone) != std::string::npos; },
                           kStartupTimeout),
            "the start-up cleanup did not end");
    Require(WaitForQuietRecords(records_, 500ms, 30s), "the start-up cleanup's commands did not stop");
    Require(run_.driver().Listen(kStatusChannel, EncodableValue(), 10s).ok(),
            "listening to the status channel failed");
    // The user interface listens to the native log all along. Without a
    // listener KELVOR keeps the newest 1024 lines for the next one, and a
    // soak would count that backlog filling up as growth per cycle.
    if (options_.cycles > 0) {
      Require(run_.driver().Listen(kNativeLogChannel, EncodableValue(), 10s).ok(),
              "listening to the native log failed");
    }
    // The install folder's name is unique: it tells KELVOR's Linux process
    // from every other KELVOR.exe on the machine.
    linux_pid_ = FindLinuxPid(run_.folder().root().parent_path().filename().string(), "KELVOR.exe");
    Require(linux_pid_.has_value(), "KELVOR.exe's Linux process was not found under Z:\\proc");
  }

  Usage Sample() {
    // The native log's lines are only listened to; dropped here, so the
    // bench's own queue stays small over a long soak.
    run_.driver().TakeEvents(kNativeLogChannel);
    const std::optional<LinuxProcSample> linux = SampleLinuxProcess(*linux_pid_);
    const std::optional<int> threads = ThreadCount(run_.process().pid());
    const std::optional<int> handles = HandleCount(run_.process().pid());
    const std::optional<int> processes = ProcessCount();
    Require(linux && threads && handles && processes, "KELVOR.exe's usage could not be read");
    return Usage{*threads, *handles, linux->rss_bytes, linux->cpu_ms, *processes};
  }

  // The fastest of the calibration commands, timed now.
  CommandCost Calibrate() {
    std::string error;
    const std::optional<CommandCost> cost =
        MeasureCommandCost(run_.folder().tools(), NextCalibrationRecords(), run_.folder().root(),
                           options_.calibration_commands, error);
    Require(cost.has_value(), "timing hidden commands failed: " + error);
    return *cost;
  }

  // The same for the netsh beside KELVOR.exe started directly.
  CommandCost CalibrateDirectRuns() {
    std::string error;
    const std::optional<CommandCost> cost =
        MeasureDirectRunCost(run_.folder().root() / L"netsh.exe", run_.folder().tools(), NextCalibrationRecords(),
                             run_.folder().root(), options_.calibration_commands, error);
    Require(cost.has_value(), "timing direct tool runs failed: " + error);
    return *cost;
  }

  // "start" up to its reply and up to "CONNECTED".
  // The cycle mode times no commands: it looks for growth, not floors.
  void Connect(bool calibrate, Stretch& reply, Stretch& connected_stretch, size_t& connected_event) {
    const CommandCost cost = calibrate ? Calibrate() : CommandCost{};
    const std::uint64_t before = LastSequence(fakes::ReadRecords(records_));
    const size_t first_event = clock_.Count();
    const Instant called = Instant::Now();
    const driver::MethodReply answer = run_.driver().Invoke(kChannel, "start", StartArguments(), kCallTimeout);
    const Instant answered = Instant::Now();
    Require(answer.ok(), "\"start\" was not answered with success");
    const std::optional<StampedStatus> connected = clock_.WaitFor("CONNECTED", first_event, kConnectTimeout);
    RequireEvent(connected, "no \"CONNECTED\" after \"start\"", first_event);
    Require(!clock_.WaitFor("DISCONNECTED", first_event, 0ms), "\"DISCONNECTED\" came during the start");
    reply = Measured(MillisecondsBetween(called, answered), Window(before, answered), PrescribedStartReply(), cost);
    connected_stretch = Measured(MillisecondsBetween(called, connected->arrived), Window(before, connected->arrived),
                                 PrescribedStartToConnected(kShape), cost);
    connected_event = clock_.Count();
    connected_at_ = connected->arrived.steady;
  }

  // "stop" up to "DISCONNECTED".
  Stretch Disconnect(bool calibrate) {
    const CommandCost cost = calibrate ? Calibrate() : CommandCost{};
    const std::uint64_t before = LastSequence(fakes::ReadRecords(records_));
    const size_t first_event = clock_.Count();
    const Instant called = Instant::Now();
    Require(run_.driver().Invoke(kChannel, "stop", EncodableValue(), kCallTimeout).ok(),
            "\"stop\" was not answered with success");
    const std::optional<StampedStatus> disconnected = clock_.WaitFor("DISCONNECTED", first_event, 10s);
    RequireEvent(disconnected, "no \"DISCONNECTED\" after \"stop\"", first_event);
    return Measured(MillisecondsBetween(called, disconnected->arrived), Window(before, disconnected->arrived),
                    PrescribedStop(kShape), cost);
  }

  // Hysteria2's start/stop cycles, with the usage after each stop.
  CycleRun Hysteria2Cycles(int cycles) {
    clock_.Follow(kStatusChannel);
    CycleRun run{"Hysteria2", StartLabel("CONNECTED"), StopLabel("DISCONNECTED"), Sample(), {}};
    for (int i = 0; i < cycles; ++i) {
      Cycle cycle;
      Stretch reply, connected;
      size_t connected_event = 0;
      Connect(false, reply, connected, connected_event);
      cycle.connect_ms = connected.time_ms;
      cycle.stop_ms = Disconnect(false).time_ms;
      cycle.after = Sample();
      run.cycles.push_back(cycle);
    }
    return run;
  }

  // `repetitions` starts and stops of another engine, each against the
  // floor of its own pauses and commands; the records count the hidden
  // commands it ran.
  EngineRows MeasureEngine(const EngineSpec& spec, int repetitions) {
    FollowEngine(spec);
    EngineRows rows{spec.label, StartLabel(spec.started, spec.word_prefix), StopLabel(spec.stopped, spec.word_prefix),
                    {}, spec.routed_steps};
    for (int i = 0; i < repetitions; ++i) {
      EngineRepetition r;
      r.start_to_connected = TimeCall(spec, true, "start", spec.arguments, spec.started, kConnectTimeout,
                                      spec.start_prescribed, spec.start_floor);
      r.stop_to_disconnected = TimeCall(spec, true, "stop", EncodableValue(), spec.stopped, 60s,
                                        spec.stop_prescribed, spec.stop_floor);
      rows.repetitions.push_back(r);
    }
    return rows;
  }

  // Start/stop cycles of another engine, untimed commands, the usage
  // after each stop.
  CycleRun EngineCycles(const EngineSpec& spec, int cycles) {
    FollowEngine(spec);
    CycleRun run{spec.label, StartLabel(spec.started, spec.word_prefix), StopLabel(spec.stopped, spec.word_prefix),
                 Sample(), {}};
    for (int i = 0; i < cycles; ++i) {
      Cycle cycle;
      cycle.connect_ms = TimeCall(spec, false, "start", spec.arguments, spec.started, kConnectTimeout,
                                  spec.start_prescribed, spec.start_floor)
                             .time_ms;
      cycle.stop_ms = TimeCall(spec, false, "stop", EncodableValue(), spec.stopped, 60s, spec.stop_prescribed,
                               spec.stop_floor)
                          .time_ms;
      cycle.after = Sample();
      run.cycles.push_back(cycle);
    }
    return run;
  }

  IdleUsage Idle(size_t first_event) {
    IdleUsage idle;
    idle.seconds = options_.idle_seconds;
    const Usage before = Sample();
    const std::map<int, std::uint64_t> run_times_before = ReadThreadRunTimes(*linux_pid_);
    const auto end = connected_at_ + std::chrono::seconds(options_.idle_seconds);
    while (std::chrono::steady_clock::now() < end) {
      Require(run_.process().Running(), "KELVOR.exe ended while connected");
      Require(!clock_.WaitFor("DISCONNECTED", first_event, 0ms), "the connection dropped while idle");
      Sleep(100);
    }
    const std::map<int, std::uint64_t> run_times_after = ReadThreadRunTimes(*linux_pid_);
    idle.at_end = Sample();
    idle.cpu_ms = !run_times_before.empty() && !run_times_after.empty()
                      ? RunTimeMsBetween(run_times_before, run_times_after)
                      : idle.at_end.cpu_ms - before.cpu_ms;
    for (const StampedStatus& s : clock_.Since(first_event)) {
      if (s.word == "CONNECTED" && s.arrived.steady <= end) ++idle.ticks;
    }
    return idle;
  }

  void Close() { Require(run_.CloseAndWait(60s) == std::optional<DWORD>(0), "KELVOR.exe did not close cleanly"); }

 private:
  // A wait that found no event fails with the status words that came since
  // the call and the end of KELVOR's output.
  void RequireEvent(const std::optional<StampedStatus>& event, const std::string& what, size_t first_event) const {
    if (event) return;
    std::string words;
    for (const StampedStatus& s : clock_.Since(first_event)) words += " " + s.word;
    throw std::runtime_error(what + "; status events since the call:" + (words.empty() ? std::string(" none") : words) +
                             "; KELVOR's last output lines:\n" + LastLines(run_.Stdout(), 40));
  }

  std::filesystem::path NextCalibrationRecords() {
    return run_.folder().root().parent_path() / (L"command-cost-records-" + std::to_wstring(calibrations_++));
  }

  // The records of a stretch: after `before`, up to `until`; a Windows
  // tool KELVOR started itself counts as a direct run.
  RecordWindow Window(std::uint64_t before, const Instant& until) {
    return RecordWindow{before, until.utc_us, static_cast<std::uint32_t>(run_.process().pid())};
  }

  // The channel a call of `method` goes to.
  static std::string CallChannel(const EngineSpec& spec, const char* method) {
    return spec.message_api ? std::string(spec.channel) + method : std::string(spec.channel);
  }

  // A method call answered with success, or a basic message answered with
  // the API's empty success ("[null]": a one-item list holding nothing).
  bool Call(const EngineSpec& spec, const char* method, const EncodableValue& arguments) {
    if (!spec.message_api) return run_.driver().Invoke(spec.channel, method, arguments, kCallTimeout).ok();
    const driver::MessageAnswer answer =
        driver::SendBasicMessage(run_.driver(), CallChannel(spec, method), arguments, kCallTimeout);
    if (answer.kind != driver::MessageAnswer::Kind::kValue) return false;
    const auto* list = std::get_if<EncodableList>(&answer.value);
    return list != nullptr && list->size() == 1 && (*list)[0].IsNull();
  }

  void FollowEngine(const EngineSpec& spec) {
    Require(run_.WaitForHandler(CallChannel(spec, "start")) && run_.WaitForHandler(CallChannel(spec, "stop")) &&
                run_.WaitForHandler(spec.status_channel),
            std::string("KELVOR.exe has no ") + spec.label + " channels");
    clock_.Follow(spec.status_channel);
    if (listened_.insert(spec.status_channel).second) {
      Require(run_.driver().Listen(spec.status_channel, EncodableValue(), 10s).ok(),
              std::string("listening to the ") + spec.label + " status channel failed");
    }
  }

  Stretch TimeCall(const EngineSpec& spec, bool calibrate, const char* method, const EncodableValue& arguments,
                   const char* until, std::chrono::milliseconds timeout, const CommandCensus& prescribed,
                   const FloorOfStretch& floor_of) {
    Stretch stretch;
    if (calibrate && spec.calibrate_commands) stretch.cost = Calibrate();
    if (calibrate && spec.calibrate_direct_runs) stretch.direct_cost = CalibrateDirectRuns();
    const std::uint64_t before = LastSequence(fakes::ReadRecords(records_));
    const size_t output_before = run_.Stdout().size();
    const size_t first_event = clock_.Count();
    const Instant called = Instant::Now();
    Require(Call(spec, method, arguments),
            std::string(spec.label) + " \"" + method + "\" was not answered with success");
    const std::optional<StampedStatus> done = clock_.WaitFor(until, first_event, timeout);
    RequireEvent(done, std::string(spec.label) + ": no \"" + until + "\" after \"" + method + "\"", first_event);
    stretch.time_ms = MillisecondsBetween(called, done->arrived);
    stretch.recorded = CountCommands(fakes::ReadRecords(records_), Window(before, done->arrived));
    stretch.prescribed = prescribed;
    const std::string output = run_.Stdout();
    const std::string added = output.size() > output_before ? output.substr(output_before) : std::string();
    stretch.floor = floor_of(StretchFacts{stretch.recorded, stretch.prescribed, stretch.cost, stretch.direct_cost,
                                          added});
    return stretch;
  }

  Stretch Measured(double time_ms, const RecordWindow& window, const CommandCensus& prescribed,
                   const CommandCost& cost) const {
    Stretch stretch;
    stretch.time_ms = time_ms;
    stretch.recorded = CountCommands(fakes::ReadRecords(records_), window);
    stretch.prescribed = prescribed;
    stretch.cost = cost;
    stretch.floor = FloorOf(prescribed, cost.min_ms);
    return stretch;
  }

  BenchOptions options_;
  const MachineStateReset machine_state_;
  e2e::KelvorRun run_;
  StatusClock clock_;
  std::filesystem::path records_;
  std::optional<int> linux_pid_;
  int calibrations_ = 0;
  std::set<std::string> listened_;
  std::chrono::steady_clock::time_point connected_at_;
};

}  // namespace

BenchResult RunConnectionBench(const BenchOptions& options) {
  BenchResult result;
  result.options = options;
  Bench bench(options);
  bench.Start();
  if (options.cycles > 0) {
    for (const std::string& rows : CycleRows(options)) {
      result.cycle_runs.push_back(rows == kHysteria2Rows ? bench.Hysteria2Cycles(options.cycles)
                                                         : bench.EngineCycles(SpecOf(rows), options.cycles));
    }
  } else {
    for (int i = 0; i < options.repetitions; ++i) {
      Repetition r;
      size_t connected_event = 0;
      bench.Connect(true, r.start_reply, r.start_to_connected, connected_event);
      r.idle = bench.Idle(connected_event);
      r.stop_to_disconnected = bench.Disconnect(true);
      result.repetitions.push_back(r);
    }
    for (const std::string& rows : options.engine_rows) {
      // Its repetitions above are the main table.
      if (rows == kHysteria2Rows) continue;
      result.engines.push_back(bench.MeasureEngine(SpecOf(rows), options.repetitions));
    }
  }
  bench.Close();
  return result;
}

}  // namespace kelvor::bench
