// Bringing the daemon up and down: start and its worker, readiness, the
// watchdog and stop.
#include "home_gateway_manager.h"

#include <chrono>
#include <exception>

#include "channel_args.h"
#include "gateway_args.h"
#include "gateway_commands.h"
#include "gateway_pauses.h"
#include "gateway_processes.h"
#include "gateway_validation.h"
#include "private_files.h"

using flutter::EncodableMap;
using flutter::EncodableValue;

namespace {

// Wraps a state word as a one-key "state" map, the answer Start gives when it launches nothing.
EncodableValue StateMap(const std::string& state) {
  return EncodableValue(
      EncodableMap{{EncodableValue(std::string("state")), EncodableValue(state)}});
}

// Sleeps `ms` in short slices; false as soon as `cancel` is set.
bool PauseUnlessCancelled(DWORD ms, const std::atomic<bool>& cancel) {
  // Example: ms = 120 sleeps 50, 50, then 20 ms; the flag is read before each slice, so a cancel
  // is seen within 50 ms.
  constexpr DWORD kSliceMs = 50;
  for (DWORD slept = 0; slept < ms; slept += kSliceMs) {
    if (cancel) return false;
    Sleep(ms - slept < kSliceMs ? ms - slept : kSliceMs);
  }
  return !cancel;
}

}  // namespace

// Validates, claims startInProgress, stores port, key and peers and writes the configuration on
// the platform thread, then leaves the daemon's launch and readiness wait to a worker.
void HomeGatewayManager::Start(const EncodableMap& args, std::unique_ptr<MethodResult> result) {
  const std::string key = GetStringArg(args, "privateKey");
  const std::string address = GetStringArg(args, "address");
  // Arguments are checked before the running test, so bad input is refused even while online.
  if (!IsValidKey(key) || !IsValidCidr(address)) {
    result->Error("INVALID_ARGS", "Bad privateKey/address");
    return;
  }
  // A port outside 1-65535 would reach netsh and the daemon as it is.
  const std::optional<int64_t> port = IntegerArg(args, "listenPort");
  if (port && !IsValidPort(*port)) {
    result->Error("INVALID_ARGS", "Bad listenPort");
    return;
  }
  // A start while online, or during another start, is answered with the current state rather than
  // an error.
  if (running) {
    result->Success(StateMap(StateString()));
    return;
  }
  // exchange tests and claims in one step: of two racing calls only the one that read false goes
  // on.
  if (startInProgress.exchange(true)) {
    result->Success(StateMap(StateString()));
    return;
  }
  // From here the flag is ours: every way out clears it or hands it to the
  // worker, and the call is answered once, here or by the worker.
  std::shared_ptr<MethodResult> pending(std::move(result));
  try {
    // The worker before has answered and let go of the flag; its thread
    // object is joined before a new one takes its place.
    if (startThread.joinable()) startThread.join();

    // An absent listenPort becomes 51821; a given one has passed IsValidPort, so the cast keeps
    // its value.
    listenPort = port ? static_cast<int32_t>(*port) : 51821;
    privateKey = key;
    {
      // The given peers replace the whole list, including any added while the gateway was stopped.
      std::vector<GatewayPeer> given = StartPeers(args);
      std::lock_guard<std::mutex> lock(peersMutex);
      peers = std::move(given);
    }
    const std::string daemonPath = FindBinary(kDaemonExe);
    if (daemonPath.empty()) {
      startInProgress = false;
      pending->Error("DAEMON_MISSING", "kelgw-gateway.exe not found");
      return;
    }
    if (!WriteDaemonConfig()) {
      startInProgress = false;
      pending->Error("START_ERROR", "Cannot write daemon config");
      return;
    }
    GatewayLog("start: daemon='" + daemonPath + "' config='" + daemonConfigPath +
               "' listen=" + std::to_string(listenPort));
    daemonLogPath = GetProgramDataDirectory() + "\\kelgw-daemon.log";

    GatewayStartRequest request{daemonPath, daemonConfigPath, listenPort, pending};
    // Cleared before the thread exists: a cancel left by an earlier Stop would otherwise end this
    // start at once.
    startCancel = false;
    startThread = std::thread([this, request]() mutable { StartAsync(request); });
  } catch (const std::exception& error) {
    startInProgress = false;
    GatewayLog(std::string("start failed: ") + error.what());
    pending->Error("ERROR", error.what());
  } catch (...) {
    startInProgress = false;
    GatewayLog("start failed: unknown error");
    pending->Error("ERROR", "unknown error");
  }
}

