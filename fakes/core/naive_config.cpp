/*
 * Reads a single JSON object with a small cursor-based reader and keeps only "listen" and "proxy".
 * JsonReader holds the text and a position. Take, Peek and AtEnd skip whitespace before looking,
 * String decodes one quoted string, and BareScalar consumes an unchecked word. ParseNaiveConfig
 * walks the key/value pairs, gathers each value's strings into a list, and turns "listen" entries
 * into listeners through ParseListener. It refuses any text after the closing brace.
 */
#include "naive_config.h"

#include <charconv>

namespace kelvor::fakes {
namespace {

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
                                  text_[at_] == '\r')) {
      ++at_;
    }
  }
  // Advances only on a match. On a mismatch the cursor stays just past the skipped blanks.
  bool Take(char c) {
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Peek(char c) {
    SkipBlanks();
    return at_ < text_.size() && text_[at_] == c;
  }
  bool AtEnd() {
    SkipBlanks();
    return at_ == text_.size();
  }

  // A string with JSON's escapes; \u is decoded for code points below 0x80
  // only, which is all a configuration of KELVOR's holds escaped.
  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      // Raw control characters such as a literal newline are refused inside a string, as JSON
      // requires.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char e = text_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned value = 0;
          if (at_ + 4 > text_.size()) return std::nullopt;
          const auto [end, ec] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, value, 16);
          if (ec != std::errc() || end != text_.data() + at_ + 4 || value >= 0x80) return std::nullopt;
          out += static_cast<char>(value);
          at_ += 4;
          break;
        }
        default:
          return std::nullopt;
      }
    }
    // The text ended before the closing quote.
    return std::nullopt;
  }

  // true, false, null or a number, taken as a word.
  bool BareScalar() {
    // The word is not checked: any run up to a comma, a closing bracket or whitespace passes, so
    // "tru" or "1x" is accepted. Only an empty run gives false.
    SkipBlanks();
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != '}' && text_[at_] != ']' &&
           text_[at_] != ' ' && text_[at_] != '\n' && text_[at_] != '\r' && text_[at_] != '\t') {
      ++at_;
    }
    return at_ > start;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

std::optional<NaiveListener> ParseListener(const std::string& text) {
  const auto separator = text.find("://");
  if (separator == std::string::npos || separator == 0) return std::nullopt;
  NaiveListener listener;
  listener.scheme = text.substr(0, separator);
  const std::string rest = text.substr(separator + 3);
  const auto colon = rest.rfind(':');
  if (colon == std::string::npos || colon + 1 == rest.size()) return std::nullopt;
  listener.host = rest.substr(0, colon);
  const std::string_view port(rest.data() + colon + 1, rest.size() - colon - 1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  listener.port = static_cast<std::uint16_t>(value);
  return listener;
}

}  // namespace

std::optional<NaiveConfig> ParseNaiveConfig(std::string_view text, std::string& error) {
  JsonReader json(text);
  NaiveConfig config;
  bool have_listen = false;
  const auto fail = [&](const std::string& why) {
    error = why;
    return std::nullopt;
  };
  if (!json.Take('{')) return fail("not a JSON object");
  bool first = true;
  while (!json.Take('}')) {
    // Every pair after the first must be preceded by a comma, so "{}" is accepted and "{,}" is
    // not.
    if (!first && !json.Take(',')) return fail("expected ',' or '}'");
    first = false;
    const std::optional<std::string> key = json.String();
    if (!key || !json.Take(':')) return fail("expected a key");
    std::vector<std::string> values;
    // A string value or a list of strings fills `values`. A bare scalar leaves it empty.
    if (json.Take('[')) {
      bool first_item = true;
      while (!json.Take(']')) {
        if (!first_item && !json.Take(',')) return fail("expected ',' or ']' in " + *key);
        first_item = false;
        std::optional<std::string> item = json.String();
        if (!item) return fail("expected a string in " + *key);
        values.push_back(std::move(*item));
      }
    } else if (json.Peek('"')) {
      std::optional<std::string> value = json.String();
      if (!value) return fail("bad string value of " + *key);
      values.push_back(std::move(*value));
    } else if (!json.BareScalar()) {
      return fail("expected a value of " + *key);
    }
    // A second "listen" is refused. "listen" given as a bare scalar or as [] leaves the
    // configuration with no listeners.
    if (*key == "listen") {
      if (have_listen) return fail("listen given twice");
      have_listen = true;
      for (const std::string& value : values) {
        std::optional<NaiveListener> listener = ParseListener(value);
        if (!listener) return fail("invalid listen address: " + value);
        config.listen.push_back(std::move(*listener));
      }
    } else if (*key == "proxy" && !values.empty()) {
      config.proxy = values.front();
    }
  }
  // Only whitespace may follow the closing brace.
  if (!json.AtEnd()) return fail("text after the object");
  return config;
}

}  // namespace kelvor::fakes
