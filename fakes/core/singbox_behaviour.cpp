/*
 * Reads a test's wishes for one fake sing-box run out of its configuration text, and builds the
 * output pattern that fake prints. ParseSingBoxBehaviour checks only that the text starts with
 * "{". It then pulls the "kelvor_fake" string out with StringMember and reads its words into
 * SingBoxBehaviour, with no further JSON parsing.
 */
#include "singbox_behaviour.h"

#include "fake_words.h"

#include <cstdio>
#include <vector>

namespace kelvor::fakes {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text of the string member `key` (no escapes); nullopt when absent.
std::optional<std::string> StringMember(std::string_view text, std::string_view key, bool& broken) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  // Takes the first occurrence of the quoted key anywhere in the text, at any nesting depth.
  const std::size_t at = text.find(quoted);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + quoted.size();
  while (i < text.size() && IsBlank(text[i])) ++i;
  // Once the key is found, anything other than a colon followed by a string value sets broken,
  // which the caller reports as an error.
  if (i >= text.size() || text[i] != ':') return broken = true, std::nullopt;
  ++i;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i >= text.size() || text[i] != '"') return broken = true, std::nullopt;
  const std::size_t end = text.find('"', i + 1);
  if (end == std::string_view::npos) return broken = true, std::nullopt;
  return std::string(text.substr(i + 1, end - i - 1));
}

}  // namespace

std::optional<SingBoxBehaviour> ParseSingBoxBehaviour(std::string_view config, std::string& error) {
  std::size_t first = 0;
  while (first < config.size() && IsBlank(config[first])) ++first;
  if (first >= config.size() || config[first] != '{') {
    error = "unexpected content, expected a JSON object";
    return std::nullopt;
  }
  SingBoxBehaviour behaviour;
  bool broken = false;
  const std::optional<std::string> wishes = StringMember(config, "kelvor_fake", broken);
  if (broken) {
    error = "kelvor_fake: expected a string";
    return std::nullopt;
  }
  if (!wishes) return behaviour;
  const std::vector<std::string> words = SplitFakeWords(*wishes);
  for (std::size_t i = 0; i < words.size();) {
    const std::string& word = words[i];
    // Both numbers must be present: "exit-after 2000" alone fails here and is reported as a word
    // that cannot be read.
    const bool has_two = i + 2 < words.size();
    if (word == "exit-after" && has_two) {
      std::uint32_t ms = 0;
      if (!FakeWordNumber(words[i + 1], ms) || !FakeWordNumber(words[i + 2], behaviour.exit_code)) break;
      behaviour.exit_after_ms = ms;
      i += 3;
    } else if (word == "output" && has_two) {
      if (!FakeWordNumber(words[i + 1], behaviour.output_bytes) ||
          !FakeWordNumber(words[i + 2], behaviour.output_piece) ||
          behaviour.output_piece == 0) {
        break;
      }
      i += 3;
    } else if (word == "hold-output") {
      behaviour.hold_output = true;
      i += 1;
    } else {
      error = "kelvor_fake: cannot read \"" + word + "\"";
      return std::nullopt;
    }
    // The loop returns as soon as every word is used, so reaching the code after it means a bad
    // number broke the loop, or there were no words.
    if (i == words.size()) return behaviour;
  }
  if (words.empty()) return behaviour;
  error = "kelvor_fake: bad numbers in \"" + *wishes + "\"";
  return std::nullopt;
}

std::string SingBoxOutputPattern(std::uint64_t bytes) {
  std::string text;
  text.reserve(bytes + 64);
  // Each line, such as "INFO[0000001] fake sing-box output line\r\n", is 41 bytes. A request for
  // 100 bytes builds three lines (123 bytes) and cuts them to 100; 0 bytes gives an empty string.
  for (unsigned line = 1; text.size() < bytes; ++line) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "INFO[%07u] fake sing-box output line\r\n", line);
    text += buffer;
  }
  text.resize(bytes);
  return text;
}

}  // namespace kelvor::fakes
