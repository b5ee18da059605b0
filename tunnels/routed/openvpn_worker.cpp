// The OpenVPN start worker, on the routed engines' skeleton: the adapter,
// the profile on disk, openvpn.exe and its handshake, the adapter's
// address, the kill switch, "CONNECTED". Every failure after the profile is
// written deletes it: it holds the profile's inline keys.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "child_process.h"
#include "open_vpn_manager.h"
#include "openvpn_commands.h"
#include "openvpn_pauses.h"
#include "privilege.h"
#include "process_output_reader.h"
#include "routed_start.h"
#include "text_conversion.h"
#include "tun2socks.h"

namespace {

constexpr char kDash[] = "\xE2\x80\x94";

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

  RoutedWorkerLines lines;
  lines.binary_missing = [&t, log] { log("binary not found at " + t.engine_exe + " " + kDash + " aborting"); };
  lines.launch_failed = [=](DWORD error) { log("CreateProcess(openvpn.exe) FAILED gle=" + std::to_string(error)); };
  lines.launched = [=](DWORD pid) { log("openvpn.exe started pid=" + std::to_string(pid)); };
  lines.connected = [=] { log(std::string("CONNECTED ") + kDash + " tunnel up"); };

  // Where this run's part of openvpn.log begins.
  uint64_t log_offset = 0;
  RoutedEngineSteps steps;
  steps.prepare = [&](RoutedTunnel::WorkerProgress& done) -> std::optional<ChildLaunch> {
    if (!EnsureWintunAdapter()) {
      log(std::string("EnsureWintunAdapter() FAILED ") + kDash +
          " tapctl.exe could not create the Wintun adapter. Aborting connect.");
      return std::nullopt;
    }
    std::filesystem::create_directories(FsPath(t.data_dir));
    done.config_written = true;
    {
      // Byte for byte: the profile's own line ends.
      std::ofstream file(FsPath(t.config_path), std::ios::binary | std::ios::trunc);
      if (file) file << request.config;
      if (!file) {
        log("failed to write " + t.config_path + " " + kDash + " check %LOCALAPPDATA%\\KELVOR write permissions");
        return std::nullopt;
      }
    }
    log("config written to " + t.config_path);
    log_offset = StartLogEmpty(t.log_path);
    CleanupOrphanWintunDevices(t);
    log("launching openvpn.exe (config+log paths in args)");
    return ChildLaunch::FromUtf8(t.engine_exe, OpenVpnCommandLine(t.engine_exe, t.config_path, t.log_path),
                                 t.exe_dir);
  };
  steps.output = NativeLogOutputLines(t.engine.output_tag);
  // openvpn.log's markers in place of a port: the engine serves no local one.
  steps.await_engine = [&] {
    if (!WaitForHandshake(session, log_offset)) return false;
    log(std::string("handshake OK ") + kDash + " Initialization Sequence Completed");
    return !t.CancelledAt(session, "after handshake");
  };
  // openvpn.exe brings up its own adapter, routes and DNS: what is left is
  // the adapter's address for the kill switch, and the kill switch.
  steps.bring_up = [&](RoutedTunnel::WorkerProgress& done) {
    t.tun_running = true;
    LearnAdapterAddress(session);
    // False only when cancelled while it waited: nothing was applied, and
    // the engine is left to the stop or start that cancelled us.
    if (t.kill_switch_enabled && IsRunningAsAdmin() && !t.EnableKillSwitchForStart(session, done)) {
      t.CancelledAt(session, "before kill switch");
      return false;
    }
    return true;
  };

  t.Log("[ASYNC session=" + std::to_string(session) + "] starting for " + request.name);
  // Start stored server_ip itself.
  RunEngineStart(t, session, std::nullopt, progress, lines, steps);
}

void OpenVpnManager::LearnAdapterAddress(uint64_t session) {
  RoutedTunnel& t = tunnel_;
  std::string address;
  for (int attempt = 0; attempt < kOpenVpnAddressTries && address.empty(); ++attempt) {
    address = GetAdapterIPv4(Utf8ToWide(t.adapter_name));
    if (address.empty()) t.SleepUnlessCancelled(session, kOpenVpnAddressPauseMs);
  }
  if (address.empty()) {
    t.WriteNativeLog("warning: could not detect wintun IP after 1s, kill-switch will use placeholder " + t.tun_ip);
  } else if (address != t.tun_ip) {
    t.WriteNativeLog("real wintun IP " + address + " (was placeholder " + t.tun_ip + ")");
    t.tun_ip = address;
  }
}

void OpenVpnManager::FailAfterLaunch(DWORD wait_ms) {
  RoutedTunnel& t = tunnel_;
  TerminateAndClose(t.engine_process, wait_ms);
  t.engine_output = nullptr;
  FailWithoutEngine(t);
}
