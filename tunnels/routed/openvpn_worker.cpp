// The OpenVPN start worker: the adapter, the profile on disk, openvpn.exe
// and its handshake, the adapter's address, the kill switch, "CONNECTED".
// Every failure after the profile is written deletes it: it holds the
// profile's inline keys.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "child_process.h"
#include "kill_switch.h"
#include "open_vpn_manager.h"
#include "openvpn_commands.h"
#include "openvpn_pauses.h"
#include "privilege.h"
#include "process_output_reader.h"
#include "text_conversion.h"
#include "tun2socks.h"

namespace {

constexpr char kDash[] = "\xE2\x80\x94";
constexpr int32_t kStartupCleanupWaitMs = 8000;

std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::path(Utf8ToWide(utf8)); }

// openvpn.log as this run starts it: empty, so that an earlier run's
// markers cannot decide this one. When it cannot be removed, the reading
// starts after what is there (and follows the engine's truncation).
uint64_t StartLogEmpty(const std::string& log_path) {
  std::error_code error;
  std::filesystem::remove(FsPath(log_path), error);
  const uintmax_t left = std::filesystem::file_size(FsPath(log_path), error);
  return error ? 0 : static_cast<uint64_t>(left);
}

}  // namespace

void OpenVpnManager::StartAsync(OpenVpnStartRequest& request) {
  tunnel_.RunWorker(
      [&](RoutedTunnel::WorkerProgress& progress) { RunStart(request, progress); },
      [this](const std::string& what) { tunnel_.WriteNativeLog("exception in async start: " + what); });
}

void OpenVpnManager::RunStart(const OpenVpnStartRequest& request, RoutedTunnel::WorkerProgress& progress) {
  RoutedTunnel& t = tunnel_;
  const uint64_t session = request.session;
  const auto log = [&t](const std::string& line) { t.WriteNativeLog(line); };
  const auto fail = [&t] {
    t.DeleteConfigFile();
    t.SendDisconnected();
  };

  t.Log("[ASYNC session=" + std::to_string(session) + "] starting for " + request.name);
  if (t.TeardownPreviousConnection()) {
    t.DeleteConfigFile();
    if (t.CancelledAt(session, "after teardown")) return;
  }
  // The start-up cleanup ends every openvpn.exe of the install folder, so
  // nothing is launched while it runs.
  if (!t.WaitStartupCleanupUnlessCancelled(session, kStartupCleanupWaitMs)) {
    t.CancelledAt(session, "before launch");
    return;
  }
  // A worker cancelled during its handshake left its engine behind.
  if (t.EndLeftoverProcesses()) t.DeleteConfigFile();
  t.FlushDnsCache();

  if (!std::filesystem::exists(FsPath(t.engine_exe))) {
    log("binary not found at " + t.engine_exe + " " + kDash + " aborting");
    t.SendDisconnected();
    return;
  }
  if (!EnsureWintunAdapter()) {
    log(std::string("EnsureWintunAdapter() FAILED ") + kDash +
        " tapctl.exe could not create the Wintun adapter. Aborting connect.");
    t.SendDisconnected();
    return;
  }

  std::filesystem::create_directories(FsPath(t.data_dir));
  progress.config_written = true;
  {
    // Byte for byte: the profile's own line ends.
    std::ofstream file(FsPath(t.config_path), std::ios::binary | std::ios::trunc);
    if (file) file << request.config;
    if (!file) {
      log("failed to write " + t.config_path + " " + kDash + " check %LOCALAPPDATA%\\KELVOR write permissions");
      file.close();
      fail();
      return;
    }
  }
  log("config written to " + t.config_path);
  const uint64_t log_offset = StartLogEmpty(t.log_path);

  CleanupOrphanWintunDevices(t);

  log("launching openvpn.exe (config+log paths in args)");
  ChildLaunch launch =
      ChildLaunch::FromUtf8(t.engine_exe, OpenVpnCommandLine(t.engine_exe, t.config_path, t.log_path), t.exe_dir);
  launch.capture_output = true;
  DWORD launch_error = 0;
  std::optional<LaunchedChild> child = LaunchHiddenChild(launch, &launch_error);
  if (!child) {
    log("CreateProcess(openvpn.exe) FAILED gle=" + std::to_string(launch_error));
    fail();
    return;
  }
  log("openvpn.exe started pid=" + std::to_string(child->process.pid()));
  if (!t.AdoptEngine(session, std::move(*child), NativeLogOutputLines(t.engine.output_tag), progress)) return;

  if (!WaitForHandshake(session, log_offset)) return;
  log(std::string("handshake OK ") + kDash + " Initialization Sequence Completed");
  if (t.CancelledAt(session, "after handshake")) return;
  t.tun_running = true;

  std::string address;
  for (int attempt = 0; attempt < kOpenVpnAddressTries && address.empty(); ++attempt) {
    address = GetAdapterIPv4(Utf8ToWide(t.adapter_name));
    if (address.empty()) t.SleepUnlessCancelled(session, kOpenVpnAddressPauseMs);
  }
  if (address.empty()) {
    log("warning: could not detect wintun IP after 1s, kill-switch will use placeholder " + t.tun_ip);
  } else if (address != t.tun_ip) {
    log("real wintun IP " + address + " (was placeholder " + t.tun_ip + ")");
    t.tun_ip = address;
  }

  if (t.kill_switch_enabled && IsRunningAsAdmin()) {
    progress.kill_switch = !t.kill_switch_active;
    // False only when cancelled while it waited: nothing was applied, and
    // the engine is left to the stop or start that cancelled us.
    if (!EnableKillSwitch(t, session)) {
      t.CancelledAt(session, "before kill switch");
      return;
    }
  }
  progress.timer_started = true;
  t.ConnectUp();
  log(std::string("CONNECTED ") + kDash + " tunnel up");
}

void OpenVpnManager::FailAfterLaunch(DWORD wait_ms) {
  RoutedTunnel& t = tunnel_;
  TerminateAndClose(t.engine_process, wait_ms);
  t.engine_output = nullptr;
  t.DeleteConfigFile();
  t.SendDisconnected();
}
