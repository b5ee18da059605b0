#include "trust_tunnel_vpn_manager.h"

#include <string>
#include <system_error>
#include <utility>

#include "command_runner.h"
#include "dns_flush.h"
#include "engine_command_line.h"
#include "physical_gateway.h"
#include "split_routes.h"
#include "text_conversion.h"
#include "trust_tunnel_files.h"
#include "trust_tunnel_log.h"
#include "trust_tunnel_pauses.h"
#include "wintun_cleanup.h"

namespace vpn_plugin {
namespace {

constexpr int32_t kDisconnected = static_cast<int32_t>(VpnManagerState::kDisconnected);
constexpr int32_t kConnecting = static_cast<int32_t>(VpnManagerState::kConnecting);

std::string ConfigPath() { return GetDataDirectory() + "\\" + kConfigFileName; }

// The path the engine is given: `path` itself when it is ASCII, else its
// short form, else a copy under the install folder.
std::string EngineConfigPath(const std::string& path, const std::string& config) {
  if (!HasNonAsciiByte(path)) return path;
  const std::string short_path = GetShortAsciiPath(path);
  if (!short_path.empty()) {
    Log("non-ASCII config dir, using 8.3 path");
    return short_path;
  }
  CreateFolders(GetInstallDirectory() + "\\data\\trusttunnel");
  const std::string fallback = AsciiFallbackConfigPath();
  if (WriteConfigFile(fallback, config)) {
    Log("8.3 disabled, wrote ASCII fallback config to install dir");
    return fallback;
  }
  Log("WARN - ASCII fallback write failed, using original path");
  return path;
}

}  // namespace

TrustTunnelVpnManager::TrustTunnelVpnManager(std::shared_ptr<SharedEventSink> sink)
    : run_state(std::make_shared<RunState>(std::move(sink))),
      bypass_routes(BypassRouteEffects{RunHiddenCommand, PhysicalGateway, Log}),
      saved_metrics(Log) {
  // A run that crashed left its configuration, credentials and all, in
  // both places. The plug-in's registration makes the manager before any
  // channel call can start an engine of this run, so no reader is left.
  DeleteConfigFiles();
}

TrustTunnelVpnManager::~TrustTunnelVpnManager() { StopProcess(); }

std::optional<ApiError> TrustTunnelVpnManager::Start(const std::string& server_name,
                                                     const std::string& config) {
  std::lock_guard<std::mutex> lock(mutex);
  Log("Start() called for " + server_name);
  StopProcess();
  CleanupOrphanWintunDevices(kOrphanCleanupTimeoutSeconds);
  ClearSplitDefaultRoutes();
  FlushDnsCacheWithPrefix(kConsolePrefix);
  saved_metrics.DeprioritizeOtherInterfaces();
  bypass_routes.AddEndpointBypassRoutes(config);
  run_state->Set(kConnecting);

  const std::string dir = GetDataDirectory();
  CreateFolders(dir);
  Log("config_dir=" + dir);
  Log("config size=" + std::to_string(config.size()) + " bytes");
  const std::string path = ConfigPath();
  if (!WriteConfigFile(path, config)) {
    Log("ERROR - cannot open config file for writing");
    return FailStart("config_write_error", "Failed to write TrustTunnel config");
  }
  Log("config written to " + path);

  const std::string exe = GetInstallDirectory();
  const std::string engine_path = exe + "\\" + kEngineFileName;
  if (!FileExists(engine_path)) {
    Log("ERROR - binary not found: " + engine_path);
    return FailStart("binary_not_found", std::string(kEngineFileName) + " not found in " + exe);
  }

  const std::string command_line = EngineCommandLine(engine_path, EngineConfigPath(path, config));
  Log("cmd_line=" + command_line);
  // By its full path, with only its own pipe end inherited: no other
  // engine's pipe stays open through it.
  ChildLaunch launch = ChildLaunch::FromUtf8(engine_path, command_line, exe);
  launch.capture_output = true;
  DWORD error = 0;
  std::optional<LaunchedChild> child = LaunchHiddenChild(launch, &error);
  if (!child) {
    Log("ERROR - CreateProcess failed, error=" + std::to_string(error));
    return FailStart("process_start_error", "Failed to start trusttunnel_client.exe");
  }
  Log("process started, pid=" + std::to_string(child->process.pid()));
  process = std::make_shared<const ChildProcess>(std::move(child->process));
  stdout_read = std::move(child->output);
  should_stop = false;
  const uint64_t run = run_state->BeginRun();
  try {
    monitor_thread = std::thread(&TrustTunnelVpnManager::MonitorOutput, this, run);
    std::thread(ConnectFallbackWorker, run_state, process, run).detach();
  } catch (const std::system_error&) {
    Log("ERROR - cannot start the engine's monitor");
    StopProcess();
    run_state->Set(kDisconnected);
    return ApiError{"process_start_error", "Failed to start trusttunnel_client.exe",
                    flutter::EncodableValue()};
  }
  return std::nullopt;
}

ApiError TrustTunnelVpnManager::FailStart(const char* code, const std::string& message) {
  // No engine of this run reads the files, and nothing of the run is left
  // to need the routes and metrics.
  DeleteConfigFiles();
  bypass_routes.RemoveEndpointBypassRoutes();
  saved_metrics.RestoreInterfaceMetrics();
  run_state->Set(kDisconnected);
  return ApiError{code, message, flutter::EncodableValue()};
}

std::optional<ApiError> TrustTunnelVpnManager::Stop() {
  std::lock_guard<std::mutex> lock(mutex);
  StopProcess();
  ClearSplitDefaultRoutes();
  FlushDnsCacheWithPrefix(kConsolePrefix);
  run_state->Set(kDisconnected);
  return std::nullopt;
}

std::optional<ApiError> TrustTunnelVpnManager::UpdateConfiguration(const std::string* /*server_name*/,
                                                                   const std::string* /*config*/) {
  return std::nullopt;
}

std::variant<VpnManagerState, ApiError> TrustTunnelVpnManager::GetCurrentState() {
  return static_cast<VpnManagerState>(run_state->State());
}

void TrustTunnelVpnManager::StopProcess() {
  should_stop = true;
  // From here no worker of the run changes the state.
  run_state->EndRun();
  if (process && process->Running()) {
    process->Terminate(0);
    process->Wait(kEngineExitWaitMs);
  }
  if (monitor_thread.joinable()) monitor_thread.join();
  process.reset();
  stdout_read.reset();
  DeleteConfigFiles();
  bypass_routes.RemoveEndpointBypassRoutes();
  saved_metrics.RestoreInterfaceMetrics();
}

void TrustTunnelVpnManager::DeleteConfigFiles() const {
  DeleteFileQuietly(ConfigPath());
  // The install folder's copy too, whether or not this run wrote one: it
  // holds the credentials in a folder every user can read.
  DeleteFileQuietly(AsciiFallbackConfigPath());
}

}  // namespace vpn_plugin
