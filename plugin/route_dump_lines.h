// What the route dump copies into the log: the lines of a "route print -4"
// table that mention a default or split default route. No windows.h here.
#ifndef KELVOR_PLUGIN_ROUTE_DUMP_LINES_H_
#define KELVOR_PLUGIN_ROUTE_DUMP_LINES_H_

#include <string>
#include <string_view>
#include <vector>

namespace vpn_plugin {

// The lines of `table` (split at line feeds, as a text-mode read gives
// them) that contain "0.0.0.0" or "128.0.0.0" anywhere, in order. A plain
// substring test: "10.0.0.0" is kept too.
std::vector<std::string> SelectRouteDumpLines(std::string_view table);

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_ROUTE_DUMP_LINES_H_
