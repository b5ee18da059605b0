/*
 * Connects the engine to a driver on a loopback port, retrying until a deadline, then splits the
 * traffic. Send writes encoded frames from any thread under send_mutex_. A reader thread started
 * by Start decodes incoming frames and calls on_frame_, then marks the link closed and calls
 * on_closed_ unless destruction is under way. Connect must come before Start.
 */
#include "driver_link.h"

#include <utility>

namespace kelvor::engine {
namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(50);

}  // namespace

// Each attempt uses a fresh socket with 50 ms between attempts. The deadline is checked only after
// a failed attempt, so even zero patience tries once.
std::unique_ptr<DriverLink> DriverLink::Connect(uint16_t port,
                                                std::chrono::milliseconds patience) {
  std::unique_ptr<DriverLink> link(new DriverLink());
  if (!link->winsock_.ok()) return nullptr;
  const sockaddr_in address = wire::LoopbackAddress(port);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    wire::UniqueSocket socket = wire::MakeStreamSocket();
    if (!socket.valid()) return nullptr;
    if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      wire::PrepareConnectedSocket(socket.get());
      link->socket_ = std::move(socket);
      return link;
    }
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(kRetryPause);
  }
}

DriverLink::~DriverLink() {
  // stopping_ is set before stop_ wakes the reader, so the reader sees it and skips on_closed_.
  stopping_ = true;
  stop_.Set();
  if (reader_.joinable()) reader_.join();
  // Shutdown comes after the join, when the reader no longer uses the socket.
  if (socket_.valid()) shutdown(socket_.get(), SD_BOTH);
}

void DriverLink::Start(FrameHandler on_frame, ClosedHandler on_closed) {
  on_frame_ = std::move(on_frame);
  on_closed_ = std::move(on_closed);
  reader_ = std::thread([this] { ReadLoop(); });
}

bool DriverLink::Send(const wire::Frame& frame) {
  const std::vector<uint8_t> bytes = wire::EncodeFrame(frame);
  std::lock_guard<std::mutex> lock(send_mutex_);
  if (closed_) return false;
  if (!wire::SendAll(socket_.get(), bytes)) {
    // After a failed write, later sends return false without touching the socket.
    closed_ = true;
    return false;
  }
  return true;
}

void DriverLink::MarkClosed() {
  // Under the send mutex: a send that saw the link open has finished.
  std::lock_guard<std::mutex> lock(send_mutex_);
  closed_ = true;
}

void DriverLink::ReadLoop() {
  wire::FrameReader reader;
  {
    wire::SocketWaiter waiter(socket_.get(), FD_READ | FD_CLOSE, stop_);
    // Any wake other than kReady, such as the stop signal, ends the loop. Frames decoded before a
    // close are still delivered, because Next is drained before the break check.
    while (waiter.Wait(INFINITE) == wire::SocketWaiter::Wake::kReady) {
      const wire::DrainResult drained = wire::DrainInto(socket_.get(), reader);
      while (std::optional<wire::Frame> frame = reader.Next()) on_frame_(std::move(*frame));
      if (drained.closed || reader.failed()) break;
    }
  }
  MarkClosed();
  // on_closed_ runs only when the driver went away, never during destruction.
  if (!stopping_ && on_closed_) on_closed_();
}

}  // namespace kelvor::engine
