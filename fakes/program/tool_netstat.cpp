// netstat: the machine's real sockets, from the IP Helper tables.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstring>

#include "fake_run.h"
#include "netstat_format.h"

namespace kelvor::fakes {
namespace {

// Asks a table function until the buffer is large enough.
template <typename Fetch>
std::vector<unsigned char> FetchTable(Fetch fetch) {
  // The first try uses 16 KiB. There are at most eight tries in all.
  std::vector<unsigned char> buffer(16 * 1024);
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD result = fetch(buffer.data(), &size);
    if (result == NO_ERROR) return buffer;
    // Any error other than a short buffer gives an empty result, and the caller then adds no rows
    // from that table.
    if (result != ERROR_INSUFFICIENT_BUFFER) return {};
    // The buffer grows to the reported size plus 4096 bytes of slack, in case the table grows
    // before the next call.
    buffer.resize(size + 4096);
  }
  return {};
}

std::uint16_t Port(DWORD network_order) {
  // The port sits in the low 16 bits in network order. For example, a stored 0x5000 gives port 80.
  return ntohs(static_cast<u_short>(network_order));
}

std::array<std::uint8_t, 16> Bytes16(const UCHAR* address) {
  std::array<std::uint8_t, 16> bytes{};
  // Copies exactly 16 bytes, the size of an IPv6 address.
  std::memcpy(bytes.data(), address, 16);
  return bytes;
}

void AddTcp4(std::vector<NetstatRow>& rows) {
  auto buffer = FetchTable([](void* table, DWORD* size) {
    return GetExtendedTcpTable(table, size, TRUE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
  });
  if (buffer.empty()) return;
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    // For a listening socket, the remote end is shown as address 0 and port 0 instead of what the
    // table holds.
    bool listening = row.dwState == MIB_TCP_STATE_LISTEN;
    rows.push_back({"TCP", Endpoint4(row.dwLocalAddr, Port(row.dwLocalPort)),
                    Endpoint4(listening ? 0 : row.dwRemoteAddr, listening ? 0 : Port(row.dwRemotePort)),
                    TcpStateName(row.dwState), row.dwOwningPid});
  }
}

void AddTcp6(std::vector<NetstatRow>& rows) {
  auto buffer = FetchTable([](void* table, DWORD* size) {
    return GetExtendedTcpTable(table, size, TRUE, AF_INET6, TCP_TABLE_OWNER_PID_ALL, 0);
  });
  if (buffer.empty()) return;
  const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
    bool listening = row.dwState == MIB_TCP_STATE_LISTEN;
    // All-zero address used as the remote end of listening IPv6 sockets.
    std::array<std::uint8_t, 16> none{};
    rows.push_back({"TCP",
                    Endpoint6(Bytes16(row.ucLocalAddr), row.dwLocalScopeId, Port(row.dwLocalPort)),
                    listening ? Endpoint6(none, 0, 0)
                              : Endpoint6(Bytes16(row.ucRemoteAddr), row.dwRemoteScopeId,
                                          Port(row.dwRemotePort)),
                    TcpStateName(row.dwState), row.dwOwningPid});
  }
}

void AddUdp4(std::vector<NetstatRow>& rows) {
  auto buffer = FetchTable([](void* table, DWORD* size) {
    return GetExtendedUdpTable(table, size, TRUE, AF_INET, UDP_TABLE_OWNER_PID, 0);
  });
  if (buffer.empty()) return;
  const auto* table = reinterpret_cast<const MIB_UDPTABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_UDPROW_OWNER_PID& row = table->table[i];
    // UDP rows have no remote end and no state, so they print "*:*" and an empty state.
    rows.push_back({"UDP", Endpoint4(row.dwLocalAddr, Port(row.dwLocalPort)), "*:*", "",
                    row.dwOwningPid});
  }
}

void AddUdp6(std::vector<NetstatRow>& rows) {
  auto buffer = FetchTable([](void* table, DWORD* size) {
    return GetExtendedUdpTable(table, size, TRUE, AF_INET6, UDP_TABLE_OWNER_PID, 0);
  });
  if (buffer.empty()) return;
  const auto* table = reinterpret_cast<const MIB_UDP6TABLE_OWNER_PID*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_UDP6ROW_OWNER_PID& row = table->table[i];
    rows.push_back({"UDP",
                    Endpoint6(Bytes16(row.ucLocalAddr), row.dwLocalScopeId, Port(row.dwLocalPort)),
                    "*:*", "", row.dwOwningPid});
  }
}

}  // namespace

int RunNetstat(FakeRun& run) {
  NetstatOptions options = ParseNetstatArguments(run.args);
  // Windows prints TCP over IPv4, then IPv6, then UDP in the same order.
  std::vector<NetstatRow> shown;
  // Each table is fetched into its own list and filtered by the options. The ipv6 flag tells
  // NetstatShows which family the rows are.
  auto keep = [&](void (*add)(std::vector<NetstatRow>&), bool ipv6) {
    std::vector<NetstatRow> rows;
    add(rows);
    for (NetstatRow& row : rows) {
      if (NetstatShows(options, row, ipv6)) shown.push_back(std::move(row));
    }
  };
  keep(AddTcp4, false);
  keep(AddTcp6, true);
  keep(AddUdp4, false);
  keep(AddUdp6, true);
  // The pids option decides whether the owning process id is printed.
  WriteOut(FormatNetstat(shown, options.pids));
  return 0;
}

}  // namespace kelvor::fakes
