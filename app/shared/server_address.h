// Whether a server host is already an IPv4 address. No windows.h here.
#ifndef KELVOR_APP_SHARED_SERVER_ADDRESS_H_
#define KELVOR_APP_SHARED_SERVER_ADDRESS_H_

#include <string_view>

// Only digits and exactly three "."; such a host is used as it is, without
// a name lookup. Nothing checks the numbers.
bool IsDottedQuadText(std::string_view host);

// Four decimal octets 0 to 255 joined by ".", without leading zeros (route
// reads "010" as octal) and nothing else. A value that passes cannot be a
// switch of route or netsh.
bool IsDottedIpv4(std::string_view text);

#endif  // KELVOR_APP_SHARED_SERVER_ADDRESS_H_
