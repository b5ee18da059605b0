// The status monitor: the interface's byte counters once a second as
// "CONNECTED" ticks, and "DISCONNECTED" once the interface has gone.
#include <windows.h>

#include <cstdio>

#include "status_event.h"
#include "wireguard_manager.h"
#include "wireguard_pauses.h"

namespace {

constexpr int kMissesUntilGone = 2;

int64_t NotNegative(int64_t value) { return value < 0 ? 0 : value; }

}  // namespace

void WireGuardManager::StopMonitor() {
  monitor_running_ = false;
  if (monitor_thread_.joinable()) monitor_thread_.join();
}

void WireGuardManager::StartStatusMonitor() {
  StopMonitor();
  monitor_running_ = true;
  monitor_thread_ = std::thread([this] { StatusMonitorLoop(); });
}

void WireGuardManager::StatusMonitorLoop() {
  if (!monitor_running_) return;
  int misses = 0;
  while (connected_) {
    const std::string duration = FormatElapsedSince(connected_at_);
    int64_t tx = 0;
    int64_t rx = 0;
    const bool read = tools_.QueryTransfer(tx, rx);
    if (read || tools_.IsInterfaceUp()) {
      misses = 0;
    } else if (++misses >= kMissesUntilGone) {
      WireGuardLog("tunnel went down (interface gone) \xE2\x80\x94 reporting DISCONNECTED");
      connected_ = false;
      SendDisconnected();
      return;
    }
    int64_t up_speed = 0;
    int64_t down_speed = 0;
    if (read) {
      // A re-created interface starts its counters again: no negative speed.
      up_speed = NotNegative(tx - last_tx_);
      down_speed = NotNegative(rx - last_rx_);
      last_tx_ = total_up_ = tx;
      last_rx_ = total_down_ = rx;
    }
    SendStatus(kStatusConnected, duration, total_up_, total_down_, up_speed, down_speed);
    Sleep(kWireGuardTickMs);
    if (!monitor_running_) return;
  }
}

void WireGuardManager::SendStatus(const std::string& status, const std::string& duration,
                                  int64_t total_up, int64_t total_down, int64_t up_speed,
                                  int64_t down_speed) {
  event_channel_.slot().WithSink([&](EventSinkSlot::Sink* sink) {
    // Checked under the sink's lock: a tick that lost the race with a stop
    // never follows its "DISCONNECTED".
    if (status == kStatusConnected && !connected_) return;
    if (sink == nullptr) return;
    try {
      sink->Success(StatusEvent(status, duration, total_up, total_down, up_speed, down_speed));
    } catch (...) {
      std::printf("KELVOR WireGuard: SendStatus(%s) EXCEPTION\n", status.c_str());
      std::fflush(stdout);
    }
  });
}

void WireGuardManager::SendDisconnected() {
  SendStatus(kStatusDisconnected, kElapsedZero, 0, 0, 0, 0);
}
