// The fixed pauses and bounds of an OpenVPN start, read by its worker and by
// what measures the connection (the benchmark's floor). No windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_OPENVPN_PAUSES_H_
#define KELVOR_TUNNELS_ROUTED_OPENVPN_PAUSES_H_

#include <cstdint>

// openvpn.log is read right after the launch and then after each pause, up
// to this many reads: 60 x 500 ms, about 30 s.
inline constexpr int kOpenVpnHandshakeTries = 60;
inline constexpr int32_t kOpenVpnHandshakePauseMs = 500;
// After the handshake the adapter's address is asked for up to this many
// times, with a pause after every try that finds none: 5 x 200 ms, 1 s.
inline constexpr int kOpenVpnAddressTries = 5;
inline constexpr int32_t kOpenVpnAddressPauseMs = 200;
// How long an engine the worker ends (refused, timed out) is waited for.
inline constexpr uint32_t kOpenVpnEndedEngineWaitMs = 2000;
// One tapctl.exe run, its output included; a run that hangs is ended.
inline constexpr uint32_t kTapctlRunBoundMs = 15000;

#endif  // KELVOR_TUNNELS_ROUTED_OPENVPN_PAUSES_H_
