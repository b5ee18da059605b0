// The fixed pauses of a TrustTunnel run, read by the manager and by the
// benchmark's floor. No windows.h here.
#ifndef KELVOR_PLUGIN_TRUST_TUNNEL_PAUSES_H_
#define KELVOR_PLUGIN_TRUST_TUNNEL_PAUSES_H_

#include <cstdint>

// An engine that lives this long after a start without printing a connect
// marker is taken as connected.
inline constexpr uint32_t kConnectFallbackMs = 8000;
// After the first connect marker, the route table is dumped this much later.
inline constexpr uint32_t kPostConnectRouteDumpMs = 6000;
// How long a stop waits for the terminated engine to end.
inline constexpr uint32_t kEngineExitWaitMs = 3000;
// The monitor's pause when the engine's pipe holds nothing.
inline constexpr uint32_t kMonitorPollMs = 100;
// The bound of the orphan Wintun clean-up before every launch is
// kOrphanCleanupTimeoutSeconds (wintun_cleanup.h).

// The outside commands of a run, for the benchmark's floor. A start runs
// the two split-route deletions and the DNS flush through cmd.exe and the
// orphan Wintun clean-up's PowerShell directly, then launches the engine;
// a stop runs the deletions and the flush again. Bypass routes add one
// command per IPv4 endpoint with a known physical gateway.
inline constexpr int kTrustTunnelStartCommands = 3;
inline constexpr int kTrustTunnelStartDirectRuns = 1;
inline constexpr int kTrustTunnelStopCommands = 3;

#endif  // KELVOR_PLUGIN_TRUST_TUNNEL_PAUSES_H_
