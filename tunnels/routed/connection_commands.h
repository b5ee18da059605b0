// The hidden commands (each one "cmd.exe /C" run) that the steps of a
// routed connection are meant to run. Kept beside the fixed pauses so that
// what measures a connection (the benchmark's floor) counts what the code
// path is meant to run, and an extra command shows as a difference
// instead of raising the floor with it.
#ifndef KELVOR_TUNNELS_ROUTED_CONNECTION_COMMANDS_H_
#define KELVOR_TUNNELS_ROUTED_CONNECTION_COMMANDS_H_

#include <cstdint>

// "ipconfig /flushdns": "start" runs one, the worker one, "stop" one.
inline constexpr int32_t kFlushDnsCommands = 1;
// The removal of orphaned Wintun devices, once per start worker.
inline constexpr int32_t kOrphanWintunCleanupCommands = 1;
// One try of the port wait: one netstat | findstr | findstr pipeline.
inline constexpr int32_t kPortProbeCommands = 1;
// One query for the TUN adapter.
inline constexpr int32_t kAdapterProbeCommands = 1;
// Routing set-up: the default-route query, the adapter's address, weak-host
// sending off, and the delete and add of each of the two /1 routes.
inline constexpr int32_t kRoutingSetupCommands = 7;
// The server's host route: delete then add when set up, delete on teardown.
inline constexpr int32_t kServerRouteSetupCommands = 2;
inline constexpr int32_t kServerRouteTeardownCommands = 1;
// Each usable excluded route: one add at set-up, one delete at teardown.
inline constexpr int32_t kExcludedRouteCommands = 1;
// The adapter's DNS: IPv4 and IPv6 servers, then a flush.
inline constexpr int32_t kTunDnsSetupCommands = 3;
// Routing teardown: the two /1 routes.
inline constexpr int32_t kRoutingTeardownCommands = 2;
// The adapter's DNS back to DHCP, IPv4 and IPv6, then a flush.
inline constexpr int32_t kTunDnsRestoreCommands = 3;

#endif  // KELVOR_TUNNELS_ROUTED_CONNECTION_COMMANDS_H_
