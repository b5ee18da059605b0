// The life of a fake engine: it becomes ready (opens its listeners, brings
// up its adapter) at once or when the scenario says, serves connections on
// one thread, and runs until it is terminated or "die-after" ends it.
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_run.h"

namespace kelvor::fakes {

class UniqueSocket {
 public:
  UniqueSocket() = default;
  explicit UniqueSocket(SOCKET socket) : socket_(socket) {}
  ~UniqueSocket() { Reset(); }
  UniqueSocket(UniqueSocket&& other) noexcept : socket_(other.socket_) { other.socket_ = INVALID_SOCKET; }
  UniqueSocket& operator=(UniqueSocket&& other) noexcept {
    if (this != &other) {
      Reset();
      socket_ = other.socket_;
      other.socket_ = INVALID_SOCKET;
    }
    return *this;
  }
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;

  SOCKET Get() const { return socket_; }
  explicit operator bool() const { return socket_ != INVALID_SOCKET; }
  void Reset() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

class EngineRuntime {
 public:
  // Gets each accepted connection; the default closes it at once.
  using ConnectionHandler = std::function<void(UniqueSocket connection)>;

  explicit EngineRuntime(FakeRun& run);
  ~EngineRuntime();
  EngineRuntime(const EngineRuntime&) = delete;
  EngineRuntime& operator=(const EngineRuntime&) = delete;

  // A TCP listener on 127.0.0.1, opened when the engine becomes ready. When
  // a required one cannot be opened the engine ends with exit code 1, as an
  // engine that cannot bind its port does.
  void AddListener(std::uint16_t port, ConnectionHandler handler = {}, bool required = false);
  // Steps run when the engine becomes ready, and before it ends by itself.
  // A ready step that returns false could not bring its part up: the engine
  // then ends with exit code 1.
  void OnReady(std::function<bool()> step);
  void OnEnd(std::function<void()> step);

  // Returns only when "die-after" ends the engine, or a required listener
  // could not be opened: its exit code.
  std::int64_t Run();

 private:
  struct Listener {
    std::uint16_t port;
    ConnectionHandler handler;
    bool required;
    UniqueSocket socket;
  };
  bool BecomeReady();
  void Serve(DWORD timeout_ms);

  FakeRun& run_;
  bool winsock_ = false;
  std::vector<Listener> listeners_;
  std::vector<std::function<bool()>> on_ready_;
  std::vector<std::function<void()>> on_end_;
};

// The request head (through its blank line) as far as it arrived before the
// peer stopped sending or the time ran out.
std::string ReceiveRequestHead(SOCKET socket, DWORD timeout_ms);

bool SendAll(SOCKET socket, std::string_view data);

// The configuration file's text as the engine saw it at its start: KELVOR
// may delete the file right after the launch, and the record's copy was
// taken before that.
std::optional<std::string> EngineConfigText(const FakeRun& run, const std::string& path);

}  // namespace kelvor::fakes
