/*
 * Converts channel values to and from the text form listed in the header. ParseValueText runs a
 * recursive-descent Parser over the text with one cursor, pos_. Each Parse method starts at its
 * value's first character and leaves the cursor just past it, and the message and offset of the
 * first failure are kept. FormatValueText walks the value with Format and writes each kind so that
 * the parser reads it back as the same kind; for example, int64 gets an L and whole floats get .0.
 */
#include "kelvor/value_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace kelvor::driver {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// The top value is at depth 0 and each list or map item is one deeper, so an item at depth 65
// fails. Typed lists hold only numbers and add no depth.
constexpr int kMaxDepth = 64;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<EncodableValue> ParseAll() {
    SkipBlanks();
    // Blank or empty text is null, not an error.
    if (AtEnd()) return EncodableValue();
    std::optional<EncodableValue> value = ParseValue(0);
    if (!value) return std::nullopt;
    SkipBlanks();
    if (!AtEnd()) return Fail("unexpected text after the value");
    return value;
  }

  const std::string& error() const { return error_; }

 private:
  std::optional<EncodableValue> ParseValue(int depth) {
    if (depth > kMaxDepth) return Fail("nesting too deep");
    SkipBlanks();
    if (AtEnd()) return Fail("value expected");
    // The first character picks the kind; keywords, which start with letters, are tried last.
    const char c = text_[pos_];
    if (c == '"') {
      std::optional<std::string> text = ParseString();
      if (!text) return std::nullopt;
      return EncodableValue(std::move(*text));
    }
    if (c == '[') return ParseList(depth);
    if (c == '{') return ParseMap(depth);
    if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber();
    if (Keyword("null")) return EncodableValue();
    if (Keyword("true")) return EncodableValue(true);
    if (Keyword("false")) return EncodableValue(false);
    // Keyword consumes the opening bracket too, so ParseTypedList starts inside the list.
    if (Keyword("u8[")) return ParseTypedList<uint8_t>();
    if (Keyword("i32[")) return ParseTypedList<int32_t>();
    if (Keyword("i64[")) return ParseTypedList<int64_t>();
    if (Keyword("f32[")) return ParseTypedList<float>();
    if (Keyword("f64[")) return ParseTypedList<double>();
    return Fail("unknown value");
  }

  std::optional<EncodableValue> ParseList(int depth) {
    ++pos_;  // [
    EncodableList list;
    if (!ParseItems(']', [&] {
          std::optional<EncodableValue> item = ParseValue(depth + 1);
          if (!item) return false;
          list.push_back(std::move(*item));
          return true;
        })) {
      return std::nullopt;
    }
    return EncodableValue(std::move(list));
  }

  std::optional<EncodableValue> ParseMap(int depth) {
    ++pos_;  // {
    EncodableMap map;
    if (!ParseItems('}', [&] {
          std::optional<EncodableValue> key = ParseValue(depth + 1);
          if (!key) return false;
          SkipBlanks();
          if (!Take(':')) {
            Fail("':' expected in a map");
            return false;
          }
          std::optional<EncodableValue> value = ParseValue(depth + 1);
          if (!value) return false;
          // A repeated key keeps its last value; for example, {1: 2, 1: 3} gives {1: 3}.
          map[std::move(*key)] = std::move(*value);
          return true;
        })) {
      return std::nullopt;
    }
    return EncodableValue(std::move(map));
  }

  template <typename T>
  std::optional<EncodableValue> ParseTypedList() {
    std::vector<T> items;
    if (!ParseItems(']', [&] {
          SkipBlanks();
          // Every item goes through ParseNumber, so a non-numeric item fails as a bad integer.
          std::optional<EncodableValue> number = ParseNumber();
          if (!number) return false;
          // Range and kind are checked against the element type: u8[256] and i32[1.5] both fail,
          // while f32[3] stores 3.0.
          std::optional<T> item = Convert<T>(*number);
          if (!item) {
            Fail("number out of range for the typed list");
            return false;
          }
          items.push_back(*item);
          return true;
        })) {
      return std::nullopt;
    }
    return EncodableValue(std::move(items));
  }

  template <typename T>
  static std::optional<T> Convert(const EncodableValue& number) {
    if constexpr (std::is_floating_point_v<T>) {
      if (const double* value = std::get_if<double>(&number)) return static_cast<T>(*value);
      // Integers become floats through LongValue, which reads both int32 and int64.
      return static_cast<T>(number.LongValue());
    } else {
      // A float is never truncated into an integer list.
      if (std::holds_alternative<double>(number)) return std::nullopt;
      const int64_t value = number.LongValue();
      if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
        return std::nullopt;
      }
      return static_cast<T>(value);
    }
  }

  // Items separated by commas up to `close`; a trailing comma is allowed.
  template <typename ItemParser>
  bool ParseItems(char close, ItemParser parse_item) {
    // For example, a close character right away gives an empty list, "1, 2,]" ends after the
    // trailing comma, and "[,]" fails inside parse_item on the comma.
    for (;;) {
      SkipBlanks();
      if (Take(close)) return true;
      if (!parse_item()) return false;
      SkipBlanks();
      if (Take(close)) return true;
      if (!Take(',')) {
        Fail(std::string("',' or '") + close + "' expected");
        return false;
      }
    }
  }

  std::optional<EncodableValue> ParseNumber() {
    const size_t start = pos_;
    // Scans the longest run of digits, '.', 'e' or 'E', and a sign right after an exponent letter;
    // from_chars then decides whether the run is a valid number. For example, "1e" is scanned but
    // fails, because from_chars stops before the 'e'.
    if (Peek('-')) ++pos_;
    bool is_float = false;
    while (!AtEnd()) {
      const char c = text_[pos_];
      if (c >= '0' && c <= '9') {
        ++pos_;
      } else if (c == '.' || c == 'e' || c == 'E' ||
                 ((c == '+' || c == '-') && pos_ > start &&
                  (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E'))) {
        is_float = true;
        ++pos_;
      } else {
        break;
      }
    }
    const std::string_view digits = text_.substr(start, pos_ - start);
    // A trailing L is consumed in either case but is allowed only on integers: "7L" gives int64 7,
    // while "1.5L" fails.
    const bool force_long = Take('L');
    if (is_float) {
      double value = 0;
      auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (force_long || status != std::errc() || end != digits.data() + digits.size()) {
        return Fail("bad number");
      }
      return EncodableValue(value);
    }
    int64_t value = 0;
    auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Also rejects a lone "-" and values beyond the int64 range.
    if (status != std::errc() || end != digits.data() + digits.size()) {
      return Fail("bad or too large integer");
    }
    // Narrows to int32 when the value fits: 2147483647 stays int32, while 2147483648 becomes
    // int64.
    if (!force_long && value >= std::numeric_limits<int32_t>::min() &&
        value <= std::numeric_limits<int32_t>::max()) {
      return EncodableValue(static_cast<int32_t>(value));
    }
    return EncodableValue(value);
  }

  std::optional<std::string> ParseString() {
    ++pos_;  // "
    std::string out;
    while (!AtEnd()) {
      const char c = text_[pos_++];
      // Other bytes, including UTF-8 sequences and raw control characters, are copied as they are.
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // A backslash at the very end falls through to the unterminated-string error.
      if (AtEnd()) break;
      const char escape = text_[pos_++];
      switch (escape) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'u': {
          std::optional<uint32_t> code = ParseCodePoint();
          if (!code) return std::nullopt;
          AppendUtf8(out, *code);
          break;
        }
        default:
          Fail("unknown escape in a string");
          return std::nullopt;
      }
    }
    Fail("unterminated string");
    return std::nullopt;
  }

  // After "\u": four hex digits, or a surrogate pair written as two escapes.
  std::optional<uint32_t> ParseCodePoint() {
    std::optional<uint32_t> first = Hex4();
    if (!first) return std::nullopt;
    // A code outside the surrogate range is returned as it is. A lone low surrogate, or a high one
    // not followed by a low one, fails.
    if (*first < 0xD800 || *first > 0xDFFF) return first;
    if (*first <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
      pos_ += 2;
      std::optional<uint32_t> second = Hex4();
      if (!second) return std::nullopt;
      if (*second >= 0xDC00 && *second <= 0xDFFF) {
        return 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00);
      }
    }
    Fail("unpaired surrogate in a string");
    return std::nullopt;
  }

  std::optional<uint32_t> Hex4() {
    // Checked first so that the from_chars range below never runs past the end of the text.
    if (text_.size() - pos_ < 4) {
      Fail("four hex digits expected after \\u");
      return std::nullopt;
    }
    uint32_t code = 0;
    // from_chars in base 16 takes both letter cases but no sign or 0x prefix, and all four
    // characters must be consumed.
    auto [end, status] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, code, 16);
    if (status != std::errc() || end != text_.data() + pos_ + 4) {
      Fail("four hex digits expected after \\u");
      return std::nullopt;
    }
    pos_ += 4;
    return code;
  }

  // Picks one to four bytes by the code's range; for example, 0xE9 gives 0xC3 0xA9, and 0x1F600
  // gives four bytes starting with 0xF0.
  static void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  bool Keyword(std::string_view word) {
    // Matches a prefix only and leaves whatever follows for the caller, so "nullx" reaches
    // ParseAll's trailing-text error.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  void SkipBlanks() {
    while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' ||
                        text_[pos_] == '\n')) {
      ++pos_;
    }
  }

  bool Peek(char c) const { return !AtEnd() && text_[pos_] == c; }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }
  bool AtEnd() const { return pos_ >= text_.size(); }

  std::nullopt_t Fail(const std::string& message) {
    // Keeps only the first message and its offset. Returning nullopt_t lets a caller write return
    // Fail(...).
    if (error_.empty()) error_ = message + " at offset " + std::to_string(pos_);
    return std::nullopt;
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::string error_;
};

