#include "url_decode.h"

#include <string_view>

#include "decimal_text.h"

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What extracting a hexadecimal int from these characters yields: blanks
// skipped, an optional sign, digits up to the first other character, 0 when
// no digit can be read.
int ReadHexLikeStream(std::string_view pair) {
  std::size_t i = 0;
  while (i < pair.size() && IsCSpace(pair[i])) ++i;
  bool negative = false;
  if (i < pair.size() && (pair[i] == '+' || pair[i] == '-')) {
    negative = pair[i] == '-';
    ++i;
  }
  int value = 0;
  bool any = false;
  for (; i < pair.size() && HexDigitValue(pair[i]) >= 0; ++i) {
    value = value * 16 + HexDigitValue(pair[i]);
    any = true;
  }
  if (!any) return 0;
  return negative ? -value : value;
}

}  // namespace

std::string UrlDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && text.size() - i > 2) {
      const int value = ReadHexLikeStream(std::string_view(text).substr(i + 1, 2));
      out.push_back(static_cast<char>(static_cast<unsigned char>(value & 0xFF)));
      i += 2;
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}
