#include "wintun_cleanup.h"

#include <windows.h>

#include <optional>

#include "child_process.h"
#include "data_directory.h"
#include "text_conversion.h"
#include "trust_tunnel_log.h"
#include "wintun_cleanup_command.h"

namespace vpn_plugin {
namespace {

// After the kill, how long PowerShell gets to go.
constexpr DWORD kKillWaitMs = 1000;

DWORD WaitMilliseconds(int32_t timeout_seconds) {
  if (timeout_seconds <= 0) return 0;
  // Kept below INFINITE: a bound is always a bound.
  const uint64_t ms = static_cast<uint64_t>(timeout_seconds) * 1000u;
  return ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
}

}  // namespace

std::wstring PowerShellPath(const std::wstring& install_folder) {
  const std::wstring beside = install_folder + L"\\powershell.exe";
  if (!install_folder.empty() && GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return beside;
  }
  return SystemFolderPath(L"WindowsPowerShell\\v1.0\\powershell.exe");
}

void CleanupOrphanWintunDevices(int32_t timeout_seconds) {
  CleanupOrphanWintunDevicesWith(PowerShellPath(Utf8ToWide(ExecutableFolder())), timeout_seconds);
}

void CleanupOrphanWintunDevicesWith(const std::wstring& powershell, int32_t timeout_seconds) {
  ChildLaunch launch;
  launch.application = powershell;
  launch.command_line = Utf8ToWide(OrphanWintunCleanupCommand());
  DWORD error = 0;
  std::optional<LaunchedChild> child = LaunchHiddenChild(launch, &error);
  if (!child) {
    Log("cleanup CreateProcess failed, err=" + std::to_string(error));
    return;
  }
  if (!child->process.Wait(WaitMilliseconds(timeout_seconds))) {
    // Only PowerShell is ended: a pnputil it started finishes the removal
    // it is in rather than leave a device half removed.
    Log("orphan cleanup overran " + std::to_string(timeout_seconds) +
        "s, force-killing pnputil/powershell");
    child->process.Terminate(1);
    child->process.Wait(kKillWaitMs);
    return;
  }
  Log("orphan wintun cleanup exit=" + std::to_string(child->process.ExitCode().value_or(0)));
}

}  // namespace vpn_plugin
