// The engine runtime, and the engine that has no behaviour of its own.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <optional>

#include "engine_runtime.h"
#include "record_format.h"
#include "win_util.h"

namespace kelvor::fakes {

// `winsock_` records whether WSAStartup succeeded, so the destructor calls WSACleanup only then.
// Scenario listen ports become listeners that are not required and have no handler yet.
EngineRuntime::EngineRuntime(FakeRun& run) : run_(run) {
  WSADATA data{};
  winsock_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  for (std::uint16_t port : run_.knobs.listen_ports) AddListener(port);
}

EngineRuntime::~EngineRuntime() {
  // Listener sockets are closed before WSACleanup runs.
  listeners_.clear();
  if (winsock_) WSACleanup();
}

// A listener without a handler still accepts; the accepted connection is closed at once when its
// UniqueSocket goes out of scope. A later call for the same port adds a handler and can only raise
// `required`.
void EngineRuntime::AddListener(std::uint16_t port, ConnectionHandler handler, bool required) {
  // A scenario "listen" on a port the engine's configuration names too is
  // the same listener, not a second one that could not bind.
  for (Listener& listener : listeners_) {
    if (listener.port != port) continue;
    if (handler) listener.handler = std::move(handler);
    listener.required = listener.required || required;
    return;
  }
  // The socket stays empty until BecomeReady binds it.
  listeners_.push_back({port, std::move(handler), required, UniqueSocket()});
}

void EngineRuntime::OnReady(std::function<bool()> step) { on_ready_.push_back(std::move(step)); }

void EngineRuntime::OnEnd(std::function<void()> step) { on_end_.push_back(std::move(step)); }

bool EngineRuntime::BecomeReady() {
  for (Listener& listener : listeners_) {
    UniqueSocket socket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!socket || bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket.Get(), SOMAXCONN) != 0) {
      WriteErr(run_.tool + ": listen on 127.0.0.1:" + std::to_string(listener.port) +
               " failed, error " + std::to_string(WSAGetLastError()) + "\r\n");
      if (listener.required) return false;
      continue;
    }
    listener.socket = std::move(socket);
  }
  // Ready steps run in the order they were added, only after every listener has been tried. The
  // first one to return false stops readiness.
  for (const auto& step : on_ready_) {
    if (!step()) return false;
  }
  return true;
}

void EngineRuntime::Serve(DWORD timeout_ms) {
  fd_set readable;
  FD_ZERO(&readable);
  for (const Listener& listener : listeners_) {
    if (listener.socket) FD_SET(listener.socket.Get(), &readable);
  }
  // With nothing to listen on, the time is slept away, so Run's deadlines still pass.
  if (readable.fd_count == 0) {
    Sleep(timeout_ms);
    return;
  }
  timeval wait{static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
  // The first argument of Winsock's select is ignored. INFINITE passes no timeval, which blocks
  // until a connection arrives.
  if (select(0, &readable, nullptr, nullptr, timeout_ms == INFINITE ? nullptr : &wait) <= 0) return;
  for (Listener& listener : listeners_) {
    if (!listener.socket || !FD_ISSET(listener.socket.Get(), &readable)) continue;
    UniqueSocket connection(accept(listener.socket.Get(), nullptr, nullptr));
    // Handlers run on this thread one after another, so a slow handler delays the other listeners
    // and Run's deadlines.
    if (connection && listener.handler) listener.handler(std::move(connection));
  }
}

std::int64_t EngineRuntime::Run() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  std::optional<Clock::time_point> ready_at;
  // Without never_listen, readiness is due listen_after_ms after the start; with it, the engine
  // never binds.
  if (!run_.knobs.never_listen) ready_at = start + std::chrono::milliseconds(run_.knobs.listen_after_ms);
  std::optional<Clock::time_point> die_at;
  if (run_.knobs.die_after_ms) die_at = start + std::chrono::milliseconds(*run_.knobs.die_after_ms);

  for (;;) {
    Clock::time_point now = Clock::now();
    // Readiness is checked before death, so when both are due in one pass the engine becomes ready
    // first and then ends.
    if (ready_at && now >= *ready_at) {
      ready_at.reset();
      // A failed readiness still runs the end steps, then exits with code 1.
      if (!BecomeReady()) {
        for (const auto& step : on_end_) step();
        return 1;
      }
    }
    if (die_at && now >= *die_at) {
      for (const auto& step : on_end_) step();
      return run_.knobs.die_code;
    }
    std::optional<Clock::time_point> next;
    for (const auto& moment : {ready_at, die_at}) {
      if (moment && (!next || *moment < *next)) next = moment;
    }
    DWORD timeout = INFINITE;
    if (next) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
      // One extra millisecond covers the truncation to whole ms, so the wake-up is not early. With
      // 2.7 ms left, the cast gives 2 and the wait is 3; a passed deadline waits 0.
      timeout = static_cast<DWORD>(left < 0 ? 0 : left + 1);
    }
    // Serve may return early after a connection; the loop then recomputes both deadlines.
    Serve(timeout);
  }
}

std::string ReceiveRequestHead(SOCKET socket, DWORD timeout_ms) {
  // The receive time-out stays set on the socket for any later recv on it.
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
  std::string head;
  char buffer[2048];
  // Reading stops at the blank line, at 64 KiB, or on a time-out or close. The result may hold
  // bytes past the head, or no blank line at all.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
    int got = recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  return head;
}

bool SendAll(SOCKET socket, std::string_view data) {
  while (!data.empty()) {
    int sent = send(socket, data.data(), static_cast<int>(data.size()), 0);
    // send may take only part of the data, so the rest is sent again until it is all out or an
    // error occurs.
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> EngineConfigText(const FakeRun& run, const std::string& path) {
  if (run.record != nullptr) {
    // The copy in the records folder is preferred, because the configuration may be deleted right
    // after launch. An unreadable copy falls through to the next match and then to the original
    // path.
    for (const ConfigCopy& copy : run.record->configs) {
      if (copy.original != path) continue;
      if (std::optional<std::string> text = ReadWholeFile(copy.copy)) return text;
    }
  }
  return ReadWholeFile(std::filesystem::path(Utf8ToWide(path)));
}

int RunEngine(FakeRun& run) {
  // The runtime has no handlers here, so scenario listeners accept connections and close them.
  EngineRuntime engine(run);
  return static_cast<int>(engine.Run());
}

}  // namespace kelvor::fakes
