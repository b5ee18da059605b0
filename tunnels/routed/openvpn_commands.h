// The command lines of tapctl.exe and openvpn.exe, and what their answers
// mean: tapctl's adapter list, and the handshake markers of openvpn.log.
// No windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_OPENVPN_COMMANDS_H_
#define KELVOR_TUNNELS_ROUTED_OPENVPN_COMMANDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// "\"TAPCTL\" list"
std::string TapctlListCommand(const std::string& tapctl);
// "\"TAPCTL\" create --hwid wintun --name \"NAME\""
std::string TapctlCreateCommand(const std::string& tapctl, const std::string& name);
// Whether tapctl's list names the adapter exactly: one line per adapter, its
// name after the first tab ("{GUID}<TAB>Name") or the whole line. A longer
// name that begins with it ("KELVOR-OpenVPN-old") is another adapter.
bool TapctlListHasAdapter(std::string_view output, std::string_view name);

// "\"EXE\" --config \"CONFIG\" --log \"LOG\" --verb 3"
std::string OpenVpnCommandLine(const std::string& exe, const std::string& config, const std::string& log);

// What one read of openvpn.log found.
struct OvpnLogRead {
  std::vector<std::string> lines;  // to forward: non-empty, one CR dropped
  bool success = false;            // a success marker
  bool auth_failed = false;        // "AUTH_FAILED": it decides, whatever else was read
  std::uint64_t next_offset = 0;   // where the next read starts
};

// Reads the log's bytes `tail`, which start at `offset`: only whole lines
// unless `to_end` (the engine has ended, nothing more will come), so a
// marker written in two pieces is still seen.
OvpnLogRead ScanOvpnLog(std::string_view tail, std::uint64_t offset, bool to_end);

#endif  // KELVOR_TUNNELS_ROUTED_OPENVPN_COMMANDS_H_
