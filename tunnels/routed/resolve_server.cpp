/*
 * Turns a server host into one IPv4 address text. Literal dotted quads are returned untouched; any
 * other host goes to the system resolver.
 */
#include "resolve_server.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

#include "server_address.h"

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

}  // namespace

std::string ResolveHostIpv4(const std::string& host) {
  if (IsDottedQuadText(host)) return host;
  if (host.empty()) return std::string();
  addrinfo hints{};
  // Only IPv4 is asked for, so the first result's address is a sockaddr_in.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::string();
  }
  // Frees the result list on every return below.
  std::unique_ptr<addrinfo, AddrInfoFree> owned(found);
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) == nullptr) return std::string();
  return text;
}
