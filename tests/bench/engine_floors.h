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
inline constexpr char kOpenVpnRows[] = "openvpn";
inline constexpr char kGatewayRows[] = "gateway";
inline constexpr char kTrustTunnelRows[] = "trusttunnel";
inline constexpr char kNaiveProxyRows[] = "naiveproxy";
std::vector<std::string> KnownEngineRows();
// Hysteria2 itself, a row only the cycle mode takes (the repetitions
// always time it).
inline constexpr char kHysteria2Rows[] = "hysteria2";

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

// OpenVPN with no adapter address to be found: to "CONNECTED" the
// prescribed commands at the fastest calibration run, and the pause after
// every address try when the worker says it found none (when it found one,
// the first try may have: nothing counts). The handshake's first read may
// find the marker, so its pauses count nothing. The stop runs its flush;
// its wait for the ended engine bounds it from above only.
inline constexpr char kOpenVpnNoAddressLine[] = "[OpenVPN/native] warning: could not detect wintun IP";
// Whether KELVOR's output added in a stretch holds that line.
bool OpenVpnFoundNoAddress(const std::string& output_added);
Floor OpenVpnStartToConnectedFloor(const CommandCensus& prescribed, double command_cost_ms, bool found_no_address);
Floor OpenVpnStopFloor(const CommandCensus& prescribed, double command_cost_ms);

// The home gateway: its netsh runs at the fastest direct run timed before
// the stretch. The start's readiness tries find a daemon that listens at
// once (a failed try would add a pause), and the stop's join of the
// watchdog and its wait for the ended daemon bound it from above only.
Floor GatewayFloor(const CommandCensus& prescribed, double direct_run_cost_ms);

// TrustTunnel through the plug-in, an engine that prints its connect
// marker at once: to state 2 its hidden commands at the fastest cmd.exe
// run and the Wintun clean-up's PowerShell at the fastest direct run; the
// monitor's first read may find the marker, so its pauses count nothing.
// When the engine printed no marker and the fallback marked the run
// connected (its line in KELVOR's output of the stretch), the fallback's
// wait counts whole. The stop's wait for the terminated engine and its
// join of the monitor bound it from above only: its commands alone.
inline constexpr char kTrustTunnelFallbackLine[] =
    "KELVOR TrustTunnel: 8s fallback, process running, marking connected";
bool TrustTunnelConnectedByFallback(const std::string& output_added);
Floor TrustTunnelStartFloor(const CommandCensus& prescribed, double command_cost_ms, double direct_run_cost_ms,
                            bool by_fallback);
Floor TrustTunnelStopFloor(const CommandCensus& prescribed, double command_cost_ms);

}  // namespace kelvor::bench
