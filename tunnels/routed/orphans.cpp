/*
 * Start-up cleanup: ends leftover engine processes under exe_dir, deletes a crashed run's
 * configuration, then resets the firewall through DisableKillSwitch.
 */
#include "orphans.h"

#include "kill_switch.h"
#include "orphan_processes.h"

void TerminateOrphanProcesses(const RoutedTunnel& tunnel, const std::string& folder,
                              const std::vector<std::string>& names) {
  // Adapts the generic terminator by logging each pid and name through the tunnel.
  TerminateOrphanProcesses(folder, names, [&tunnel](uint32_t pid, const std::string& name) {
    tunnel.Log("terminating orphan process pid=" + std::to_string(pid) + " name=" + name);
  });
}

void CleanupOrphanProcesses(RoutedTunnel& tunnel) {
  const std::vector<std::string> names(std::begin(tunnel.engine.orphan_names),
                                       std::end(tunnel.engine.orphan_names));
  TerminateOrphanProcesses(tunnel, tunnel.exe_dir, names);
  tunnel.DeleteLeftoverConfigFile();
  DisableKillSwitch(tunnel);
}
