// Reading the physical default gateway out of "route print" output. No
// windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_ROUTE_PRINT_PARSE_H_
#define KELVOR_TUNNELS_ROUTED_ROUTE_PRINT_PARSE_H_

#include <string>
#include <string_view>

// The gateway of the first default-route line (destination and netmask both
// "0.0.0.0") whose gateway column is an IPv4 address other than "0.0.0.0"
// and other than `tun_gateway`, the adapter's own. Each line is read on its
// own, so the interface and metric columns never pass for a gateway. ""
// when no line qualifies.
std::string ParseOriginalGateway(std::string_view route_print_output, std::string_view tun_gateway);

#endif  // KELVOR_TUNNELS_ROUTED_ROUTE_PRINT_PARSE_H_
