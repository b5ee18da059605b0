// The fixed pauses of a sing-box connection, read by the manager and by the
// benchmark's floor. No windows.h here.
#ifndef KELVOR_TUNNELS_SELF_ROUTED_SINGBOX_PAUSES_H_
#define KELVOR_TUNNELS_SELF_ROUTED_SINGBOX_PAUSES_H_

#include <cstdint>

// The start-up window: the engine is looked at every step until the steps
// add up to the window; one that lives through all of them (13 waits, 2.6 s)
// counts as connected.
inline constexpr uint32_t kSingBoxStartupStepMs = 200;
inline constexpr uint32_t kSingBoxStartupWindowMs = 2500;
// Once connected: one "CONNECTED" tick per second.
inline constexpr uint32_t kSingBoxTickMs = 1000;
// How long a teardown waits for the terminated engine to end.
inline constexpr uint32_t kSingBoxExitWaitMs = 3000;
// How often the output reader looks for output, and so how long a teardown
// waits for it at most once the engine has ended.
inline constexpr uint32_t kSingBoxReaderPollMs = 20;

#endif  // KELVOR_TUNNELS_SELF_ROUTED_SINGBOX_PAUSES_H_
