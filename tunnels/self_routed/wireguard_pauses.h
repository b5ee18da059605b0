// The fixed pauses of a WireGuard connection, read by the manager, its
// worker, monitor and tools, and by the benchmark's floor. No windows.h here.
#ifndef KELVOR_TUNNELS_SELF_ROUTED_WIREGUARD_PAUSES_H_
#define KELVOR_TUNNELS_SELF_ROUTED_WIREGUARD_PAUSES_H_

#include <cstdint>

// After installing the service the worker asks for the interface up to this
// many times, pausing between tries: 30 x 500 ms, 15 s.
inline constexpr int kWireGuardHandshakeAttempts = 30;
inline constexpr uint32_t kWireGuardHandshakePauseMs = 500;
// Before installing, a previous tunnel service is waited for until it is
// gone, polled every step up to the limit.
inline constexpr uint32_t kWireGuardRemovalLimitMs = 5000;
inline constexpr uint32_t kWireGuardRemovalPollMs = 250;
// Once connected: one "CONNECTED" tick per second.
inline constexpr uint32_t kWireGuardTickMs = 1000;

#endif  // KELVOR_TUNNELS_SELF_ROUTED_WIREGUARD_PAUSES_H_
