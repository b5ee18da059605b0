// TCP ports on 127.0.0.1 for the ping tests: one that accepts connections,
// one where nothing listens, and one that never answers (a listener whose
// queue is full drops every further connection request, so a connect waits
// for its whole time-out, as towards a filtered port).
#ifndef KELVOR_TESTS_UNIT_UTIL_LOOPBACK_PORTS_H_
#define KELVOR_TESTS_UNIT_UTIL_LOOPBACK_PORTS_H_

#include <winsock2.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvor::util_test {

class LoopbackSocket {
 public:
  LoopbackSocket() : socket_(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    if (socket_ == INVALID_SOCKET) throw std::runtime_error("socket failed");
  }
  ~LoopbackSocket() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  LoopbackSocket(LoopbackSocket&& other) noexcept : socket_(other.socket_) {
    other.socket_ = INVALID_SOCKET;
  }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

inline sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

inline uint16_t BindLoopback(const LoopbackSocket& socket) {
  sockaddr_in address = Loopback(0);
  int length = sizeof(address);
  if (bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("bind failed");
  }
  return ntohs(address.sin_port);
}

// Completes connections without ever accepting them.
class ListeningPort {
 public:
  ListeningPort() : port_(BindLoopback(socket_)) {
    if (listen(socket_.get(), SOMAXCONN) != 0) throw std::runtime_error("listen failed");
  }
  uint16_t port() const { return port_; }

 private:
  LoopbackSocket socket_;
  uint16_t port_;
};

// A port that was bound and let go again, so nothing listens there.
inline uint16_t ClosedPort() {
  LoopbackSocket socket;
  return BindLoopback(socket);
}

// Connection requests to this port are dropped: its one-place queue is
// taken by a connection of our own that is never accepted.
class BlackHolePort {
 public:
  BlackHolePort() : port_(BindLoopback(listener_)) {
    if (listen(listener_.get(), 0) != 0) throw std::runtime_error("listen failed");
    // Connect until one attempt stays unanswered: the queue is full then.
    for (int attempt = 0; attempt < 8; ++attempt) {
      LoopbackSocket filler;
      u_long non_blocking = 1;
      ioctlsocket(filler.get(), FIONBIO, &non_blocking);
      const sockaddr_in target = Loopback(port_);
      connect(filler.get(), reinterpret_cast<const sockaddr*>(&target), sizeof(target));
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(filler.get(), &writable);
      timeval limit{0, 300 * 1000};
      const bool answered = select(0, nullptr, &writable, nullptr, &limit) > 0;
      fillers_.push_back(std::move(filler));
      if (!answered) return;
    }
    throw std::runtime_error("the listener's queue does not fill up");
  }
  uint16_t port() const { return port_; }

 private:
  LoopbackSocket listener_;
  uint16_t port_;
  std::vector<LoopbackSocket> fillers_;
};

}  // namespace kelvor::util_test

#endif  // KELVOR_TESTS_UNIT_UTIL_LOOPBACK_PORTS_H_
