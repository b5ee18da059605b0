// What the fake hysteria2.exe reads of its client configuration: the server
// and the three local listeners. The file is YAML in block style, as KELVOR
// writes it; the reader refuses what would make the real engine refuse the
// file (a broken document, a key given twice, a listener address that is not
// HOST:PORT), so a faulty configuration writer shows as an engine that exits.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor::fakes {

struct ListenAddress {
  std::string host;           // without IPv6 brackets; may be empty (":1080")
  std::uint16_t port = 0;
};

struct Hysteria2Config {
  std::string server;
  std::optional<ListenAddress> socks5;
  std::optional<ListenAddress> http;
  std::optional<ListenAddress> traffic_stats;
  // Every scalar of the document by its dotted path ("tls.sni"), decoded.
  std::map<std::string, std::string> values;
};

// The block-style YAML subset: mappings by indentation, "- " list items,
// plain, 'single' and "double" quoted scalars (with YAML's escapes), "#"
// comments, CR LF or LF line ends. Flow collections ("{...}", "[...]") are
// taken as opaque values. Nullopt with `error` set when the text is not a
// usable client configuration.
std::optional<Hysteria2Config> ParseHysteria2Config(std::string_view text, std::string& error);

// "127.0.0.1:10810", "[::1]:1080", ":1080"; nullopt for anything else.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

}  // namespace kelvor::fakes
