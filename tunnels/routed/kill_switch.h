// The firewall kill switch of the three routed managers: the default policy
// blocks everything and named outbound rules let only the tunnel through.
#ifndef KELVOR_TUNNELS_ROUTED_KILL_SWITCH_H_
#define KELVOR_TUNNELS_ROUTED_KILL_SWITCH_H_

#include <cstdint>

#include "kill_switch_commands.h"
#include "routed_tunnel.h"

// The rule set of the tunnel's engine.
const KillSwitchProfile& KillSwitchProfileOf(const RoutedTunnel& tunnel);

// Returns at once, true, while `kill_switch_active` is set. Otherwise waits
// up to 8000 ms for the start-up cleanup, refuses (log line only) without a
// safe server address or, for the tun2socks engines, TUN address, and then
// sets the crash marker, the block policy and the allow rules, and
// `kill_switch_active`. Start worker: the wait ends as soon as `session` is
// no longer current, and then nothing is applied and the answer is false.
bool EnableKillSwitch(RoutedTunnel& tunnel, uint64_t session);

// Restores the outbound policy, deletes every rule name of the engine,
// clears the crash marker and `kill_switch_active`. Runs every command also
// when nothing was applied, so it doubles as the start-up reset.
void DisableKillSwitch(RoutedTunnel& tunnel);

#endif  // KELVOR_TUNNELS_ROUTED_KILL_SWITCH_H_
