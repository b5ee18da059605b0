// TUN mode of the Hysteria2 and NaiveProxy managers: tun2socks.exe carries
// everything that enters the Wintun adapter `adapter_name` to the engine's
// SOCKS5 port; routes and DNS then point the machine at the adapter.
#ifndef KELVOR_TUNNELS_ROUTED_TUN2SOCKS_H_
#define KELVOR_TUNNELS_ROUTED_TUN2SOCKS_H_

#include <cstdint>

#include "routed_tunnel.h"
#include "routes.h"

// Removes the Wintun devices earlier runs left as "not present", and logs
// PowerShell's exit code ("orphan wintun cleanup exit=N"). Never fails a
// start. Start worker, once per start, before the engine's pipe exists.
void CleanupOrphanWintunDevices(const RoutedTunnel& tunnel);

// Starts tun2socks, waits for its adapter and sets up routes and DNS; on
// success `tun_running` is set and `tun2socks_process` holds tun2socks.
// When TUN mode does not come up nothing of it is left: Hysteria2 then
// enables the system proxy itself, NaiveProxy leaves that to its worker.
// Start worker only. `cancelled` (when given) is asked between the adapter
// probes and the routing and DNS commands: once it answers true no fallback
// is made and nothing more is added; `tun_running` then tells whether the
// worker must undo TUN mode.
void StartTUN(RoutedTunnel& tunnel, const CancelledTest& cancelled = {});

// Probes the adapter with netsh every 200 ms until it exists (true) or the
// pauses add up to `timeout_ms` (false); 0 or less probes nothing. Ends
// early, false, once `cancelled` answers true.
bool WaitForTunInterface(const RoutedTunnel& tunnel, int32_t timeout_ms,
                         const CancelledTest& cancelled = {});

// Undoes StartTUN: routes, adapter DNS, then tun2socks (waited for up to
// 3000 ms). Does nothing when `tun_running` is clear.
void StopTUN(RoutedTunnel& tunnel);

#endif  // KELVOR_TUNNELS_ROUTED_TUN2SOCKS_H_
