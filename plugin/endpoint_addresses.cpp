#include "endpoint_addresses.h"

#include <optional>
#include <string_view>

#include "server_address.h"

namespace vpn_plugin {

namespace {

constexpr std::string_view kKey = "addresses";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The quoted items of the array that opens at `open`, up to the first "]"
// outside quotes: a "]" inside an item (a bracketed IPv6 endpoint) does not
// end the array. A quote without a partner ends the items.
std::vector<std::string_view> ArrayItems(std::string_view line, size_t open) {
  std::vector<std::string_view> items;
  size_t at = open + 1;
  while (at < line.size()) {
    const size_t next = line.find_first_of("\"]", at);
    if (next == std::string_view::npos || line[next] == ']') break;
    const size_t close = line.find('"', next + 1);
    if (close == std::string_view::npos) break;
    items.push_back(line.substr(next + 1, close - next - 1));
    at = close + 1;
  }
  return items;
}

// The IPv4 host of one item, if it names one: the part before the first
// ":". A host name or an IPv6 endpoint, bracketed or not, gives none.
std::optional<std::string> Ipv4Host(std::string_view item) {
  if (item.find('.') == std::string_view::npos) return std::nullopt;
  const std::string_view host = item.substr(0, item.find(':'));
  if (!IsDottedIpv4(host)) return std::nullopt;
  return std::string(host);
}

// The addresses of `line` when it is the array line, else nothing.
std::optional<std::vector<std::string>> AddressesOfLine(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  if (start == line.size() || line[start] == '#') return std::nullopt;
  if (line.substr(start, kKey.size()) != kKey) return std::nullopt;
  const size_t equals = line.find('=', start + kKey.size());
  if (equals == std::string_view::npos) return std::nullopt;
  const size_t open = line.find('[', equals);
  if (open == std::string_view::npos || line.find(']', open + 1) == std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string> hosts;
  for (std::string_view item : ArrayItems(line, open)) {
    if (std::optional<std::string> host = Ipv4Host(item)) hosts.push_back(std::move(*host));
  }
  return hosts;
}

}  // namespace

std::vector<std::string> ParseEndpointAddresses(const std::string& config) {
  std::string_view rest(config);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (std::optional<std::vector<std::string>> hosts = AddressesOfLine(line)) return *hosts;
  }
  return {};
}

}  // namespace vpn_plugin
