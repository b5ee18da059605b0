// Winsock pieces shared by the engine's driver link and the test driver:
// an owned socket, the Winsock session, a stop signal, waiting for socket
// readiness that the stop signal can cut short, and frame-level I/O.
#ifndef KELVOR_ENGINE_WIRE_LOOPBACK_SOCKET_H_
#define KELVOR_ENGINE_WIRE_LOOPBACK_SOCKET_H_

#include <winsock2.h>

#include <cstdint>
#include <vector>

#include "driver_protocol.h"

namespace kelvor::wire {

// Owns one SOCKET; closes it on destruction.
class UniqueSocket {
 public:
  UniqueSocket() = default;
  explicit UniqueSocket(SOCKET socket) : socket_(socket) {}
  ~UniqueSocket() { reset(); }
  UniqueSocket(UniqueSocket&& other) noexcept : socket_(other.release()) {}
  UniqueSocket& operator=(UniqueSocket&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;

  SOCKET get() const { return socket_; }
  bool valid() const { return socket_ != INVALID_SOCKET; }
  SOCKET release() {
    SOCKET socket = socket_;
    socket_ = INVALID_SOCKET;
    return socket;
  }
  void reset(SOCKET socket = INVALID_SOCKET) {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = socket;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

// WSAStartup for the lifetime of the object.
class WinsockSession {
 public:
  WinsockSession();
  ~WinsockSession();
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// A manual-reset event that tells reader threads to end. Shutting a socket
// down does not wake a wait on it under Wine; this does.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;
  void Set();
  HANDLE handle() const { return event_; }

 private:
  HANDLE event_ = nullptr;
};

// Waits for network events of one socket or the stop signal. Makes the
// socket non-blocking.
class SocketWaiter {
 public:
  enum class Wake { kReady, kTimeout, kStopped, kFailed };
  SocketWaiter(SOCKET socket, long network_events, const StopSignal& stop);
  ~SocketWaiter();
  SocketWaiter(const SocketWaiter&) = delete;
  SocketWaiter& operator=(const SocketWaiter&) = delete;
  Wake Wait(DWORD timeout_ms);

 private:
  SOCKET socket_;
  WSAEVENT socket_event_ = WSA_INVALID_EVENT;
  HANDLE stop_event_;
};

// A TCP socket that child processes do not inherit: a child holding it
// would keep the link open after this process is gone.
UniqueSocket MakeStreamSocket();
// Marks an accepted socket as not inheritable and turns off Nagle.
void PrepareConnectedSocket(SOCKET socket);
sockaddr_in LoopbackAddress(uint16_t port);

// Writes every byte, waiting while the peer's window is full; false when
// the connection failed or stayed blocked too long.
bool SendAll(SOCKET socket, const std::vector<uint8_t>& bytes);

// Reads everything that has arrived (non-blocking socket) into the reader.
// `closed`: end of stream or a socket error.
struct DrainResult {
  bool closed = false;
};
DrainResult DrainInto(SOCKET socket, FrameReader& reader);

}  // namespace kelvor::wire

#endif  // KELVOR_ENGINE_WIRE_LOOPBACK_SOCKET_H_
