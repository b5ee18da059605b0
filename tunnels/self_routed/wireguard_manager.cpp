/*
 * Answers the WireGuard method channel and moves the tunnel between states through a generation
 * number, session_counter_. Start raises it and hands the slow work to a start worker thread. Stop
 * and the destructor raise it and join that worker, so a replaced worker sees at its next check
 * that it is no longer current and stops. start_mutex_ keeps each raise together with its join.
 * state_mutex_ makes a worker's "still current?" check and the flag and event changes that follow
 * one step. Init, called at start-up, takes over a tunnel whose interface is already up, so the
 * status monitor starts again without a new start.
 */
#include "wireguard_manager.h"

#include <exception>
#include <filesystem>

#include "channel_args.h"
#include "console_line.h"
#include "privilege.h"
#include "status_event.h"
#include "text_conversion.h"
#include "wireguard_text.h"

namespace {

constexpr char kKeygenFailed[] = "awg genkey/pubkey failed (amneziawg binaries missing?)";
constexpr char kDumpLogsHint[] =
    "(WireGuard runs as a Windows service; see Event Viewer -> Applications -> "
    "AmneziaWGTunnel$kelvor)";

// Uses the throwing overload of exists. An OS error becomes an exception, and HandleMethodCall's
// catch turns it into an "ERROR" reply.
bool PathExists(const std::string& path) {
  return std::filesystem::exists(std::filesystem::path(Utf8ToWide(path)));
}

}  // namespace

WireGuardManager::WireGuardManager(flutter::FlutterEngine* engine)
    : WireGuardManager(engine->messenger()) {}

// paths_ is declared before tools_, so tools_ is built from paths_ that are already set.
WireGuardManager::WireGuardManager(flutter::BinaryMessenger* messenger)
    : method_channel_(messenger, TunnelMethodChannelName("wireguard"), this),
      event_channel_(messenger, TunnelEventChannelName("wireguard")),
      paths_(WireGuardPaths::ForThisProcess()),
      tools_(paths_) {
  WriteConsoleLine(stdout, "KELVOR WireGuard: initialized, engine=" + paths_.amneziawg_exe);
}

// The worker is joined before the monitor is stopped, because a worker that has just declared the
// tunnel connected starts a monitor. In the other order, that monitor would still be joinable when
// the thread members are destroyed.
WireGuardManager::~WireGuardManager() {
  SupersedeWorker();
  StopMonitor();
  // The channels go with the members; the service is left as it is.
}

// start_mutex_ keeps a concurrent Start from replacing start_thread_ between this raise and the
// join. The raise is made under state_mutex_ so that FailStart and DeclareConnected see it
// together with their own checks.
int64_t WireGuardManager::SupersedeWorker() {
  std::lock_guard<std::mutex> lock(start_mutex_);
  int64_t generation;
  {
    std::lock_guard<std::mutex> state(state_mutex_);
    generation = ++session_counter_;
  }
  // Can block for as long as the worker's current tool call or its wait for the service to be
  // removed takes.
  if (start_thread_.joinable()) start_thread_.join();
  return generation;
}

// Each branch answers `result` exactly once. Exceptions from any handler become "ERROR" replies.
void WireGuardManager::HandleMethodCall(const MethodCall& call,
                                        std::unique_ptr<MethodResult> result) {
  const std::string& method = call.method_name();
  try {
    if (method == "init") {
      result->Success(flutter::EncodableValue(Init()));
    } else if (method == "start") {
      // Arguments that are not a map leave all state untouched.
      const auto* args = std::get_if<flutter::EncodableMap>(call.arguments());
      if (args == nullptr) {
        result->Error("INVALID_ARGS", "Expected map arguments for start");
        return;
      }
      Start(*args);
      result->Success();
    } else if (method == "stop") {
      Stop();
      result->Success();
    } else if (method == "status") {
      // connected wins over connecting. When both flags are false, the answer is "DISCONNECTED".
      const char* word = connected_ ? kStatusConnected
                         : connecting_ ? kStatusConnecting
                                       : kStatusDisconnected;
      result->Success(flutter::EncodableValue(std::string(word)));
    } else if (method == "generateKeys") {
      std::string private_key;
      std::string public_key;
      if (!tools_.GenerateKeyPair(private_key, public_key)) {
        result->Error("KEYGEN_FAILED", kKeygenFailed);
        return;
      }
      result->Success(flutter::EncodableValue(flutter::EncodableMap{
          {flutter::EncodableValue("privateKey"), flutter::EncodableValue(private_key)},
          {flutter::EncodableValue("publicKey"), flutter::EncodableValue(public_key)}}));
    } else if (method == "dumpLogs") {
      // Nothing is collected here, so the reply is only a pointer to where the service writes its
      // log.
      result->Success(flutter::EncodableValue(std::string(kDumpLogsHint)));
    } else {
      result->NotImplemented();
    }
  } catch (const std::exception& error) {
    WriteConsoleLine(stderr, std::string("KELVOR WireGuard: exception: ") + error.what());
    result->Error("ERROR", error.what());
  } catch (...) {
    result->Error("ERROR", "Unknown error in WireGuardManager");
  }
}

