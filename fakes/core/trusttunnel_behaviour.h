// What the fake trusttunnel_client.exe takes from the configuration it is
// given. The configuration is TOML that KELVOR passes on unread, so a test
// puts its wishes for one run into a comment line of it, and consecutive
// starts in one KELVOR run can behave differently:
//
//   # kelvor_fake: marker-after 300 split 10
//
// Words (the first "# kelvor_fake:" line counts):
//   marker-after MS   print the connect marker MS ms after the start (0)
//   marker-ss         the marker is "VPN_SS_CONNECTED" instead of
//                     "Successfully connected to endpoint ..."
//   split N           write the marker line in two writes, the first N
//                     bytes, then the rest after a pause
//   filler BYTES      write BYTES bytes of log lines just before the marker,
//                     in the same write
//   nul               a NUL byte just before the marker, in the same write
//   silent            print no marker, keep running
//   exit N            end at once with code N, printing nothing
//   exit-after MS N   end with code N MS ms after the marker
// No windows.h here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor::fakes {

inline constexpr std::string_view kTrustTunnelEndpointMarker =
    "Successfully connected to endpoint 203.0.113.5:443";
inline constexpr std::string_view kTrustTunnelSsMarker = "VPN_SS_CONNECTED";
// Written at the start of every run that is not told to exit at once.
inline constexpr std::string_view kTrustTunnelBanner = "INFO trusttunnel_client (kelvor fake) starting\r\n";

struct TrustTunnelBehaviour {
  std::uint32_t marker_after_ms = 0;
  bool ss_marker = false;
  std::optional<std::size_t> split_at;
  std::size_t filler_bytes = 0;
  bool nul_before_marker = false;
  bool silent = false;
  std::optional<std::int64_t> exit_at_once;
  std::optional<std::uint32_t> exit_after_ms;
  std::int64_t exit_after_code = 0;
};

// Nullopt with `error` set when the words cannot be read.
std::optional<TrustTunnelBehaviour> ParseTrustTunnelBehaviour(std::string_view config, std::string& error);

// The bytes of the write that carries the marker: filler, NUL and the
// marker line (CR LF at its end).
std::string TrustTunnelMarkerWrite(const TrustTunnelBehaviour& behaviour);

}  // namespace kelvor::fakes
