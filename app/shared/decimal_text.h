// Reading a signed decimal number at the start of a text, the way the C
// library's string-to-number conversions do. No windows.h here.
#ifndef KELVOR_APP_SHARED_DECIMAL_TEXT_H_
#define KELVOR_APP_SHARED_DECIMAL_TEXT_H_

#include <cstdint>
#include <optional>
#include <string_view>

// The white space the C library's conversions skip: blank, tab, line feed,
// vertical tab, form feed, carriage return.
inline bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips leading white space (blank, tab, line feed, vertical tab, form feed,
// carriage return), takes an optional "+" or "-", then the longest run of
// digits; whatever follows is ignored. Empty when no digit follows the sign
// or the number does not fit in 64 bits.
std::optional<int64_t> ReadLeadingDecimal(std::string_view text);

#endif  // KELVOR_APP_SHARED_DECIMAL_TEXT_H_
