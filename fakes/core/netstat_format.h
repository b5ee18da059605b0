// netstat: its options and the Windows layout of its table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::fakes {

struct NetstatOptions {
  bool all = false;        // -a: listening TCP sockets and UDP too
  bool pids = false;       // -o: PID column
  std::string protocol;    // -p: "TCP", "UDP", "TCPV6", "UDPV6"; empty for all
};

NetstatOptions ParseNetstatArguments(const std::vector<std::string>& args);

struct NetstatRow {
  std::string protocol;    // "TCP" or "UDP"
  std::string local;       // "127.0.0.1:9091", "[::]:135"
  std::string foreign;     // "0.0.0.0:0", "*:*"
  std::string state;       // "LISTENING"; empty for UDP
  std::uint32_t pid = 0;
};

// MIB_TCP_STATE numbers as netstat names them.
std::string TcpStateName(std::uint32_t state);

// Address in network byte order as in the IP Helper tables, port in host order.
std::string Endpoint4(std::uint32_t address_network_order, std::uint16_t port);
std::string Endpoint6(const std::array<std::uint8_t, 16>& address, std::uint32_t scope_id,
                      std::uint16_t port);

// Which rows the options show: without -a neither listeners nor UDP.
bool NetstatShows(const NetstatOptions& options, const NetstatRow& row, bool ipv6);

// The whole output, CR LF line ends, header included.
std::string FormatNetstat(const std::vector<NetstatRow>& rows, bool pids);

}  // namespace kelvor::fakes
