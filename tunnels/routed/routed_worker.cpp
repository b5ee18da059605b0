// The steps that the routed managers' start and start workers share.
#include <windows.h>

#include <chrono>
#include <exception>
#include <string>
#include <memory>
#include <optional>
#include <thread>

#include "connection_pauses.h"
#include "kill_switch.h"
#include "port_probe.h"
#include "routed_tunnel.h"
#include "steady_clock_ns.h"
#include "status_event.h"
#include "system_proxy.h"
#include "tun2socks.h"

namespace {

constexpr int32_t kTeardownPauseMs = 300;
constexpr DWORD kFailedEngineStopWaitMs = 2000;
constexpr DWORD kFailedTun2socksStopWaitMs = 1000;
constexpr DWORD kOldEngineStopWaitMs = 2000;
constexpr int kPortTries = 15;

}  // namespace

void RoutedTunnel::StartRouted(const flutter::EncodableMap& args,
                               const std::function<std::string(const std::string& url)>& resolve,
                               StartWorker worker) {
  SendStatus(kStatusConnecting, kElapsedZero, 0, 0, 0, 0);
  const StartArguments read = ReadStartArguments(args);
  FlushDnsCache();
  const std::string server_address = resolve(read.url);

  const uint64_t session = BeginSession();
  // Only now that the previous worker has ended can the settings change.
  if (read.killSwitchEnabled) kill_switch_enabled = *read.killSwitchEnabled;
  tun_dns = NextTunDns(read, tun_dns);
  // server_ip still names the server the worker may have to tear down; the
  // worker sets it after its teardown.

  auto request = std::make_unique<StartRequest>(MakeStartRequest(this, session, read, server_address));
  start_thread = std::thread([worker = std::move(worker), request = std::move(request)]() {
    worker(*request);
  });
}

void RoutedTunnel::StartUnavailable() {
  SendStatus(kStatusConnecting, kElapsedZero, 0, 0, 0, 0);
  WriteNativeLog(std::string("start is not available in this build for ") + engine.engine_file);
  SendDisconnected();
}

bool RoutedTunnel::TeardownPreviousConnection() {
  if (!connected) return false;
  StopStatusTimer();
  if (status_thread.joinable()) status_thread.join();
  UndoTunOrProxy();
  if (engine_process) {
    // Waited for: the new engine binds the same local ports.
    TerminateAndClose(engine_process, kOldEngineStopWaitMs);
    engine_output = nullptr;
  }
  connected = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(kTeardownPauseMs));
  return true;
}

void RoutedTunnel::UndoTunOrProxy() {
  // openvpn.exe sets up and removes its own adapter, routes and DNS.
  if (!engine.routes_own_traffic) {
    tun_running = false;
    return;
  }
  if (tun_running) {
    StopTUN(*this);
  } else {
    DisableSystemProxy();
  }
}

void RoutedTunnel::ConnectUp() {
  connected = true;
  connected_at = SteadyNowNs();
  ResetTrafficCounters();
  StartStatusTimer();
  SendStatus(kStatusConnected, kElapsedZero, 0, 0, 0, 0);
}

void RoutedTunnel::SendDisconnected() { SendStatus(kStatusDisconnected, kElapsedZero, 0, 0, 0, 0); }

void RoutedTunnel::UndoFailedStart(const WorkerProgress& progress) {
  connected = false;
  if (progress.timer_started) {
    StopStatusTimer();
    if (status_thread.joinable()) status_thread.join();
  }
  if (progress.kill_switch) DisableKillSwitch(*this);
  if (progress.tun_or_proxy) UndoTunOrProxy();
  // A failure inside TUN mode can come after tun2socks started and before
  // TUN mode counted as running: that tun2socks would keep the adapter.
  if (tun2socks_process) TerminateAndClose(tun2socks_process, kFailedTun2socksStopWaitMs);
  if (progress.engine_launched && engine_process) {
    TerminateAndClose(engine_process, kFailedEngineStopWaitMs);
    engine_output = nullptr;
  }
  // Without an engine nothing reads the configuration any more.
  if (progress.config_written && !engine_process) DeleteConfigFile();
  SendDisconnected();
}

