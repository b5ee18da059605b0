// The IP Helper functions the plug-in needs, looked up at run time: some are
// missing from older systems (and from Wine), and a load-time import of a
// missing one would stop tunnel_plugin.dll from loading. Tests replace the
// table to drive the logic without touching the machine.
#ifndef KELVOR_PLUGIN_IP_HELPER_FUNCTIONS_H_
#define KELVOR_PLUGIN_IP_HELPER_FUNCTIONS_H_

#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>

namespace vpn_plugin {

struct IpHelperFunctions {
  // Each null when the system lacks it.
  decltype(&::GetBestRoute2) get_best_route2 = nullptr;
  decltype(&::GetIpInterfaceTable) get_ip_interface_table = nullptr;
  decltype(&::FreeMibTable) free_mib_table = nullptr;
  decltype(&::GetIfEntry2) get_if_entry2 = nullptr;
  decltype(&::GetIpInterfaceEntry) get_ip_interface_entry = nullptr;
  decltype(&::SetIpInterfaceEntry) set_ip_interface_entry = nullptr;
};

// The table in use: the system's, resolved once, unless a test set another.
const IpHelperFunctions& IpHelper();

// Makes `table` the one in use (null: the system's again). The table must
// outlive its use.
void SetIpHelperFunctions(const IpHelperFunctions* table);

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_IP_HELPER_FUNCTIONS_H_
