// The steps that the routed managers' start and start workers share.
#include <windows.h>

#include <chrono>
#include <memory>
#include <thread>

#include "kill_switch.h"
#include "routed_tunnel.h"
#include "status_event.h"
#include "system_proxy.h"
#include "tun2socks.h"

namespace {

constexpr int32_t kTeardownPauseMs = 300;
constexpr DWORD kFailedEngineStopWaitMs = 2000;
constexpr DWORD kOldEngineStopWaitMs = 2000;

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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
  if (progress.kill_switch && kill_switch_active) DisableKillSwitch(*this);
  if (progress.tun_or_proxy) UndoTunOrProxy();
  if (progress.engine_launched && engine_process) {
    TerminateAndClose(engine_process, kFailedEngineStopWaitMs);
    engine_output = nullptr;
  }
  // Without an engine nothing reads the configuration any more.
  if (progress.config_written && !engine_process) DeleteConfigFile();
  SendDisconnected();
}
