/*
 * Sends one control request to a loopback port and returns the parsed answer. A TCP socket gets
 * send and receive time-outs, connects with a bounded wait through a non-blocking connect and
 * select, then turns blocking again. The request text from ControlRequestText is sent in full, and
 * the answer is read up to kMaxControlResponseBytes and passed to ParseControlResponse. The Socket
 * wrapper closes the socket on every return path.
 */
#include "control_client.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <utility>

#include "control_protocol.h"

namespace {

// Sole owner of a Winsock socket; copying is deleted so that only one object closes it.
class Socket {
 public:
  explicit Socket(SOCKET socket) : socket_(socket) {}
  ~Socket() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SOCKET get() const { return socket_; }
  explicit operator bool() const { return socket_ != INVALID_SOCKET; }

 private:
  SOCKET socket_;
};

bool SetBlocking(SOCKET socket, bool blocking) {
  // For FIONBIO, a nonzero mode means non-blocking.
  u_long mode = blocking ? 0 : 1;
  return ioctlsocket(socket, FIONBIO, &mode) == 0;
}

// Connects within kControlConnectTimeoutMs.
bool ConnectBounded(SOCKET socket, int32_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // In non-blocking mode connect returns at once, and select below bounds the wait.
  if (!SetBlocking(socket, false)) return false;
  if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // WSAEWOULDBLOCK means the connect is still in progress; any other error fails at once.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    // Splits the milliseconds into seconds and microseconds: 2000 gives {2, 0}, and 2500 would
    // give {2, 500000}.
    timeval wait{kControlConnectTimeoutMs / 1000, (kControlConnectTimeoutMs % 1000) * 1000};
    // Zero means the time ran out; a negative result is a select error.
    if (select(0, nullptr, &writable, &failed, &wait) <= 0) return false;
    if (FD_ISSET(socket, &failed) || !FD_ISSET(socket, &writable)) return false;
    int error = 0;
    int size = sizeof error;
    // Even when the socket shows as writable, SO_ERROR must be 0 for the connect to have
    // succeeded.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 ||
        error != 0) {
      return false;
    }
  }
  // Blocking mode again, so the SO_SNDTIMEO and SO_RCVTIMEO values set earlier bound each send and
  // recv.
  return SetBlocking(socket, true);
}

}  // namespace

bool ControlRequest(int32_t port, const std::string& method, const std::string& path,
                    const std::string& requestBody, std::string& body) {
  // Cleared first, so every early false leaves `body` empty.
  body.clear();
  Socket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!socket) return false;
  const DWORD timeout = kControlIoTimeoutMs;
  setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
             sizeof timeout);
  setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout),
             sizeof timeout);
  if (!ConnectBounded(socket.get(), port)) return false;

  const std::string request = ControlRequestText(method, path, requestBody);
  size_t sent_total = 0;
  // send may take only part of the buffer, so the loop resends the rest until all bytes are out.
  while (sent_total < request.size()) {
    const int sent = send(socket.get(), request.data() + sent_total,
                          static_cast<int>(request.size() - sent_total), 0);
    if (sent <= 0) return false;
    sent_total += static_cast<size_t>(sent);
  }

  std::string raw;
  char buffer[4096];
  while (raw.size() < kMaxControlResponseBytes) {
    const int got = recv(socket.get(), buffer, sizeof buffer, 0);
    // Zero is the daemon closing, which "Connection: close" asks for; a negative value is an error
    // or time-out. Either way, what has arrived so far is parsed.
    if (got <= 0) break;
    raw.append(buffer, static_cast<size_t>(got));
  }
  // The last recv can overshoot the cap by up to 4095 bytes; this trims the answer back to it.
  if (raw.size() > kMaxControlResponseBytes) raw.resize(kMaxControlResponseBytes);

  ControlResponse response = ParseControlResponse(raw);
  body = std::move(response.body);
  // `body` is filled even for a non-2xx status.
  return response.ok();
}
