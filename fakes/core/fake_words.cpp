/*
 * Splits text into words at spaces, tabs, CR and LF, skipping runs of separators, so leading,
 * trailing or repeated blanks never produce empty words.
 */
#include "fake_words.h"

namespace kelvor::fakes {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::vector<std::string> SplitFakeWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace kelvor::fakes