void FormatString(const std::string& text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += "\\u00";
          out.push_back(kHex[(static_cast<unsigned char>(c) >> 4) & 0xF]);
          out.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

template <typename T>
void FormatFloat(T value, std::string& out) {
  char buffer[64];
  auto [end, status] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  // to_chars writes the shortest text that reads back exactly, so 2.0 comes out as "2", which the
  // suffix below turns into "2.0". If to_chars fails, the text is empty.
  std::string text(buffer, status == std::errc() ? end : buffer);
  // Keeps the number a float when read back.
  if (std::isfinite(value) && text.find_first_of(".eE") == std::string::npos) text += ".0";
  out += text;
}

void Format(const EncodableValue& value, std::string& out);

template <typename T>
void FormatTypedList(const char* prefix, const std::vector<T>& items, std::string& out) {
  out += prefix;
  out.push_back('[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    if constexpr (std::is_floating_point_v<T>) {
      FormatFloat(items[i], out);
    } else {
      // Widening to int64 makes u8 items print as numbers rather than as characters.
      out += std::to_string(static_cast<int64_t>(items[i]));
    }
  }
  out.push_back(']');
}

void Format(const EncodableValue& value, std::string& out) {
  if (value.IsNull()) {
    out += "null";
  } else if (const bool* flag = std::get_if<bool>(&value)) {
    out += *flag ? "true" : "false";
  } else if (const int32_t* small = std::get_if<int32_t>(&value)) {
    out += std::to_string(*small);
  } else if (const int64_t* large = std::get_if<int64_t>(&value)) {
    // Every int64 gets an L, even a small one, so 7 stored as int64 prints as 7L and parses back
    // as int64.
    out += std::to_string(*large);
    out.push_back('L');
  } else if (const double* number = std::get_if<double>(&value)) {
    FormatFloat(*number, out);
  } else if (const std::string* text = std::get_if<std::string>(&value)) {
    FormatString(*text, out);
  } else if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
    FormatTypedList("u8", *bytes, out);
  } else if (const auto* ints = std::get_if<std::vector<int32_t>>(&value)) {
    FormatTypedList("i32", *ints, out);
  } else if (const auto* longs = std::get_if<std::vector<int64_t>>(&value)) {
    FormatTypedList("i64", *longs, out);
  } else if (const auto* doubles = std::get_if<std::vector<double>>(&value)) {
    FormatTypedList("f64", *doubles, out);
  } else if (const auto* floats = std::get_if<std::vector<float>>(&value)) {
    FormatTypedList("f32", *floats, out);
  } else if (const auto* list = std::get_if<EncodableList>(&value)) {
    out.push_back('[');
    for (size_t i = 0; i < list->size(); ++i) {
      if (i > 0) out += ", ";
      Format((*list)[i], out);
    }
    out.push_back(']');
  } else if (const auto* map = std::get_if<EncodableMap>(&value)) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, item] : *map) {
      if (!first) out += ", ";
      first = false;
      Format(key, out);
      out += ": ";
      Format(item, out);
    }
    out.push_back('}');
  } else {
    // Custom values have no text form here.
    out += "<custom>";
  }
}

}  // namespace

std::optional<EncodableValue> ParseValueText(std::string_view text, std::string* error) {
  Parser parser(text);
  std::optional<EncodableValue> value = parser.ParseAll();
  // The error is written only on failure; on success, *error is left untouched.
  if (!value && error != nullptr) *error = parser.error();
  return value;
}

std::string FormatValueText(const EncodableValue& value) {
  std::string out;
  Format(value, out);
  return out;
}

}  // namespace kelvor::driver
