/*
 * Makes a loopback TCP port that leaves connects hanging. It opens a listener with a backlog of
 * one that never accepts, then fires non-blocking connects at it until one neither completes nor
 * fails within the wait, and keeps that pending socket so the queue stays full. Any failed step
 * leaves silent() false.
 */
#include "silent_port.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace kelvor::e2e::hostile {

namespace {

// A connect that has not completed within this time counts as dropped.
constexpr long kCompletedWithinMs = 300;
// A cap on filler connects, so a queue that never fills ends the loop instead of spinning on.
constexpr int kMostFillers = 64;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

SilentPort::SilentPort() {
  if (!winsock_.ok()) return;
  listener_.reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!listener_.valid()) return;
  sockaddr_in address = Loopback(0);
  int length = sizeof(address);
  if (bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener_.get(), 1) != 0 ||
      getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  // Nothing is ever accepted: each completed connect takes a place in the
  // queue until one no longer completes.
  const sockaddr_in target = Loopback(port_);
  for (int i = 0; i < kMostFillers; ++i) {
    wire::UniqueSocket client(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!client.valid()) return;
    u_long non_blocking = 1;
    // Non-blocking, so connect returns at once and select alone bounds the wait.
    ioctlsocket(client.get(), FIONBIO, &non_blocking);
    connect(client.get(), reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(client.get(), &writable);
    FD_SET(client.get(), &failed);
    timeval limit{0, kCompletedWithinMs * 1000};
    // Winsock ignores the first argument of select, so 0 is passed.
    const int ready = select(0, nullptr, &writable, &failed, &limit);
    fillers_.push_back(std::move(client));
    // Neither writable nor failed within 300 ms: the connect is left waiting.
    if (ready == 0) {
      silent_ = true;
      return;
    }
    // A failed connect means the port refused, so the port is not silent.
    if (FD_ISSET(fillers_.back().get(), &failed)) return;
  }
}

}  // namespace kelvor::e2e::hostile
