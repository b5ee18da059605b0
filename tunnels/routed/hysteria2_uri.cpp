#include "hysteria2_uri.h"

#include <limits>
#include <string_view>
#include <utility>

#include "decimal_text.h"
#include "url_decode.h"

namespace {

constexpr std::string_view kLongScheme = "hysteria2://";
constexpr std::string_view kShortScheme = "hy2://";

// A port that cannot be read, or does not fit in 32 bits, is the default;
// a negative or too large one is kept: nothing later relies on its range.
int32_t ReadPort(std::string_view text) {
  // "8443/" reads as 8443, "" or "x" give 443, and "-1" is kept as -1.
  const auto value = ReadLeadingDecimal(text);
  if (!value || *value < std::numeric_limits<int32_t>::min() ||
      *value > std::numeric_limits<int32_t>::max()) {
    return kHysteria2DefaultPort;
  }
  return static_cast<int32_t>(*value);
}

void ReadHostAndPort(const std::string& text, Hysteria2Uri& uri) {
  // In the bracketed form, text with no closing "]" leaves the host empty and the port at its
  // default.
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos) return;
    uri.host = text.substr(1, close - 1);
    if (close + 1 < text.size() && text[close + 1] == ':') {
      uri.port = ReadPort(std::string_view(text).substr(close + 2));
    }
    return;
  }
  // The last colon splits the text, so "example.com:8443" gives host "example.com" and port 8443.
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) {
    uri.host = text;
    return;
  }
  uri.host = text.substr(0, colon);
  uri.port = ReadPort(std::string_view(text).substr(colon + 1));
}

void ReadQuery(const std::string& query, Hysteria2Uri& uri) {
  std::size_t start = 0;
  // The "<=" lets the item after the final "&" be read; an empty query yields one empty item,
  // which has no "=" and is skipped.
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string item = query.substr(start, end - start);
    start = end + 1;

    const auto equals = item.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = item.substr(0, equals);
    const std::string value = UrlDecode(item.substr(equals + 1));
    // Keys are case-sensitive and a repeated key overwrites, so its last value wins.
    if (key == "sni") {
      uri.sni = value;
    } else if (key == "obfs") {
      uri.obfs = value;
    } else if (key == "obfs-password") {
      uri.obfsPassword = value;
    }
  }
}

}  // namespace

Hysteria2Uri ParseHysteria2Uri(const std::string& link) {
  std::string text = link;
  // A link with neither scheme is parsed unchanged, as if its scheme were already removed.
  if (text.starts_with(kLongScheme)) {
    text.erase(0, kLongScheme.size());
  } else if (text.starts_with(kShortScheme)) {
    text.erase(0, kShortScheme.size());
  }
  return ParseShareLinkAfterScheme(std::move(text));
}

Hysteria2Uri ParseShareLinkAfterScheme(std::string text) {
  Hysteria2Uri uri;
  if (const auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);

  std::string query;
  if (const auto mark = text.find('?'); mark != std::string::npos) {
    query = text.substr(mark + 1);
    text.erase(mark);
  }

  if (const auto at = text.find('@'); at != std::string::npos) {
    uri.auth = UrlDecode(text.substr(0, at));
    text.erase(0, at + 1);
  }

  ReadHostAndPort(text, uri);
  ReadQuery(query, uri);
  return uri;
}
