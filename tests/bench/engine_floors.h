// The floors of the other engines' rows: each from the pauses its own code
// sleeps, read from the constants that code uses. A pause that only bounds
// a wait from above (an exit wait, a monitor's wake-up) adds nothing: the
// floor stays a lower bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_census.h"
#include "floor_model.h"

namespace kelvor::bench {

// The engines that can get rows of their own beside Hysteria2's.
inline constexpr char kSingBoxRows[] = "singbox";
inline constexpr char kWireGuardRows[] = "wireguard";
std::vector<std::string> KnownEngineRows();

// How many steps of `step_ms` a start-up window of `window_ms` waits
// through: it counts steps until they add up to the window.
int StartupSteps(std::uint32_t window_ms, std::uint32_t step_ms);

// sing-box: "start" -> "CONNECTED" sleeps through the whole start-up window
// with a live engine; "stop" joins a monitor that may be about to wake and
// waits for an engine that may already have ended, so no pause of it counts.
Floor SingBoxStartToConnectedFloor();
Floor SingBoxStopFloor();

// WireGuard through the AmneziaWG service: to "CONNECTED" the worker
// pauses between its interface tries, so the records' tries but the one
// that found it; the wait for an old service to go polls the system, which
// leaves no record, and counts nothing. The stop joins a monitor that may
// be about to wake: no pause of it counts. Neither runs a hidden cmd.exe
// command; its tools are started directly.
Floor WireGuardStartToConnectedFloor(const CommandCensus& recorded);
Floor WireGuardStopFloor();

}  // namespace kelvor::bench
