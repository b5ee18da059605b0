/*
 * Splits a route table at line feeds and keeps, in order, each line that contains the default or
 * the split-default address text.
 */
#include "route_dump_lines.h"

namespace vpn_plugin {

std::vector<std::string> SelectRouteDumpLines(std::string_view table) {
  std::vector<std::string> selected;
  while (!table.empty()) {
    const size_t end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    if (line.find("0.0.0.0") != std::string_view::npos ||
        line.find("128.0.0.0") != std::string_view::npos) {
      selected.emplace_back(line);
    }
    // A last line with no line feed is still tested before the loop stops; a trailing line feed
    // empties the view, and that ends the loop.
    if (end == std::string_view::npos) break;
    table.remove_prefix(end + 1);
  }
  return selected;
}

}  // namespace vpn_plugin