void RoutedTunnel::RunWorker(const std::function<void(WorkerProgress& progress)>& steps,
                             const std::function<void(const std::string& what)>& report) {
  WorkerProgress progress;
  try {
    steps(progress);
  } catch (const std::exception& error) {
    report(error.what());
    UndoFailedStart(progress);
  } catch (...) {
    report("unknown");
    UndoFailedStart(progress);
  }
}

bool RoutedTunnel::CancelledAt(uint64_t session, const char* checkpoint, bool native) const {
  if (IsCurrentSession(session)) return false;
  const std::string line = std::string("[ASYNC] cancelled ") + checkpoint;
  if (native) {
    WriteNativeLog(line);
  } else {
    Log(line);
  }
  return true;
}

bool RoutedTunnel::PrepareLaunch(uint64_t session, const std::optional<std::string>& server_address) {
  if (TeardownPreviousConnection()) {
    // The engine that read the configuration is gone.
    DeleteConfigFile();
    if (CancelledAt(session, "after teardown")) return false;
  }
  if (server_address) server_ip = *server_address;
  // The start-up cleanup ends every engine and tun2socks of the install
  // folder, ours included, so nothing is launched while it runs.
  if (!WaitStartupCleanupUnlessCancelled(session, kStartupCleanupWaitMs)) {
    CancelledAt(session, "before launch");
    return false;
  }
  // A worker cancelled after its launch (or during OpenVPN's handshake) left
  // its engine: it must not hold the port the new one is probed on, and its
  // configuration goes with it.
  if (EndLeftoverProcesses()) DeleteConfigFile();
  FlushDnsCache();
  return true;
}

bool RoutedTunnel::AdoptEngine(uint64_t session, LaunchedChild child, OutputLineWriter write_line,
                               WorkerProgress& progress) {
  if (CancelledAt(session, "after CreateProcess")) {
    child.process.Terminate(0);
    DeleteConfigFile();
    return false;
  }
  progress.engine_launched = true;
  engine_process = std::move(child.process);
  engine_output = child.output.get();
  StartOutputReader(std::move(child.output), std::move(write_line));
  return true;
}

RoutedTunnel::EngineWait RoutedTunnel::AwaitEngine(uint64_t session, bool native_mid_wait_line) {
  using Outcome = EngineWait::Outcome;
  const auto gone = [this](Outcome outcome) {
    EngineWait wait{outcome, engine_process.ExitCode().value_or(0)};
    TerminateAndClose(engine_process, 0);
    engine_output = nullptr;
    return wait;
  };

  SleepUnlessCancelled(session, kLaunchPauseMs);
  if (CancelledAt(session, "before port-wait")) return {};
  if (!engine_process.Running()) return gone(Outcome::kExitedEarly);

  for (int attempt = 0; attempt < kPortTries; ++attempt) {
    if (CancelledAt(session, "mid port-wait", native_mid_wait_line)) return {};
    if (IsPortListening(socks_port)) return {Outcome::kListening, 0};
    SleepUnlessCancelled(session, kPortTryPauseMs);
  }
  if (!engine_process.Running()) return gone(Outcome::kCrashed);
  return {Outcome::kNotVerified, 0};
}

void RoutedTunnel::AdoptExcludedRoutes(const StartRequest& request) {
  excluded_routes = request.excludedRoutes;
  if (!excluded_routes.empty()) Log(std::to_string(excluded_routes.size()) + " excluded routes");
}

bool RoutedTunnel::EnableKillSwitchForStart(uint64_t session, WorkerProgress& progress) {
  // Set first: a failure half-way through the rules is undone as well.
  progress.kill_switch = !kill_switch_active;
  return EnableKillSwitch(*this, session);
}

bool RoutedTunnel::SettleTrafficCapture(uint64_t session, WorkerProgress& progress) {
  if (CancelledAt(session, "after TUN/proxy setup, undoing")) {
    UndoTunOrProxy();
    return false;
  }
  // In system-proxy mode the kill switch would block the proxied traffic.
  if (kill_switch_enabled && tun_running && !EnableKillSwitchForStart(session, progress)) {
    // Cancelled while it waited for the start-up cleanup: nothing of it
    // was applied, and what this worker set up goes again.
    CancelledAt(session, "after TUN/proxy setup, undoing");
    UndoTunOrProxy();
    return false;
  }
  return true;
}
