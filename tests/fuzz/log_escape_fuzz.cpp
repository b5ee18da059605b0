// A value from outside on its way into a log line, any bytes. The escaped
// text holds no C0 control, no DEL and no UTF-8 C1 control, so it is one
// line a terminal obeys nothing in; it reads back as the input: walked
// beside the input, each input byte is either itself or a control written
// as its escape, in order, with nothing else; text without a backslash
// unescapes to the input exactly. Escaping again changes nothing.
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "log_escape.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool IsC1(std::string_view text, size_t i) {
  return i + 1 < text.size() && static_cast<unsigned char>(text[i]) == 0xc2 &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9f;
}

// The escape of the control at text[i] (one byte, or two for a C1 control),
// "" when it is none.
std::string EscapeOf(std::string_view text, size_t i, size_t& length) {
  const auto c = static_cast<unsigned char>(text[i]);
  length = 1;
  if (c == '\r') return "\\r";
  if (c == '\n') return "\\n";
  if (c == '\t') return "\\t";
  if (c < 0x20 || c == 0x7f) return std::string("\\x") + kHex[c >> 4] + kHex[c & 0xf];
  if (IsC1(text, i)) {
    const auto code = static_cast<unsigned char>(text[i + 1]);
    length = 2;
    return std::string("\\u00") + kHex[code >> 4] + kHex[code & 0xf];
  }
  return "";
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// How a reader of the log turns the escapes back into bytes.
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char kind = text[i + 1];
    if (kind == 'r' || kind == 'n' || kind == 't') {
      out += kind == 'r' ? '\r' : kind == 'n' ? '\n' : '\t';
      ++i;
    } else if (kind == 'x' && i + 3 < text.size() && HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
      i += 3;
    } else if (kind == 'u' && text.substr(i + 2, 2) == "00" && i + 5 < text.size() &&
               HexValue(text[i + 4]) >= 0 && HexValue(text[i + 5]) >= 0) {
      out += '\xc2';
      out += static_cast<char>(HexValue(text[i + 4]) * 16 + HexValue(text[i + 5]));
      i += 5;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  const std::string escaped = EscapeLogText(text);

  for (size_t i = 0; i < escaped.size(); ++i) {
    const auto c = static_cast<unsigned char>(escaped[i]);
    FUZZ_CHECK(c >= 0x20 && c != 0x7f, "a C0 control or DEL in the escaped text");
    FUZZ_CHECK(!IsC1(escaped, i), "a C1 control in the escaped text");
  }

  // Walked beside the input.
  size_t out = 0;
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    const std::string escape = EscapeOf(text, i, length);
    const std::string_view expected = escape.empty() ? std::string_view(&text[i], 1) : std::string_view(escape);
    FUZZ_CHECK(std::string_view(escaped).substr(out, expected.size()) == expected,
               "a byte is neither itself nor its escape");
    out += expected.size();
    i += length;
  }
  FUZZ_CHECK(out == escaped.size(), "bytes added after the input's end");

  if (text.find('\\') == std::string::npos) {
    FUZZ_CHECK(Unescape(escaped) == text, "the escaped text does not read back as the input");
  }
  FUZZ_CHECK(EscapeLogText(escaped) == escaped, "escaping twice changed the text");
  return 0;
}
