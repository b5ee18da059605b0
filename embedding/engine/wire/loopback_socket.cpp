/*
 * Implements the Winsock helpers: a session pairing WSAStartup with WSACleanup, and a manual-reset
 * stop event. It also provides a waiter that ties one socket's network events to a Winsock event
 * and waits on that together with the stop event. SendAll and DrainInto expect non-blocking
 * sockets, such as one a SocketWaiter is attached to: on WSAEWOULDBLOCK they wait briefly or
 * return.
 */
#include "loopback_socket.h"

#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <chrono>

namespace kelvor::wire {
namespace {

// A peer that takes no bytes for this long is considered gone.
constexpr auto kSendPatience = std::chrono::seconds(30);

}  // namespace

WinsockSession::WinsockSession() {
  WSADATA data;
  // Requests Winsock 2.2. ok_ lets the destructor call WSACleanup only to balance a successful
  // startup.
  ok_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

WinsockSession::~WinsockSession() {
  if (ok_) WSACleanup();
}

// The event is manual-reset and starts unsignaled. Once Set, it stays signaled and wakes every
// current and later waiter.
StopSignal::StopSignal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

StopSignal::~StopSignal() {
  if (event_ != nullptr) CloseHandle(event_);
}

void StopSignal::Set() {
  if (event_ != nullptr) SetEvent(event_);
}

SocketWaiter::SocketWaiter(SOCKET socket, long network_events, const StopSignal& stop)
    : socket_(socket), stop_event_(stop.handle()) {
  socket_event_ = WSACreateEvent();
  // WSAEventSelect ties the socket's events to socket_event_ and makes the socket non-blocking. On
  // failure the waiter is unusable and Wait reports kFailed.
  if (socket_event_ != WSA_INVALID_EVENT &&
      WSAEventSelect(socket_, socket_event_, network_events) != 0) {
    WSACloseEvent(socket_event_);
    socket_event_ = WSA_INVALID_EVENT;
  }
}

SocketWaiter::~SocketWaiter() {
  if (socket_event_ == WSA_INVALID_EVENT) return;
  // Cancels the event association before closing the event; the socket stays non-blocking.
  WSAEventSelect(socket_, nullptr, 0);
  WSACloseEvent(socket_event_);
}

SocketWaiter::Wake SocketWaiter::Wait(DWORD timeout_ms) {
  if (socket_event_ == WSA_INVALID_EVENT || stop_event_ == nullptr) return Wake::kFailed;
  // The stop signal first, so that a stop wins over pending data.
  const HANDLE events[] = {stop_event_, socket_event_};
  const DWORD woken = WaitForMultipleObjects(2, events, FALSE, timeout_ms);
  if (woken == WAIT_OBJECT_0) return Wake::kStopped;
  if (woken == WAIT_TIMEOUT) return Wake::kTimeout;
  if (woken != WAIT_OBJECT_0 + 1) return Wake::kFailed;
  WSANETWORKEVENTS happened{};
  // WSAEnumNetworkEvents resets socket_event_ and clears the recorded events. Which events fired
  // is not inspected: the caller finds out by trying to read or write.
  if (WSAEnumNetworkEvents(socket_, socket_event_, &happened) != 0) return Wake::kFailed;
  return Wake::kReady;
}

UniqueSocket MakeStreamSocket() {
  UniqueSocket socket(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (socket.valid()) {
    SetHandleInformation(reinterpret_cast<HANDLE>(socket.get()), HANDLE_FLAG_INHERIT, 0);
  }
  return socket;
}

void PrepareConnectedSocket(SOCKET socket) {
  SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
  BOOL no_delay = TRUE;
  // TCP_NODELAY sends small frames at once instead of holding them back to coalesce with later
  // data.
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay),
             sizeof(no_delay));
}

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool SendAll(SOCKET socket, const std::vector<uint8_t>& bytes) {
  const auto deadline = std::chrono::steady_clock::now() + kSendPatience;
  size_t sent = 0;
  while (sent < bytes.size()) {
    // Chunks of at most 1 MiB keep the length within int for send, so a 3 MiB frame takes at least
    // three calls.
    const size_t chunk = std::min<size_t>(bytes.size() - sent, 1 << 20);
    const int n = send(socket, reinterpret_cast<const char*>(bytes.data() + sent),
                       static_cast<int>(chunk), 0);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    // send returning 0, or failing with anything but WSAEWOULDBLOCK, ends the attempt. The
    // 30-second deadline is checked only while blocked, so a peer that keeps taking bytes is never
    // cut off.
    if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket, &writable);
    // Waits up to 100 ms for room, then retries send. Winsock ignores select's first argument.
    timeval wait{0, 100 * 1000};
    if (select(0, nullptr, &writable, nullptr, &wait) == SOCKET_ERROR) return false;
  }
  return true;
}

DrainResult DrainInto(SOCKET socket, FrameReader& reader) {
  uint8_t buffer[16384];
  for (;;) {
    // recv returning 0 means the peer closed; that, or any error other than WSAEWOULDBLOCK,
    // reports closed. Bytes read before the close are already in the reader.
    const int n = recv(socket, reinterpret_cast<char*>(buffer), sizeof(buffer), 0);
    if (n > 0) {
      reader.Append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return DrainResult{false};
    return DrainResult{true};
  }
}

}  // namespace kelvor::wire
