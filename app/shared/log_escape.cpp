/*
 * Turns control bytes into visible escapes so that logged text from outside the program stays on
 * one line. A first pass decides whether anything needs escaping; if nothing does, the text is
 * copied unchanged. Otherwise a second pass rebuilds it byte by byte.
 */
#include "log_escape.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool NeedsEscape(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    // 0xC2 followed by 0x80 to 0x9F is the UTF-8 form of U+0080 to U+009F. A 0xC2 as the final
    // byte is left as it is.
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

}  // namespace

std::string EscapeLogText(std::string_view text) {
  if (!NeedsEscape(text)) return std::string(text);
  std::string escaped;
  // The extra 16 bytes are only a starting guess; each escape adds one to five bytes.
  escaped.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r') {
      escaped += "\\r";
    } else if (byte == '\n') {
      escaped += "\\n";
    } else if (byte == '\t') {
      escaped += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      escaped += "\\x";
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xf];
    } else if (byte == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      const auto code = static_cast<unsigned char>(text[i + 1]);
      escaped += "\\u00";
      escaped += kHex[code >> 4];
      escaped += kHex[code & 0xf];
      ++i;
    } else {
      escaped += static_cast<char>(byte);
    }
  }
  return escaped;
}
