// A fake machine behind a replaced IP Helper table, for in-process tests
// of the plug-in: its interfaces, the best route (to 8.8.8.8 and to every
// endpoint) and the metric writes.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ip_helper_functions.h"

namespace plugin_test {

// An interface's index also serves as its LUID value. The defaults describe a connected ethernet
// interface (type 6) with metric 25 and an automatic metric. if_entry_fails makes only GetIfEntry2
// fail. exists=false hides the interface from every per-LUID call, but not from the interface
// table.
struct FakeInterface {
  NET_IFINDEX index;
  bool connected = true;
  ULONG type = 6;  // ethernet
  ULONG metric = 25;
  bool automatic = true;
  bool if_entry_fails = false;
  bool exists = true;
};

// The fake machine: its interfaces, the route to 8.8.8.8 and the writes.
struct Machine {
  // The interface index that every best-route query returns, whatever the destination.
  std::vector<FakeInterface> interfaces;
  NET_IFINDEX internet = 1;
  // Makes GetBestRoute2 fail with ERROR_NOT_SUPPORTED.
  bool route_fails = false;
  // The best route's next hop, for every destination.
  std::string next_hop = "0.0.0.0";
  // When not NO_ERROR, SetIpInterfaceEntry records the write and then returns this code without
  // changing the stored metric or flag.
  DWORD set_rc = NO_ERROR;
  std::vector<std::string> writes;  // "<index> metric=<m> auto=<0|1> site=<n>"
  // Counts FreeMibTable calls, so a test can check that the interface table was released.
  int tables_freed = 0;
};
// An inline variable, so every translation unit shares this one machine. Tests must reset it
// before each case.
inline Machine machine;

// Returns the first existing interface whose index equals the LUID value, or null when none does.
inline FakeInterface* Find(const NET_LUID& luid) {
  for (FakeInterface& i : machine.interfaces) {
    if (i.exists && luid.Value == i.index) return &i;
  }
  return nullptr;
}

// The source and destination are ignored. Every call fills the same interface index and parses
// next_hop into an IPv4 next hop.
inline NETIO_STATUS WINAPI FakeGetBestRoute2(NET_LUID*, NET_IFINDEX, const SOCKADDR_INET*,
                                      const SOCKADDR_INET*, ULONG, PMIB_IPFORWARD_ROW2 route,
                                      SOCKADDR_INET*) {
  if (machine.route_fails) return ERROR_NOT_SUPPORTED;
  route->InterfaceIndex = machine.internet;
  route->NextHop.si_family = AF_INET;
  inet_pton(AF_INET, machine.next_hop.c_str(), &route->NextHop.Ipv4.sin_addr);
  return NO_ERROR;
}

// calloc zeroes the block, so row fields not set here read as zero. The block is freed by
// FakeFreeMibTable with free, which pairs with this allocation. Interfaces with exists=false are
// still listed.
inline NETIO_STATUS WINAPI FakeGetIpInterfaceTable(ADDRESS_FAMILY, PMIB_IPINTERFACE_TABLE* table) {
  const size_t count = machine.interfaces.size();
  auto* t = static_cast<MIB_IPINTERFACE_TABLE*>(
      calloc(1, sizeof(MIB_IPINTERFACE_TABLE) + count * sizeof(MIB_IPINTERFACE_ROW)));
  t->NumEntries = static_cast<ULONG>(count);
  for (size_t i = 0; i < count; ++i) {
    t->Table[i].InterfaceIndex = machine.interfaces[i].index;
    t->Table[i].InterfaceLuid.Value = machine.interfaces[i].index;
    t->Table[i].Connected = machine.interfaces[i].connected;
  }
  *table = t;
  return NO_ERROR;
}

inline VOID WINAPI FakeFreeMibTable(PVOID table) {
  ++machine.tables_freed;
  free(table);
}

// Only Type is filled in, so the caller can read nothing else from this row.
inline NETIO_STATUS WINAPI FakeGetIfEntry2(PMIB_IF_ROW2 row) {
  FakeInterface* i = Find(row->InterfaceLuid);
  if (i == nullptr || i->if_entry_fails) return ERROR_FILE_NOT_FOUND;
  row->Type = i->type;
  return NO_ERROR;
}

// Answers only for IPv4 rows of existing interfaces. The site prefix reads as 64, yet the recorded
// writes in the tests show site=0, so the caller sets it before writing.
inline NETIO_STATUS WINAPI FakeGetIpInterfaceEntry(PMIB_IPINTERFACE_ROW row) {
  FakeInterface* i = Find(row->InterfaceLuid);
  if (i == nullptr || row->Family != AF_INET) return ERROR_NOT_FOUND;
  row->InterfaceIndex = i->index;
  row->Metric = i->metric;
  row->UseAutomaticMetric = i->automatic;
  row->SitePrefixLength = 64;
  return NO_ERROR;
}

// The write is recorded before set_rc is checked, so failed writes still appear in writes. A
// missing interface records nothing.
inline NETIO_STATUS WINAPI FakeSetIpInterfaceEntry(PMIB_IPINTERFACE_ROW row) {
  FakeInterface* i = Find(row->InterfaceLuid);
  if (i == nullptr) return ERROR_NOT_FOUND;
  machine.writes.push_back(std::to_string(i->index) + " metric=" + std::to_string(row->Metric) +
                           " auto=" + std::to_string(row->UseAutomaticMetric ? 1 : 0) +
                           " site=" + std::to_string(row->SitePrefixLength));
  if (machine.set_rc != NO_ERROR) return machine.set_rc;
  i->metric = row->Metric;
  i->automatic = row->UseAutomaticMetric;
  return NO_ERROR;
}

// The functions are listed in the order of IpHelperFunctions' members, since the aggregate
// initialises them by position.
inline vpn_plugin::IpHelperFunctions FakeIpHelperTable() {
  return vpn_plugin::IpHelperFunctions{FakeGetBestRoute2,       FakeGetIpInterfaceTable, FakeFreeMibTable,
                                       FakeGetIfEntry2,         FakeGetIpInterfaceEntry, FakeSetIpInterfaceEntry};
}

}  // namespace plugin_test
