// Before every TrustTunnel launch: removes the Wintun devices that Windows
// still lists after their adapter has gone, which would otherwise pile up
// and can keep the engine from creating its own. PowerShell is started
// directly and waited for only so long, because Start runs on the platform
// thread; the routine never fails its caller.
#ifndef KELVOR_PLUGIN_WINTUN_CLEANUP_H_
#define KELVOR_PLUGIN_WINTUN_CLEANUP_H_

#include <cstdint>
#include <string>

namespace vpn_plugin {

inline constexpr int32_t kOrphanCleanupTimeoutSeconds = 6;

// Runs the clean-up with the PowerShell of PowerShellPath for the install
// folder (KELVOR.exe's), waiting at most `timeout_seconds` before ending it.
void CleanupOrphanWintunDevices(int32_t timeout_seconds = kOrphanCleanupTimeoutSeconds);

// The same with the program at `powershell` (a full path).
void CleanupOrphanWintunDevicesWith(const std::wstring& powershell, int32_t timeout_seconds);

// The powershell.exe in `install_folder` when there is one, else the
// system's (System32\WindowsPowerShell\v1.0). Never a search of the current
// folder or PATH: the clean-up runs elevated, and a powershell.exe planted
// there would run with it.
std::wstring PowerShellPath(const std::wstring& install_folder);

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_WINTUN_CLEANUP_H_
