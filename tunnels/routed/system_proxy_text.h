// The values the system-proxy fallback writes into the user's WinINET
// settings. No windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_SYSTEM_PROXY_TEXT_H_
#define KELVOR_TUNNELS_ROUTED_SYSTEM_PROXY_TEXT_H_

#include <cstdint>
#include <string>

// Local, private and link-local addresses that never go through the proxy.
inline constexpr char kProxyBypassList[] =
    "localhost;127.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;"
    "172.23.*;172.24.*;172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;"
    "192.168.*;169.254.*;<local>";

// WinINET's per-scheme text:
// "socks=127.0.0.1:S;http=127.0.0.1:H;https=127.0.0.1:H".
std::string ProxyServerOption(int32_t socks_port, int32_t http_port);

// The registry's "ProxyServer", which older readers take as one HTTP proxy:
// "127.0.0.1:H".
std::string ProxyServerRegistryValue(int32_t http_port);

#endif  // KELVOR_TUNNELS_ROUTED_SYSTEM_PROXY_TEXT_H_
