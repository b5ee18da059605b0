// Engines of an earlier run still running when the program starts.
#ifndef KELVOR_TUNNELS_ROUTED_ORPHANS_H_
#define KELVOR_TUNNELS_ROUTED_ORPHANS_H_

#include <string>
#include <vector>

#include "routed_tunnel.h"

// Ends, without waiting, every process named one of `names` (any letter
// case) whose image lies inside `folder` (UTF-8), logging each. An empty
// folder ends nothing. Processes that cannot be opened are skipped quietly.
void TerminateOrphanProcesses(const RoutedTunnel& tunnel, const std::string& folder,
                              const std::vector<std::string>& names);

// The start-up hook: the engine's leftovers and tun2socks from `exe_dir`,
// the configuration a crashed run left, then DisableKillSwitch, which
// resets the firewall whether or not a kill switch was left behind.
// Start-up cleanup thread.
void CleanupOrphanProcesses(RoutedTunnel& tunnel);

#endif  // KELVOR_TUNNELS_ROUTED_ORPHANS_H_
