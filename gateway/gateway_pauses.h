// The fixed pauses of the home gateway, read by its start, watchdog, stop
// and country exit, and by what measures them (the benchmark's floor). No
// windows.h here.
#ifndef KELVOR_GATEWAY_GATEWAY_PAUSES_H_
#define KELVOR_GATEWAY_GATEWAY_PAUSES_H_

#include <cstdint>

// The daemon is asked for "/status" up to this many times, with a pause
// after every try that got no 2xx answer: 20 x 300 ms, about 6 s.
inline constexpr int kGatewayReadyTries = 20;
inline constexpr uint32_t kGatewayReadyPauseMs = 300;
// The watchdog looks at the daemon and sends a status event once per round
// of this many slices (10 x 500 ms); a stop is seen within one slice.
inline constexpr int kGatewayWatchdogSlices = 10;
inline constexpr uint32_t kGatewayWatchdogSliceMs = 500;
// A country exit client is given this long to open its port.
inline constexpr uint32_t kGatewayExitListenPauseMs = 800;
// An ended daemon or exit client is waited for up to this long.
inline constexpr uint32_t kGatewayKillWaitMs = 2000;
// The netsh runs (started directly, each waited for) of a start, which
// opens the daemon's port, and of a stop, which deletes the rules again.
inline constexpr int kGatewayStartNetshRuns = 1;
inline constexpr int kGatewayStopNetshRuns = 1;

#endif  // KELVOR_GATEWAY_GATEWAY_PAUSES_H_