// Returns false only when a tool is missing. With the interface up it takes the tunnel over;
// otherwise it removes any service left behind.
bool WireGuardManager::Init() {
  std::filesystem::create_directories(std::filesystem::path(Utf8ToWide(paths_.data_dir)));
  if (!PathExists(paths_.amneziawg_exe) || !PathExists(paths_.awg_exe)) {
    WireGuardLog(
        "engine NOT FOUND \xE2\x80\x94 expected amneziawg.exe & awg.exe next to KELVOR.exe. Run "
        "windows/bin/setup_windows_bin.ps1.");
    return false;
  }
  WireGuardLog(std::string("init admin=") + (IsRunningAsAdmin() ? "yes" : "no"));
  if (tools_.IsInterfaceUp()) {
    WireGuardLog("recovered active tunnel '" + paths_.tunnel_name + "'");
    // A monitor of an earlier adoption must not read the baselines while
    // they are reset.
    StopMonitor();
    // Set before the monitor starts, because the monitor loop runs only while connected_ is true.
    connected_ = true;
    connected_at_ = std::chrono::steady_clock::now();
    total_up_ = total_down_ = last_tx_ = last_rx_ = 0;
    // The baseline is taken from the interface's current counters. If they read 5,000,000 bytes
    // sent at adoption, the first tick's upload speed is the amount past 5,000,000, not the whole
    // count.
    tools_.QueryTransfer(last_tx_, last_rx_);
    StartStatusMonitor();
    return true;
  }
  tools_.UninstallTunnelService();
  return true;
}

void WireGuardManager::Start(const flutter::EncodableMap& map) {
  const WireGuardStartArgs args = ReadWireGuardStartArgs(map);
  // Returns before the generation changes, so a start already in progress is not replaced.
  if (args.config.empty()) {
    WireGuardLog("Start aborted \xE2\x80\x94 empty wgConfig");
    SendDisconnected();
    return;
  }
  WireGuardLog(StartLogLine(args));
  std::lock_guard<std::mutex> lock(start_mutex_);
  int64_t generation;
  {
    // The new generation exists before "CONNECTING" goes out, so a worker
    // it supersedes can no longer send anything after it.
    std::lock_guard<std::mutex> state(state_mutex_);
    generation = ++session_counter_;
    SendStatus(kStatusConnecting, kElapsedZero, 0, 0, 0, 0);
    connecting_ = true;
  }
  // Joined outside state_mutex_, because the worker takes state_mutex_ in FailStart and
  // DeclareConnected, and holding it here would deadlock.
  if (start_thread_.joinable()) start_thread_.join();
  // The configuration is copied into the lambda, so the thread does not depend on `map` outliving
  // this call.
  start_thread_ = std::thread([this, generation, config = args.config] {
    StartAsync(generation, config);
  });
}

void WireGuardManager::Stop() {
  WireGuardLog("Stop() requested");
  try {
    // The worker is replaced first so that it cannot install a service after the uninstall below.
    SupersedeWorker();
    connected_ = false;
    connecting_ = false;
    monitor_running_ = false;
    tools_.UninstallTunnelService();
    // connected_ is already false, so a monitor tick that races this event is dropped inside
    // SendStatus. The monitor is joined last and may take up to one tick's sleep to notice.
    SendDisconnected();
    if (monitor_thread_.joinable()) monitor_thread_.join();
    WireGuardLog("Stop() complete");
  } catch (const std::exception& error) {
    WireGuardLog(std::string("Stop() exception: ") + error.what());
    connected_ = false;
    SendDisconnected();
  }
}
