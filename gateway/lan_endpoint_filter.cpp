/*
 * Builds the ADDRESS:PORT text offered to peers, leaving out link-local and tunnel-range
 * addresses.
 */
#include "lan_endpoint_filter.h"

std::optional<std::string> LanEndpointFor(const std::string& address, int32_t listenPort) {
  if (address.starts_with("169.254") || address.starts_with("10.77.")) return std::nullopt;
  return address + ":" + std::to_string(listenPort);
}
