// Command lines of TUN mode's own processes: tun2socks on the Wintun
// adapter and the adapter probe (the removal of Wintun devices that earlier
// runs left behind is the shared wintun_cleanup_command.h). No windows.h
// here.
#ifndef KELVOR_TUNNELS_ROUTED_TUN2SOCKS_COMMANDS_H_
#define KELVOR_TUNNELS_ROUTED_TUN2SOCKS_COMMANDS_H_

#include <cstdint>
#include <string>
#include <string_view>

// "EXE" -device "tun://ADAPTER" -proxy "socks5://127.0.0.1:PORT" -loglevel LEVEL
std::string Tun2socksCommandLine(std::string_view tun2socks_exe, std::string_view adapter_name,
                                 int32_t socks_port, std::string_view log_level);

// Exit code 0 once the adapter exists.
std::string AdapterProbeCommand(std::string_view adapter_name);

#endif  // KELVOR_TUNNELS_ROUTED_TUN2SOCKS_COMMANDS_H_
