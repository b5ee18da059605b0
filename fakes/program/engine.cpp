#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <optional>

#include "engine_runtime.h"
#include "record_format.h"

namespace kelvor::fakes {

EngineRuntime::EngineRuntime(FakeRun& run) : run_(run) {
  WSADATA data{};
  winsock_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  for (std::uint16_t port : run_.knobs.listen_ports) AddListener(port);
}

EngineRuntime::~EngineRuntime() {
  listeners_.clear();
  if (winsock_) WSACleanup();
}

void EngineRuntime::AddListener(std::uint16_t port, ConnectionHandler handler) {
  listeners_.push_back({port, std::move(handler), UniqueSocket()});
}

void EngineRuntime::OnReady(std::function<void()> step) { on_ready_.push_back(std::move(step)); }

void EngineRuntime::OnEnd(std::function<void()> step) { on_end_.push_back(std::move(step)); }

void EngineRuntime::BecomeReady() {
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
      continue;
    }
    listener.socket = std::move(socket);
  }
  for (const auto& step : on_ready_) step();
}

void EngineRuntime::Serve(DWORD timeout_ms) {
  fd_set readable;
  FD_ZERO(&readable);
  for (const Listener& listener : listeners_) {
    if (listener.socket) FD_SET(listener.socket.Get(), &readable);
  }
  if (readable.fd_count == 0) {
    Sleep(timeout_ms);
    return;
  }
  timeval wait{static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
  if (select(0, &readable, nullptr, nullptr, timeout_ms == INFINITE ? nullptr : &wait) <= 0) return;
  for (Listener& listener : listeners_) {
    if (!listener.socket || !FD_ISSET(listener.socket.Get(), &readable)) continue;
    UniqueSocket connection(accept(listener.socket.Get(), nullptr, nullptr));
    if (connection && listener.handler) listener.handler(std::move(connection));
  }
}

std::int64_t EngineRuntime::Run() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  std::optional<Clock::time_point> ready_at;
  if (!run_.knobs.never_listen) ready_at = start + std::chrono::milliseconds(run_.knobs.listen_after_ms);
  std::optional<Clock::time_point> die_at;
  if (run_.knobs.die_after_ms) die_at = start + std::chrono::milliseconds(*run_.knobs.die_after_ms);

  for (;;) {
    Clock::time_point now = Clock::now();
    if (ready_at && now >= *ready_at) {
      ready_at.reset();
      BecomeReady();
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
      timeout = static_cast<DWORD>(left < 0 ? 0 : left + 1);
    }
    Serve(timeout);
  }
}

namespace {

// tun2socks "-device tun://NAME": the Wintun adapter it brings up.
std::optional<std::string> DeviceName(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "-device" && args[i] != "--device") continue;
    std::string device = args[i + 1];
    std::size_t scheme = device.find("://");
    std::string name = scheme == std::string::npos ? device : device.substr(scheme + 3);
    if (!name.empty()) return name;
  }
  return std::nullopt;
}

}  // namespace

int RunEngine(FakeRun& run) {
  EngineRuntime engine(run);
  if (run.tool == "tun2socks") {
    if (std::optional<std::string> adapter = DeviceName(run.args)) {
      // The adapter lives as long as this process; a terminated tun2socks
      // leaves a file whose owner is gone, which counts as no adapter.
      engine.OnReady([&run, name = *adapter] {
        AddWorldAdapter(run.world, name, GetCurrentProcessId());
      });
      engine.OnEnd([&run, name = *adapter] { RemoveWorldAdapter(run.world, name); });
    }
  }
  return static_cast<int>(engine.Run());
}

}  // namespace kelvor::fakes
