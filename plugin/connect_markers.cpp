#include "connect_markers.h"

#include <algorithm>

namespace vpn_plugin {
namespace {

constexpr size_t kKeep = std::max(kSsConnectedMarker.size(), kEndpointConnectedMarker.size()) - 1;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool ConnectMarkerScanner::Feed(std::string_view chunk) {
  std::string window = tail;
  window.reserve(tail.size() + chunk.size());
  for (char c : chunk) window.push_back(LowerAscii(c));
  const bool found = window.find(kSsConnectedMarker) != std::string::npos ||
                     window.find(kEndpointConnectedMarker) != std::string::npos;
  tail = window.size() > kKeep ? window.substr(window.size() - kKeep) : window;
  return found;
}

}  // namespace vpn_plugin
