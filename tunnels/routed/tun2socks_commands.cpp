/*
 * Builds the command strings that launch tun2socks on the adapter and that probe whether the
 * adapter exists.
 */
#include "tun2socks_commands.h"

std::string Tun2socksCommandLine(std::string_view tun2socks_exe, std::string_view adapter_name,
                                 int32_t socks_port, std::string_view log_level) {
  std::string line(1, '"');
  line.append(tun2socks_exe);
  line += "\" -device \"tun://";
  line.append(adapter_name);
  line += "\" -proxy \"socks5://127.0.0.1:" + std::to_string(socks_port) + "\" -loglevel ";
  line.append(log_level);
  return line;
}

std::string AdapterProbeCommand(std::string_view adapter_name) {
  // Both output streams go to nul, so only netsh's exit code tells whether the named interface
  // exists.
  return "netsh interface show interface name=\"" + std::string(adapter_name) + "\" >nul 2>&1";
}
