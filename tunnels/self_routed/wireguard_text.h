// What the WireGuard manager says to and reads from its two tools: the
// command lines of awg.exe and amneziawg.exe, the trimming of their output,
// the interface list and the byte counters, and the start call's keys. No
// windows.h here.
#ifndef KELVOR_TUNNELS_SELF_ROUTED_WIREGUARD_TEXT_H_
#define KELVOR_TUNNELS_SELF_ROUTED_WIREGUARD_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include <flutter/encodable_value.h>

// The tunnel and interface name, and the service amneziawg.exe makes for it.
inline constexpr char kWireGuardTunnelName[] = "kelvor";
inline constexpr char kWireGuardServiceName[] = "AmneziaWGTunnel$kelvor";

// A copy without leading and trailing blanks, tabs, carriage returns and
// line feeds.
std::string TrimToolOutput(std::string_view text);

// Whether the white-space separated list holds `name` exactly (case matters).
bool InterfaceListHas(std::string_view list, std::string_view name);

// The sums of "show <tunnel> transfer": one line per peer, "key\treceived\tsent".
struct TransferTotals {
  int64_t sent = 0;
  int64_t received = 0;
  // At least one line gave both of its numbers.
  bool ok = false;
};
TransferTotals ParseTransfer(std::string_view output);

// The command lines, each with its program quoted.
std::string GenkeyCommand(const std::string& awg_exe);
std::string PubkeyCommand(const std::string& awg_exe);
std::string ShowInterfacesCommand(const std::string& awg_exe);
std::string ShowTransferCommand(const std::string& awg_exe, const std::string& tunnel);
std::string InstallTunnelCommand(const std::string& amneziawg_exe, const std::string& conf_path);
std::string UninstallTunnelCommand(const std::string& amneziawg_exe, const std::string& tunnel);

// The bool under `key`; false when it is missing or holds another type.
bool GetBoolArg(const flutter::EncodableMap& args, const char* key);

// What "start" was given; missing or mistyped keys count as absent.
struct WireGuardStartArgs {
  std::string config;
  std::string name;         // "WireGuard" when missing or empty
  std::string server_type;
  bool kill_switch = false;
  bool block_lan = false;
};
WireGuardStartArgs ReadWireGuardStartArgs(const flutter::EncodableMap& args);

// "Start name=... type=... conf_bytes=N kill_switch=0|1 block_lan=0|1".
std::string StartLogLine(const WireGuardStartArgs& args);

#endif  // KELVOR_TUNNELS_SELF_ROUTED_WIREGUARD_TEXT_H_
