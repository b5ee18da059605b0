/*
 * Pulls single values out of JSON text by plain searching rather than parsing. Both functions
 * first find the quoted key, then scan forward from it for "[" or ":". Missing pieces give an
 * empty list or 0 instead of an error.
 */
#include "json_scan.h"

#include <string_view>

#include "decimal_text.h"

namespace {

std::size_t FindQuotedKey(const std::string& json, const std::string& key) {
  return json.find("\"" + key + "\"");
}

}  // namespace

std::vector<std::string> JsonGetStringArray(const std::string& json, const std::string& key) {
  std::vector<std::string> items;
  const auto key_at = FindQuotedKey(json, key);
  if (key_at == std::string::npos) return items;
  const auto open = json.find('[', key_at);
  if (open == std::string::npos) return items;
  const auto close = json.find(']', open);
  if (close == std::string::npos) return items;

  std::size_t pos = open + 1;
  while (true) {
    const auto first = json.find('"', pos);
    // Only pairs of quotes that close before the "]" are taken; with ["a","b"], pos steps past
    // each closing quote and yields "a" then "b".
    if (first == std::string::npos || first >= close) break;
    const auto second = json.find('"', first + 1);
    if (second == std::string::npos || second >= close) break;
    items.push_back(json.substr(first + 1, second - first - 1));
    pos = second + 1;
  }
  return items;
}

int64_t JsonGetInt(const std::string& json, const std::string& key) {
  const auto key_at = FindQuotedKey(json, key);
  if (key_at == std::string::npos) return 0;
  const auto colon = json.find(':', key_at);
  if (colon == std::string::npos) return 0;

  std::size_t start = colon + 1;
  while (start < json.size() && (json[start] == ' ' || json[start] == '\t')) ++start;
  std::size_t end = start;
  while (end < json.size() && ((json[end] >= '0' && json[end] <= '9') || json[end] == '-')) ++end;

  // ReadLeadingDecimal returns empty on no digits or on a 64-bit overflow, and value_or turns both
  // into 0.
  const auto value = ReadLeadingDecimal(std::string_view(json).substr(start, end - start));
  return value.value_or(0);
}
