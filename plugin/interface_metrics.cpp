/*
 * Pushes every connected IPv4 interface, except the one carrying the best route to a fixed probe
 * address, to a high fixed metric, and remembers each old setting so it can be put back.
 * DeprioritizeOtherInterfaces first restores anything still saved, then finds the internet
 * interface through GetBestRoute2. It walks the IPv4 interface table, skips loopback and tunnel
 * types, rereads each remaining entry and writes the new metric. RestoreInterfaceMetrics rereads
 * each saved interface by LUID, writes back its old metric and automatic flag, then empties the
 * list. Every system call goes through the IpHelper table, and a missing function turns its step
 * into a no-op.
 */
#include "interface_metrics.h"

#include <ws2tcpip.h>

#include <optional>

#include "ip_helper_functions.h"

namespace vpn_plugin {

namespace {

constexpr char kInternetProbe[] = "8.8.8.8";
constexpr ULONG kSoftwareLoopbackType = 24;
constexpr ULONG kTunnelType = 131;

// The interface of the best IPv4 route to the probe address; 0 when unknown.
NET_IFINDEX InternetInterfaceIndex(const IpHelperFunctions& ip) {
  // A missing function is treated like an unknown route, so the caller skips the whole metric
  // change.
  if (ip.get_best_route2 == nullptr) return 0;
  SOCKADDR_INET destination{};
  destination.Ipv4.sin_family = AF_INET;
  inet_pton(AF_INET, kInternetProbe, &destination.Ipv4.sin_addr);
  MIB_IPFORWARD_ROW2 route{};
  SOCKADDR_INET source{};
  // Only the route row is used; the source address the call picks is discarded.
  if (ip.get_best_route2(nullptr, 0, nullptr, &destination, 0, &route, &source) != NO_ERROR) return 0;
  return route.InterfaceIndex;
}

// A missing function or a failed lookup counts as neither type, so such an interface is still
// deprioritized.
bool IsLoopbackOrTunnel(const IpHelperFunctions& ip, const NET_LUID& luid) {
  if (ip.get_if_entry2 == nullptr) return false;
  MIB_IF_ROW2 row{};
  row.InterfaceLuid = luid;
  if (ip.get_if_entry2(&row) != NO_ERROR) return false;
  return row.Type == kSoftwareLoopbackType || row.Type == kTunnelType;
}

// The entry is read afresh rather than taken from the table row, so each write starts from the
// interface's current values.
std::optional<MIB_IPINTERFACE_ROW> ReadIpv4Entry(const IpHelperFunctions& ip, const NET_LUID& luid) {
  if (ip.get_ip_interface_entry == nullptr) return std::nullopt;
  MIB_IPINTERFACE_ROW entry{};
  entry.Family = AF_INET;
  entry.InterfaceLuid = luid;
  if (ip.get_ip_interface_entry(&entry) != NO_ERROR) return std::nullopt;
  return entry;
}

DWORD WriteEntry(const IpHelperFunctions& ip, MIB_IPINTERFACE_ROW* entry) {
  // A missing setter reports ERROR_NOT_SUPPORTED, which DeprioritizeOtherInterfaces only logs and
  // RestoreInterfaceMetrics ignores.
  if (ip.set_ip_interface_entry == nullptr) return ERROR_NOT_SUPPORTED;
  return ip.set_ip_interface_entry(entry);
}

}  // namespace

void InterfaceMetrics::DeprioritizeOtherInterfaces() {
  RestoreInterfaceMetrics();
  const IpHelperFunctions& ip = IpHelper();
  const NET_IFINDEX internet = InternetInterfaceIndex(ip);
  if (internet == 0) {
    log("internet ifIndex unknown, skipping interface-metric fix");
    return;
  }
  log("internet ifIndex=" + std::to_string(internet));
  PMIB_IPINTERFACE_TABLE table = nullptr;
  if (ip.get_ip_interface_table == nullptr || ip.get_ip_interface_table(AF_INET, &table) != NO_ERROR ||
      table == nullptr) {
    log("GetIpInterfaceTable failed");
    return;
  }
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPINTERFACE_ROW& row = table->Table[i];
    // The internet interface and disconnected interfaces are neither changed nor saved.
    if (row.InterfaceIndex == internet || !row.Connected) continue;
    if (IsLoopbackOrTunnel(ip, row.InterfaceLuid)) continue;
    std::optional<MIB_IPINTERFACE_ROW> entry = ReadIpv4Entry(ip, row.InterfaceLuid);
    if (!entry) continue;
    // Saved before the write, so an interface whose write fails is still rewritten on restore; the
    // BOOL flag is stored as a bool.
    saved.push_back(SavedMetric{entry->InterfaceLuid, entry->Metric, entry->UseAutomaticMetric != FALSE});
    const ULONG old_metric = entry->Metric;
    entry->UseAutomaticMetric = FALSE;
    entry->Metric = kDeprioritizedMetric;
    // SitePrefixLength is zeroed before every write, here and in RestoreInterfaceMetrics.
    entry->SitePrefixLength = 0;
    const DWORD rc = WriteEntry(ip, &*entry);
    log("deprioritized ifIndex=" + std::to_string(row.InterfaceIndex) + " metric " +
        std::to_string(old_metric) + "->" + std::to_string(kDeprioritizedMetric) +
        " (rc=" + std::to_string(rc) + ")");
  }
  // The table is freed only on this path, because the early returns above never obtained one.
  if (ip.free_mib_table != nullptr) ip.free_mib_table(table);
}

void InterfaceMetrics::RestoreInterfaceMetrics() {
  const IpHelperFunctions& ip = IpHelper();
  for (const SavedMetric& metric : saved) {
    std::optional<MIB_IPINTERFACE_ROW> entry = ReadIpv4Entry(ip, metric.luid);
    if (!entry) continue;
    entry->UseAutomaticMetric = metric.use_automatic_metric ? TRUE : FALSE;
    entry->Metric = metric.metric;
    entry->SitePrefixLength = 0;
    WriteEntry(ip, &*entry);
  }
  if (!saved.empty()) log("restored " + std::to_string(saved.size()) + " interface metric(s)");
  saved.clear();
}

}  // namespace vpn_plugin