// Runs on startThread: launches the daemon, opens the firewall port, waits for readiness and
// answers the pending call, clearing startInProgress before each answer.
void HomeGatewayManager::StartAsync(GatewayStartRequest& request) {
  MethodResult& result = *request.result;
  try {
    {
      // Children of an earlier run are ended and the exit address forgotten before the new daemon
      // starts.
      std::lock_guard<std::mutex> lock(processMutex);
      KillProcess(exitProcess);
      KillProcess(daemonProcess);
      exitSocksAddress.clear();
    }
    ChildProcess daemon = LaunchWithLog(
        request.daemonPath, DaemonCommandLine(request.daemonPath, request.configPath),
        daemonLogPath);
    if (!daemon) {
      // No daemon will read the key.
      DeleteFileQuietly(request.configPath);
      startInProgress = false;
      result.Error("START_ERROR", "Failed to launch gateway daemon");
      return;
    }
    {
      std::lock_guard<std::mutex> lock(processMutex);
      daemonProcess = std::move(daemon);
    }
    // netsh's exit code is only logged; the start goes on whether it succeeded, hit
    // kStillActiveCode or returned -1.
    const int32_t netsh = RunHiddenWait(NetshPath(), FirewallAddRuleCommand(request.listenPort));
    GatewayLog("firewall open udp/" + std::to_string(request.listenPort) +
               " exit=" + std::to_string(netsh));

    // startCancel is read again because a cancel can arrive while WaitDaemonReady pushes the peers
    // after its successful try.
    if (WaitDaemonReady(kGatewayReadyTries, startCancel) && !startCancel) {
      // running goes true before startInProgress is cleared, so the two are never both false
      // between a successful start and a stop.
      running = true;
      startInProgress = false;
      GatewayLog("home gateway started (userspace daemon)");
      StartMonitor();
      EncodableMap reply{{EncodableValue(std::string("state")), EncodableValue(std::string("ONLINE"))}};
      // Only the first endpoint goes in the reply; "localEndpoints" returns them all.
      const std::vector<std::string> endpoints = ListLanEndpoints(request.listenPort);
      if (!endpoints.empty()) {
        reply[EncodableValue(std::string("lanEndpoint"))] = EncodableValue(endpoints.front());
      }
      result.Success(EncodableValue(std::move(reply)));
      PublishStatus();
      return;
    }
    // Read once so the log line and the answer agree even if a cancel lands in between.
    const bool cancelled = startCancel;
    GatewayLog(cancelled ? "start cancelled; rolling back"
                         : "daemon did not become ready; rolling back");
    {
      std::lock_guard<std::mutex> lock(processMutex);
      KillProcess(daemonProcess);
    }
    DeleteFileQuietly(request.configPath);
    startInProgress = false;
    if (cancelled) {
      result.Error("START_ERROR", "Gateway start was cancelled");
    } else {
      result.Error("START_ERROR", "Gateway daemon failed to start. Reinstall the app and try again.");
    }
  } catch (const std::exception& error) {
    FailStartWorker(request, error.what());
  } catch (...) {
    // Anything leaving a thread's body would end the process.
    FailStartWorker(request, "unknown error");
  }
}

// running is cleared because the exception may come after the readiness branch had already set it.
void HomeGatewayManager::FailStartWorker(GatewayStartRequest& request, const std::string& reason) {
  GatewayLog("start worker failed: " + reason);
  {
    std::lock_guard<std::mutex> lock(processMutex);
    KillProcess(daemonProcess);
  }
  DeleteFileQuietly(request.configPath);
  running = false;
  startInProgress = false;
  request.result->Error("ERROR", reason);
}

// The first answered "/status" pushes the stored peers, whose own result is ignored, and ends the
// wait; a failed last try is still followed by a pause.
bool HomeGatewayManager::WaitDaemonReady(int tries, const std::atomic<bool>& cancel) {
  for (int i = 0; i < tries; ++i) {
    if (cancel) return false;
    std::string body;
    if (ControlRequest("GET", "/status", "", body)) {
      PushPeersToDaemon();
      return true;
    }
    if (!PauseUnlessCancelled(kGatewayReadyPauseMs, cancel)) return false;
  }
  return false;
}

