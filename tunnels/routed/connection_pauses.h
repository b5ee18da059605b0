// The fixed pauses a routed connection waits through on its way up. Kept in
// one place so that what measures the connection (the benchmark's floor)
// reads the same figures the code sleeps.
#ifndef KELVOR_TUNNELS_ROUTED_CONNECTION_PAUSES_H_
#define KELVOR_TUNNELS_ROUTED_CONNECTION_PAUSES_H_

#include <cstdint>

// After the engine's launch, before its port is first probed.
inline constexpr int32_t kLaunchPauseMs = 1500;
// After each port probe that found nothing.
inline constexpr int32_t kPortTryPauseMs = 300;
// After tun2socks's launch, to see whether it ends at once.
inline constexpr int32_t kTun2socksEarlyExitPauseMs = 500;
// After each adapter query that did not find the adapter.
inline constexpr int32_t kAdapterProbePauseMs = 200;
// The adapter needs a moment after it appears, and again after its address,
// before netsh and route accept it.
inline constexpr int32_t kBeforeAddressPauseMs = 500;
inline constexpr int32_t kAfterAddressPauseMs = 300;
// The longest wait for the start-up cleanup, by every engine's worker before
// its launch and by the kill switch before its first rule. Only a start made
// while the cleanup still runs waits at all.
inline constexpr int32_t kStartupCleanupWaitMs = 8000;

#endif  // KELVOR_TUNNELS_ROUTED_CONNECTION_PAUSES_H_
