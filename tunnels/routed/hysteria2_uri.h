// The Hysteria2 share link ("hysteria2://" or "hy2://") and its parser.
// No windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_HYSTERIA2_URI_H_
#define KELVOR_TUNNELS_ROUTED_HYSTERIA2_URI_H_

#include <cstdint>
#include <string>

inline constexpr int32_t kHysteria2DefaultPort = 443;

// A parsed share link; every text is UTF-8 as it came out of the link.
struct Hysteria2Uri {
  std::string auth;
  std::string host;  // without IPv6 brackets
  int32_t port = kHysteria2DefaultPort;
  std::string sni;
  std::string obfs;  // obfuscation type
  std::string obfsPassword;
};

// Never fails: parts that cannot be read keep their defaults. The display
// name after "#" and query keys other than "sni", "obfs" and
// "obfs-password" are dropped.
Hysteria2Uri ParseHysteria2Uri(const std::string& link);

// The same grammar for a link whose scheme has already been taken off:
// fragment, query, user information, host and port.
Hysteria2Uri ParseShareLinkAfterScheme(std::string text);

#endif  // KELVOR_TUNNELS_ROUTED_HYSTERIA2_URI_H_
