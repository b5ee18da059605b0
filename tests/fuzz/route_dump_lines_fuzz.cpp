// A "route print -4" table, any bytes: the lines kept are, in order, exactly
// the line-feed separated lines that contain "0.0.0.0" or "128.0.0.0", each
// whole and without its line feed; a table cut at a line feed keeps what its
// two parts keep.
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "route_dump_lines.h"

namespace {

bool Mentions(const std::string& line) {
  return line.find("0.0.0.0") != std::string::npos || line.find("128.0.0.0") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string table = fuzz::Text(data, size);
  const std::vector<std::string> kept = vpn_plugin::SelectRouteDumpLines(table);

  std::vector<std::string> expected;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line, '\n');) {
    if (Mentions(line)) expected.push_back(line);
  }
  FUZZ_CHECK(kept == expected, "kept lines are not the table's lines that mention a default route");

  // Cut at the first line feed: the two parts keep, together, the same.
  const size_t cut = table.find('\n');
  if (cut != std::string::npos) {
    std::vector<std::string> parts = vpn_plugin::SelectRouteDumpLines(table.substr(0, cut));
    const std::vector<std::string> rest = vpn_plugin::SelectRouteDumpLines(table.substr(cut + 1));
    parts.insert(parts.end(), rest.begin(), rest.end());
    FUZZ_CHECK(parts == kept, "a table cut at a line feed keeps other lines");
  }
  return 0;
}
