/*
 * Argument checks: regex_match requires the whole string to fit the pattern, so leading or
 * trailing spaces fail; ports are checked by range.
 */
#include "gateway_validation.h"

const std::regex kCidrRegex("^[0-9]{1,3}(\\.[0-9]{1,3}){3}/[0-9]{1,2}$", std::regex::ECMAScript);
const std::regex kBase64KeyRegex("^[A-Za-z0-9+/]{43}=$", std::regex::ECMAScript);

bool IsValidCidr(const std::string& text) { return std::regex_match(text, kCidrRegex); }

bool IsValidKey(const std::string& text) { return std::regex_match(text, kBase64KeyRegex); }

bool IsValidPort(int64_t port) { return port >= 1 && port <= 65535; }
