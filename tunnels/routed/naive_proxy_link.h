// The NaiveProxy link: the guard that decides what reaches naive.exe, the
// reader that finds its server host, and the configuration file naive.exe
// is started with. No windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_NAIVE_PROXY_LINK_H_
#define KELVOR_TUNNELS_ROUTED_NAIVE_PROXY_LINK_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "hysteria2_uri.h"

inline constexpr std::size_t kMaxProxyUrlBytes = 4096;

// The guard's verdict on one link. `guarded` is the link without the
// "naive+" prefix, fragment and query: the only form that reaches the
// engine, and only through its configuration file.
struct ProxyUrlCheck {
  std::string guarded;
  bool valid_scheme = false;
  bool control = false;  // a byte below 0x20 or 0x7F
  bool accepted() const { return valid_scheme && !control && guarded.size() <= kMaxProxyUrlBytes; }
};

ProxyUrlCheck ValidateProxyUrl(const std::string& url);

// The log line of a rejected link: which guard failed and the size, never
// the link.
std::string ProxyUrlRejection(const ProxyUrlCheck& check);

// The guarded link up to and including its first "://" (all of it without
// one): what the launch line may tell of it.
std::string ProxyUrlScheme(const std::string& guarded);

// The server host and port of a link; never fails, unreadable parts keep
// their defaults (port 443, empty texts).
Hysteria2Uri ParseProxyUri(const std::string& link);

// A text inside a JSON string: the short escapes, "\u00XX" for the other
// control bytes, every other byte (0x7F and UTF-8 included) as it is.
std::string JsonEscape(const std::string& text);

// The file the NaiveProxy worker writes beside the other data.
inline constexpr char kNaiveConfigFileName[] = "naive_config.json";

// "naive_config.json": the two local listeners and the guarded link, LF
// line ends.
std::string BuildNaiveConfigJson(const std::string& guarded_url, int32_t socks_port,
                                 int32_t http_port);

// naive.exe started with its configuration file, both paths in double
// quotes; the link never appears here.
std::string NaiveCommandLine(const std::string& engine_exe, const std::string& config_path);

#endif  // KELVOR_TUNNELS_ROUTED_NAIVE_PROXY_LINK_H_
