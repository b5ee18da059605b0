// The checks a peer, a key or a port passes before the gateway keeps it or
// hands it to the daemon, netsh or an exit client. No windows.h here.
#ifndef KELVOR_GATEWAY_GATEWAY_VALIDATION_H_
#define KELVOR_GATEWAY_GATEWAY_VALIDATION_H_

#include <cstdint>
#include <regex>
#include <string>

// Four dot-separated groups of 1 to 3 digits, "/", 1 or 2 digits. The
// numbers are not range-checked: the daemon is the one that reads them.
extern const std::regex kCidrRegex;
// 43 characters of the standard Base64 alphabet and one "=": 32 bytes.
extern const std::regex kBase64KeyRegex;

bool IsValidCidr(const std::string& text);
bool IsValidKey(const std::string& text);

// A TCP or UDP port a listener can use: 1 to 65535. Anything else would
// reach netsh's "localport=" or the daemon's configuration as a number
// they do not take.
bool IsValidPort(int64_t port);

#endif  // KELVOR_GATEWAY_GATEWAY_VALIDATION_H_
