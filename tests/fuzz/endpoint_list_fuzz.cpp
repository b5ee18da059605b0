// A TrustTunnel configuration, any bytes: every endpoint host that will
// enter a route command is four decimal octets without leading zeros, and
// it was written in the configuration as the host of an item.
#include <string>
#include <vector>

#include "endpoint_addresses.h"
#include "fuzz_support.h"
#include "server_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string config = fuzz::Text(data, size);
  const std::vector<std::string> hosts = vpn_plugin::ParseEndpointAddresses(config);
  for (const std::string& host : hosts) {
    FUZZ_CHECK(IsDottedIpv4(host), "host is not an IPv4 address");
    FUZZ_CHECK(host.size() >= 7 && host.size() <= 15, "host length");
    int dots = 0;
    for (size_t i = 0; i < host.size(); ++i) {
      const char c = host[i];
      if (c == '.') {
        ++dots;
        continue;
      }
      FUZZ_CHECK(c >= '0' && c <= '9', "host holds more than digits and dots");
      const bool starts_octet = i == 0 || host[i - 1] == '.';
      const bool octet_goes_on = i + 1 < host.size() && host[i + 1] != '.';
      FUZZ_CHECK(!(starts_octet && c == '0' && octet_goes_on), "octet with a leading zero");
    }
    FUZZ_CHECK(dots == 3, "not four octets");
    // The host is an item's start: right after a double quote.
    FUZZ_CHECK(config.find("\"" + host) != std::string::npos, "host is no item of the text");
  }
  // Appending lines after the first array line changes nothing.
  if (!hosts.empty()) {
    FUZZ_CHECK(vpn_plugin::ParseEndpointAddresses(config + "\naddresses = [\"9.9.9.9\"]") == hosts,
               "a later array line was read");
  }
  return 0;
}
