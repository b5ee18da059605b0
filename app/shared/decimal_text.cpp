/*
 * Reads the signed decimal integer at the start of `text` into int64_t, after leading spaces and
 * one optional sign. Any text after the digits is ignored. It returns empty when no digit follows
 * or the value overflows.
 */
#include "decimal_text.h"

#include <limits>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int64_t> ReadLeadingDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || !IsDigit(text[i])) return std::nullopt;

  // Accumulated as a magnitude so that the most negative value still fits.
  const uint64_t limit = negative
      ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
      : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tests 10*magnitude+digit <= limit without overflow. Positive "9223372036854775808" fails at
    // its last digit, since 922337203685477580 > (limit-8)/10 = 922337203685477579; the negative
    // limit is one higher, so it passes.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  // Only the most negative value reaches the limit, and its magnitude cannot be negated as an
  // int64_t.
  if (magnitude == limit) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(magnitude);
}
