// The engine's connection to the test driver: frames out under a send
// mutex from any thread, frames in on a reader thread of its own.
#ifndef KELVOR_ENGINE_DRIVER_LINK_H_
#define KELVOR_ENGINE_DRIVER_LINK_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "driver_protocol.h"
#include "loopback_socket.h"

namespace kelvor::engine {

class DriverLink {
 public:
  using FrameHandler = std::function<void(wire::Frame)>;
  using ClosedHandler = std::function<void()>;

  // Connects to 127.0.0.1:port, retrying until the patience is used up.
  // Null when the driver cannot be reached.
  static std::unique_ptr<DriverLink> Connect(uint16_t port, std::chrono::milliseconds patience);

  // Stops and joins the reader, then closes the connection.
  ~DriverLink();
  DriverLink(const DriverLink&) = delete;
  DriverLink& operator=(const DriverLink&) = delete;

  // Starts the reader thread. Both handlers run on it; on_closed once, when
  // the driver goes away (not when the link is destroyed).
  void Start(FrameHandler on_frame, ClosedHandler on_closed);

  // Thread-safe. False once the connection is lost.
  bool Send(const wire::Frame& frame);
  bool closed() const { return closed_.load(); }

 private:
  DriverLink() = default;
  void ReadLoop();
  void MarkClosed();

  wire::WinsockSession winsock_;
  wire::UniqueSocket socket_;
  wire::StopSignal stop_;
  std::mutex send_mutex_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> stopping_{false};
  FrameHandler on_frame_;
  ClosedHandler on_closed_;
  std::thread reader_;
};

}  // namespace kelvor::engine

#endif  // KELVOR_ENGINE_DRIVER_LINK_H_
