/*
 * Turns a byte string into a YAML double-quoted scalar. YamlQuoted walks the input one UTF-8
 * character at a time with DecodeUtf8. AppendEscaped then writes each code point as a named
 * escape, a hex escape, or re-encoded by AppendUtf8. Ill-formed input is replaced rather than
 * copied, so the output is well-formed UTF-8.
 */
#include "yaml_text.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

bool InRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// One character at `pos`. An ill-formed sequence gives U+FFFD over its
// maximal well-formed prefix (at least one byte), as the Unicode standard
// recommends and as Python's and Go's decoders do.
Decoded DecodeUtf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  // ASCII bytes decode to themselves with length 1.
  if (lead < 0x80) return {lead, 1};

  std::size_t needed = 0;
  char32_t value = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  // C0 and C1 are excluded from the two-byte range because they could only start overlong forms;
  // C0 80, for example, would encode NUL in two bytes.
  if (InRange(lead, 0xC2, 0xDF)) {
    needed = 1;
    value = lead & 0x1F;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    needed = 2;
    value = lead & 0x0F;
    // After E0 the second byte must be at least A0, which rules out overlong three-byte forms.
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (InRange(lead, 0xF0, 0xF4)) {
    needed = 3;
    value = lead & 0x07;
    // Likewise, after F0 the second byte must be 90 or more, which rules out overlong four-byte
    // forms.
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Bytes 80 to C1 and F5 to FF can never start a character.
    return {kReplacement, 1};
  }

  for (std::size_t k = 1; k <= needed; ++k) {
    const std::size_t i = pos + k;
    const unsigned char low = k == 1 ? second_low : 0x80;
    const unsigned char high = k == 1 ? second_high : 0xBF;
    // k counts the lead byte plus the valid continuations read so far, so the replacement covers
    // exactly the well-formed prefix. E2 82 41 gives U+FFFD over two bytes, and 41 is decoded
    // next.
    if (i >= text.size() || !InRange(byte(i), low, high)) return {kReplacement, k};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  return {value, needed + 1};
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Every cp reaching here is a scalar value below 0x110000, so four bytes are enough.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendHexEscape(std::string& out, char prefix, unsigned value, int digits) {
  char text[12];
  // The escape is written in uppercase hex, zero-padded to `digits`: a backslash, the prefix
  // letter, then for example 1F or FEFF.
  std::snprintf(text, sizeof(text), "\\%c%0*X", prefix, digits, value);
  out += text;
}

void AppendEscaped(std::string& out, char32_t cp) {
  switch (cp) {
    case U'\\': out += "\\\\"; return;
    case U'"': out += "\\\""; return;
    case 0x00: out += "\\0"; return;
    case U'\t': out += "\\t"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case 0x85: out += "\\N"; return;
    case 0x2028: out += "\\L"; return;
    case 0x2029: out += "\\P"; return;
    case 0xFEFF:
    case 0xFFFE:
    // These three noncharacters and the byte order mark are written as four-digit u escapes.
    case 0xFFFF: AppendHexEscape(out, 'u', cp, 4); return;
    default: break;
  }
  // The remaining C0 controls, DEL and the C1 controls become two-digit x escapes, so U+0007 is
  // written as backslash x07.
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
    AppendHexEscape(out, 'x', cp, 2);
    return;
  }
  AppendUtf8(out, cp);
}

}  // namespace

std::string YamlQuoted(std::string_view value) {
  std::string out;
  // The size plus the two quotes is only a lower bound, since escapes make the string longer.
  out.reserve(value.size() + 2);
  out.push_back('"');
  // pos advances by at least one byte each time, so the loop always ends.
  for (std::size_t pos = 0; pos < value.size();) {
    const Decoded d = DecodeUtf8(value, pos);
    AppendEscaped(out, d.code_point);
    pos += d.length;
  }
  out.push_back('"');
  return out;
}
