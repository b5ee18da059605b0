// Finds the engine's connect markers in its output as it arrives in
// chunks. Only the last few bytes of earlier chunks are kept (enough for a
// marker split across reads), so an engine that never connects costs
// neither time nor memory as its output grows. No windows.h here.
#ifndef KELVOR_PLUGIN_CONNECT_MARKERS_H_
#define KELVOR_PLUGIN_CONNECT_MARKERS_H_

#include <string>
#include <string_view>

namespace vpn_plugin {

// Either one, in any letter case, means the engine's tunnel is up.
inline constexpr std::string_view kSsConnectedMarker = "vpn_ss_connected";
inline constexpr std::string_view kEndpointConnectedMarker = "successfully connected to endpoint";

class ConnectMarkerScanner {
 public:
  // True when a marker ends inside `chunk` (it may begin in earlier ones).
  bool Feed(std::string_view chunk);

 private:
  // The lowered end of the output so far, one byte shorter than the
  // longest marker.
  std::string tail;
};

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_CONNECT_MARKERS_H_
