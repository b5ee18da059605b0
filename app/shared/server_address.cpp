/*
 * Two IPv4 checks of different strictness. IsDottedQuadText looks only at the characters and
 * counts dots. IsDottedIpv4 walks four dot-separated parts and validates each as a decimal octet.
 */
#include "server_address.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One to three digits, at most 255, no leading zero unless it is "0".
bool IsOctet(std::string_view text) {
  if (text.empty() || text.size() > 3) return false;
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  // "0" passes but "010" and "00" fail.
  if (text.size() > 1 && text[0] == '0') return false;
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value <= 255;
}

}  // namespace

bool IsDottedIpv4(std::string_view text) {
  for (int octet = 0; octet < 4; ++octet) {
    std::size_t point = text.find('.');
    if (octet < 3) {
      if (point == std::string_view::npos || !IsOctet(text.substr(0, point))) return false;
      text.remove_prefix(point + 1);
    } else if (point != std::string_view::npos || !IsOctet(text)) {
      return false;
    }
  }
  return true;
}


bool IsDottedQuadText(std::string_view host) {
  if (host.empty()) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  // "1...2" passes here although IsDottedIpv4 rejects it.
  return dots == 3;
}
