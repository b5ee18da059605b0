// What the fake naive.exe reads of its configuration file: the local
// listeners of "listen" ("socks://127.0.0.1:10812", "http://...") and the
// "proxy" link. The file is one JSON object whose values are strings, lists
// of strings or bare scalars; a document that is not that, or a listener
// that is not SCHEME://HOST:PORT, is refused as the real engine refuses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::fakes {

struct NaiveListener {
  std::string scheme;  // "socks", "http", "redir"
  std::string host;
  std::uint16_t port = 0;
};

struct NaiveConfig {
  std::vector<NaiveListener> listen;  // "listen" as one string or a list
  std::string proxy;                  // decoded
};

// Nullopt with `error` set when the text is not a usable configuration.
std::optional<NaiveConfig> ParseNaiveConfig(std::string_view text, std::string& error);

}  // namespace kelvor::fakes
