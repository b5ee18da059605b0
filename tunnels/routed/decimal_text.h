// Reading a signed decimal number at the start of a text, the way the C
// library's string-to-number conversions do. No windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_DECIMAL_TEXT_H_
#define KELVOR_TUNNELS_ROUTED_DECIMAL_TEXT_H_

#include <cstdint>
#include <optional>
#include <string_view>

// Skips leading white space (blank, tab, line feed, vertical tab, form feed,
// carriage return), takes an optional "+" or "-", then the longest run of
// digits; whatever follows is ignored. Empty when no digit follows the sign
// or the number does not fit in 64 bits.
std::optional<int64_t> ReadLeadingDecimal(std::string_view text);

#endif  // KELVOR_TUNNELS_ROUTED_DECIMAL_TEXT_H_
