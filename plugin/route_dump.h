// After a connection the IPv4 route table goes into "kelvor_routes.txt" in
// the user's temporary folder, and its default-route lines into the log: it
// shows whether the engine's tunnel took the default route. Never fails its
// caller; the next dump overwrites the file.
#ifndef KELVOR_PLUGIN_ROUTE_DUMP_H_
#define KELVOR_PLUGIN_ROUTE_DUMP_H_

#include <string>

namespace vpn_plugin {

inline constexpr char kRouteDumpFileName[] = "kelvor_routes.txt";

// `label` is only logged ("[routes LABEL]"): "post-connect" or
// "post-connect-fallback".
void DumpRouteTable(const std::string& label);

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_ROUTE_DUMP_H_
