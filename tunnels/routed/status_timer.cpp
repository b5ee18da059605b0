/*
 * Publishes status events and runs the once-a-second status thread of a connection. SendStatus
 * sends through the event channel's sink slot. StartStatusTimer and StopStatusTimer flip
 * `timer_running` under `timer_mutex` and use `timer_wake` to start and stop the thread. While
 * `connected` holds, each tick reads byte totals from the engine's API, or from the adapter's
 * counters in TUN mode, folds them into `traffic` and sends a CONNECTED event with the elapsed
 * time. Callers stop the timer and then join `status_thread`.
 */
#include <chrono>
#include <optional>

#include "routed_tunnel.h"
#include "steady_clock_ns.h"
#include "status_event.h"
#include "traffic_rules.h"

namespace {

// Only the first five ticks are logged.
constexpr int kLoggedTicks = 5;


}  // namespace

void RoutedTunnel::SendStatus(const std::string& status, const std::string& duration,
                              int64_t total_up, int64_t total_down, int64_t up_speed,
                              int64_t down_speed) {
  event_channel->slot().WithSink([&](EventSinkSlot::Sink* sink) {
    // Tested under the sink's lock: Stop clears `connected` before it sends
    // "DISCONNECTED", so no tick can follow that event.
    if (status == kStatusConnected && !connected.load()) return;
    if (sink == nullptr) {
      Log("SendStatus(" + status + ") SKIPPED - event_sink is null");
      return;
    }
    try {
      sink->Success(StatusEvent(status, duration, total_up, total_down, up_speed, down_speed));
      // A tick is a CONNECTED event with a nonzero duration; ticks are not logged each second, but
      // the first CONNECTED from ConnectUp, which carries kElapsedZero, is.
      const bool is_tick = status == kStatusConnected && duration != kElapsedZero;
      if (!is_tick) Log("SendStatus(" + status + ") OK");
    } catch (...) {
      Log("SendStatus(" + status + ") EXCEPTION");
    }
  });
}

void RoutedTunnel::StartStatusTimer() {
  {
    std::lock_guard<std::mutex> lock(timer_mutex);
    timer_running = true;
  }
  Log(std::string("StartStatusTimer \xE2\x80\x94 tun_running=") + (tun_running ? "1" : "0") +
      " stats_port=" + std::to_string(stats_port));
  // Assigning to a joinable std::thread calls std::terminate, so the old thread is joined first.
  if (status_thread.joinable()) status_thread.join();
  status_thread = std::thread(&RoutedTunnel::StatusTimerLoop, this);
}

void RoutedTunnel::StopStatusTimer() {
  {
    std::lock_guard<std::mutex> lock(timer_mutex);
    timer_running = false;
  }
  // Wakes the loop's wait_until so that it exits at once instead of after the rest of the second.
  timer_wake.notify_all();
}

void RoutedTunnel::StatusTimerLoop(RoutedTunnel* manager) {
  RoutedTunnel& t = *manager;
  // Returns at once if the timer was stopped before the thread got here.
  if (!t.timer_running) return;
  int tick = 0;
  while (t.connected) {
    // Integer division truncates: 3,500,000,000 ns shows as 3 seconds.
    const int64_t elapsed_ns = SteadyNowNs() - t.connected_at;
    const std::string duration =
        FormatElapsed(std::chrono::seconds(elapsed_ns / 1'000'000'000));

    std::optional<ByteTotals> api;
    std::optional<ByteTotals> adapter;
    int64_t tx = 0;
    int64_t rx = 0;
    // API totals come first; adapter counters are used only in TUN mode when the API fails. When
    // neither is available, ApplyTrafficTick gets two empty optionals.
    if (t.FetchTraffic(tx, rx)) {
      api = ByteTotals{tx, rx};
    } else if (t.tun_running) {
      int64_t out = 0;
      int64_t in = 0;
      if (t.GetTunInterfaceCounters(out, in)) adapter = ByteTotals{out, in};
    }
    const TickSpeeds speeds = ApplyTrafficTick(t.traffic, api, adapter);
    if (tick < kLoggedTicks) {
      t.Log(TickLogLine(tick, speeds, t.traffic));
      ++tick;
    }
    t.SendStatus(kStatusConnected, duration, t.traffic.total_up, t.traffic.total_down, speeds.up,
                 speeds.down);

    const auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::unique_lock<std::mutex> lock(t.timer_mutex);
    // The predicate covers spurious wakeups. The wait ends at the next second or on
    // StopStatusTimer, whichever comes first.
    t.timer_wake.wait_until(lock, next, [&t] { return !t.timer_running; });
    if (!t.timer_running) break;
  }
}
