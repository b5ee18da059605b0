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
  // Only a marker that ends in this chunk counts: the kept tail is longer
  // than the shorter marker, which a later feed would find again there.
  const auto ends_in_chunk = [&](std::string_view marker) {
    const size_t first = tail.size() >= marker.size() ? tail.size() - marker.size() + 1 : 0;
    return window.find(marker, first) != std::string::npos;
  };
  const bool found = ends_in_chunk(kSsConnectedMarker) || ends_in_chunk(kEndpointConnectedMarker);
  tail = window.size() > kKeep ? window.substr(window.size() - kKeep) : window;
  return found;
}

}  // namespace vpn_plugin