// An earlier watchdog is stopped and joined before the next starts, so two loops never run at
// once.
void HomeGatewayManager::StartMonitor() {
  std::lock_guard<std::mutex> lock(watchdogMutex);
  watchdogStop = true;
  if (watchdogThread.joinable()) watchdogThread.join();
  watchdogStop = false;
  watchdogThread = std::thread([this]() { WatchdogLoop(); });
}

void HomeGatewayManager::StopMonitor() {
  std::lock_guard<std::mutex> lock(watchdogMutex);
  watchdogStop = true;
  if (watchdogThread.joinable()) watchdogThread.join();
}

void HomeGatewayManager::CancelStartWorker() {
  startCancel = true;
  if (startThread.joinable()) startThread.join();
}

void HomeGatewayManager::WatchdogLoop() {
  try {
    while (!watchdogStop) {
      for (int i = 0; i < kGatewayWatchdogSlices && !watchdogStop; ++i) Sleep(kGatewayWatchdogSliceMs);
      if (watchdogStop) return;
      // The daemon is checked only while running; a stopped gateway still publishes its status
      // every round.
      if (running) {
        std::optional<DWORD> code;
        {
          std::lock_guard<std::mutex> lock(processMutex);
          // Read under processMutex because start and stop replace daemonProcess from other
          // threads.
          if (daemonProcess) code = daemonProcess.ExitCode();
        }
        // No process, or STILL_ACTIVE, leaves things as they are; any other exit code leads to a
        // relaunch.
        if (code && *code != STILL_ACTIVE) {
          GatewayLog("daemon exited (code=" + std::to_string(*code) +
                     ") \xE2\x80\x94 restarting. See " + daemonLogPath);
          {
            std::lock_guard<std::mutex> lock(processMutex);
            daemonProcess = ChildProcess();
          }
          if (watchdogStop) return;
          GatewayLog(RelaunchDaemon() ? "daemon restarted" : "daemon restart failed");
        }
      }
      if (watchdogStop) return;
      PublishStatus();
    }
  } catch (const std::exception& error) {
    GatewayLog(std::string("watchdog failed: ") + error.what());
  } catch (...) {
    GatewayLog("watchdog failed: unknown error");
  }
}

// Writes the configuration again, launches the daemon, waits with watchdogStop as the cancel flag
// so StopMonitor can cut the wait short, then restores the exit.
bool HomeGatewayManager::RelaunchDaemon() {
  const std::string daemonPath = FindBinary(kDaemonExe);
  if (daemonPath.empty()) {
    GatewayLog("relaunch: daemon binary missing");
    return false;
  }
  if (!WriteDaemonConfig()) {
    GatewayLog("relaunch: cannot write daemon config");
    return false;
  }
  ChildProcess daemon =
      LaunchWithLog(daemonPath, DaemonCommandLine(daemonPath, daemonConfigPath), daemonLogPath);
  if (!daemon) {
    // No daemon will read the key it was just given.
    DeleteFileQuietly(daemonConfigPath);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(processMutex);
    daemonProcess = std::move(daemon);
  }
  if (!WaitDaemonReady(kGatewayReadyTries, watchdogStop)) {
    GatewayLog("relaunch: daemon did not become ready");
    return false;
  }
  std::string address;
  {
    std::lock_guard<std::mutex> lock(processMutex);
    address = exitSocksAddress;
  }
  // A fresh daemon knows no SOCKS exit, so a stored address is sent again; its result does not
  // change the return value.
  if (!address.empty()) SetDaemonSocks(address);
  return true;
}

// The watchdog is joined before the children are killed so it cannot relaunch the daemon; secrets
// and the firewall rule go next, and the status event goes out last.
void HomeGatewayManager::Stop() {
  // A start under way ends first, so it cannot set `running` again after.
  CancelStartWorker();
  StopMonitor();
  {
    std::lock_guard<std::mutex> lock(processMutex);
    KillProcess(exitProcess);
    KillProcess(daemonProcess);
    exitSocksAddress.clear();
  }
  // They hold the private key and the exit's settings; nothing reads them now.
  DeleteSecretFiles(GetProgramDataDirectory());
  // This runs even when nothing was running, and its exit code is not checked.
  RunHiddenWait(NetshPath(), FirewallDeleteRuleCommand());
  running = false;
  GatewayLog("home gateway stopped");
  PublishStatus();
}
