/*
 * Formats the loopback proxy addresses that the system-proxy fallback writes, from the tunnel's
 * SOCKS and HTTP ports.
 */
#include "system_proxy_text.h"

std::string ProxyServerOption(int32_t socks_port, int32_t http_port) {
  const std::string http = std::to_string(http_port);
  return "socks=127.0.0.1:" + std::to_string(socks_port) + ";http=127.0.0.1:" + http +
         ";https=127.0.0.1:" + http;
}

std::string ProxyServerRegistryValue(int32_t http_port) {
  return "127.0.0.1:" + std::to_string(http_port);
}
