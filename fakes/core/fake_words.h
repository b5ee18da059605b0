// Reading the words a test writes into an engine's configuration for the
// fake (sing-box's "kelvor_fake" member, TrustTunnel's wish line). No
// windows.h here.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kelvor::fakes {

// The words of `text`, split at blanks, tabs, CR and LF.
std::vector<std::string> SplitFakeWords(std::string_view text);

// `word` as a whole number of type T; false when it is not one.
template <typename T>
bool FakeWordNumber(const std::string& word, T& value) {
  const char* end = word.data() + word.size();
  auto [ptr, ec] = std::from_chars(word.data(), end, value);
  return ec == std::errc() && ptr == end;
}

}  // namespace kelvor::fakes
