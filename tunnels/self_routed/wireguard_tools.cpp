/*
 * Gives the manager its tool calls: ForThisProcess fixes every path once, and each public method
 * builds a command line with the text helpers, passes it through Run, trims or parses the output,
 * and logs what went wrong. Run turns a bounded child run into one exit code, so callers only
 * check for zero. The tool methods read paths through a reference, so the WireGuardPaths they were
 * built with must outlive them.
 */
#include "wireguard_tools.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "bounded_tool.h"
#include "data_directory.h"
#include "native_log.h"
#include "text_conversion.h"
#include "wireguard_pauses.h"
#include "wireguard_text.h"

namespace {

// The code the header gives for a run that overran its bound; being nonzero, callers treat it as
// failure.
constexpr int32_t kStillActive = 259;

// A service manager or service handle, closed once.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

}  // namespace

void WireGuardLog(const std::string& message) { WriteNativeLog("WireGuard/native", message); }

WireGuardPaths WireGuardPaths::ForThisProcess() {
  WireGuardPaths paths;
  paths.tunnel_name = kWireGuardTunnelName;
  paths.service_name = kWireGuardServiceName;
  paths.exe_dir = ExecutableFolder();
  paths.amneziawg_exe = paths.exe_dir + "\\amneziawg.exe";
  paths.awg_exe = paths.exe_dir + "\\awg.exe";
  const std::optional<std::wstring> local = LocalAppDataFolder();
  // Without a local app-data folder the root falls back beside the executable: exe_dir "C:\App"
  // gives conf_path "C:\App\data\wireguard\kelvor.conf".
  const std::string root = local ? WideToUtf8(*local) + "\\KELVOR" : paths.exe_dir + "\\data";
  paths.data_dir = root + "\\wireguard";
  paths.conf_path = paths.data_dir + "\\" + paths.tunnel_name + ".conf";
  return paths;
}

WireGuardToolRun WireGuardTools::Run(const std::string& program, const std::string& command_line,
                                     uint32_t timeout_ms, const char* what,
                                     const std::optional<std::string>& input) const {
  const BoundedToolRun run =
      RunBoundedTool(ChildLaunch::FromUtf8(program, command_line), timeout_ms, input);
  WireGuardToolRun result;
  result.output = run.output;
  // A run that never started keeps code -1, though its output is still copied.
  if (!run.started) return result;
  if (run.timed_out) {
    WireGuardLog(std::string(what) + " gave no answer within " + std::to_string(timeout_ms) +
                 " ms; ended");
    result.code = kStillActive;
    return result;
  }
  result.code = static_cast<int32_t>(run.exit_code);
  return result;
}

bool WireGuardTools::GenerateKeyPair(std::string& private_key, std::string& public_key) const {
  private_key.clear();
  public_key.clear();
  // Both keys are cleared first, so every false return leaves them empty.
  if (!std::filesystem::exists(std::filesystem::path(Utf8ToWide(paths_.awg_exe)))) return false;
  const WireGuardToolRun genkey =
      Run(paths_.awg_exe, GenkeyCommand(paths_.awg_exe), kKeyTimeoutMs, "awg genkey");
  if (genkey.code != 0) return false;
  std::string secret = TrimToolOutput(genkey.output);
  if (secret.empty()) return false;
  const WireGuardToolRun pubkey =
      Run(paths_.awg_exe, PubkeyCommand(paths_.awg_exe), kKeyTimeoutMs, "awg pubkey", secret);
  if (pubkey.code != 0) return false;
  std::string derived = TrimToolOutput(pubkey.output);
  if (derived.empty()) return false;
  // The keys are handed out only after both runs succeeded and gave non-empty text.
  private_key = std::move(secret);
  public_key = std::move(derived);
  return true;
}

bool WireGuardTools::InstallTunnelService(const std::string& conf_path) const {
  const WireGuardToolRun run =
      Run(paths_.amneziawg_exe, InstallTunnelCommand(paths_.amneziawg_exe, conf_path),
          kInstallTimeoutMs, "installtunnelservice");
  const std::string said = TrimToolOutput(run.output);
  // The tool's text is logged even on success, before the exit code is checked.
  if (!said.empty()) WireGuardLog("installtunnelservice: " + said);
  if (run.code != 0) {
    WireGuardLog("installtunnelservice rc=" + std::to_string(run.code) +
                 " (needs administrator; is KELVOR elevated?)");
    return false;
  }
  return true;
}

bool WireGuardTools::UninstallTunnelService() const {
  const WireGuardToolRun run =
      Run(paths_.amneziawg_exe, UninstallTunnelCommand(paths_.amneziawg_exe, paths_.tunnel_name),
          kUninstallTimeoutMs, "uninstalltunnelservice");
  if (run.code != 0) {
    // The callers go on either way; the log tells why a service stayed.
    const std::string said = TrimToolOutput(run.output);
    WireGuardLog("uninstalltunnelservice rc=" + std::to_string(run.code) +
                 (said.empty() ? std::string() : ": " + said));
  }
  // The tunnel file is deleted whatever the tool answered; a file or folder that is already
  // missing is not logged.
  if (!DeleteFileW(Utf8ToWide(paths_.conf_path).c_str())) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      WireGuardLog("could not delete " + paths_.conf_path + " (error " + std::to_string(error) +
                   ")");
    }
  }
  return true;
}

void WireGuardTools::WaitForServiceRemoval(uint32_t limit_ms) const {
  const std::wstring name = Utf8ToWide(paths_.service_name);
  // Each pass opens fresh handles, holds them through the sleep, and closes them at its end.
  // Failing to open the manager also ends the wait. With limit_ms 1000 and 250 ms polls, waited
  // takes 0, 250, 500 and 750, so there are at most four sleeps.
  for (uint32_t waited = 0; waited < limit_ms; waited += kWireGuardRemovalPollMs) {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return;
    ServiceHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
    if (!service) return;
    Sleep(kWireGuardRemovalPollMs);
  }
}

bool WireGuardTools::IsInterfaceUp() const {
  const WireGuardToolRun run = Run(paths_.awg_exe, ShowInterfacesCommand(paths_.awg_exe),
                                   kQueryTimeoutMs, "awg show interfaces");
  // The exit code must be zero and the list must hold the tunnel name exactly.
  return run.code == 0 && InterfaceListHas(run.output, paths_.tunnel_name);
}

bool WireGuardTools::QueryTransfer(int64_t& sent, int64_t& received) const {
  sent = 0;
  received = 0;
  const WireGuardToolRun run =
      Run(paths_.awg_exe, ShowTransferCommand(paths_.awg_exe, paths_.tunnel_name),
          kQueryTimeoutMs, "awg show transfer");
  // On a failed run both counters stay at the zero set above.
  if (run.code != 0) return false;
  const TransferTotals totals = ParseTransfer(run.output);
  // The sums are written even when ok is false, which happens when no line gave both numbers.
  sent = totals.sent;
  received = totals.received;
  return totals.ok;
}
