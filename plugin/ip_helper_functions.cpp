/*
 * Resolves the IP Helper entry points by name from iphlpapi.dll into one static table, and lets
 * another table be swapped in through an atomic pointer. IpHelper returns the swapped-in table
 * when one is set, and otherwise the system table, which is built on first use.
 */
#include "ip_helper_functions.h"

#include <atomic>

namespace vpn_plugin {

namespace {

template <typename Function>
Function Resolve(HMODULE library, const char* name) {
  // A failed LoadLibraryW leaves every field of the table null.
  if (library == nullptr) return nullptr;
  // GetProcAddress returns null for a missing export, and that null becomes a null field.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

const IpHelperFunctions& SystemTable() {
  // iphlpapi.dll stays loaded for the process's life.
  static const IpHelperFunctions table = [] {
    const HMODULE library = LoadLibraryW(L"iphlpapi.dll");
    IpHelperFunctions functions;
    functions.get_best_route2 = Resolve<decltype(&::GetBestRoute2)>(library, "GetBestRoute2");
    functions.get_ip_interface_table =
        Resolve<decltype(&::GetIpInterfaceTable)>(library, "GetIpInterfaceTable");
    functions.free_mib_table = Resolve<decltype(&::FreeMibTable)>(library, "FreeMibTable");
    functions.get_if_entry2 = Resolve<decltype(&::GetIfEntry2)>(library, "GetIfEntry2");
    functions.get_ip_interface_entry =
        Resolve<decltype(&::GetIpInterfaceEntry)>(library, "GetIpInterfaceEntry");
    functions.set_ip_interface_entry =
        Resolve<decltype(&::SetIpInterfaceEntry)>(library, "SetIpInterfaceEntry");
    return functions;
  }();
  return table;
}

// Null means the system table is in use.
std::atomic<const IpHelperFunctions*> replaced{nullptr};

}  // namespace

const IpHelperFunctions& IpHelper() {
  const IpHelperFunctions* table = replaced.load();
  return table != nullptr ? *table : SystemTable();
}

void SetIpHelperFunctions(const IpHelperFunctions* table) { replaced.store(table); }

}  // namespace vpn_plugin
