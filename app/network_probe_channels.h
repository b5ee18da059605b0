// The channels "native_ping_channel" (latency by TCP connect or ICMP echo)
// and "kelvor_app/network_stats" (byte counters of the active interfaces).
// Each ping is answered from a thread of its own, so the main thread never
// waits for the network; the counters are answered at once.
#ifndef KELVOR_APP_NETWORK_PROBE_CHANNELS_H_
#define KELVOR_APP_NETWORK_PROBE_CHANNELS_H_

#include <flutter/flutter_engine.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "channel_handlers.h"
#include "ping_slots.h"
#include "winsock_session.h"

// Starts `body` on a new thread and lets it go. Throws std::system_error
// when no thread can be started.
using PingThreadStarter = std::function<void(std::function<void()> body)>;
void StartDetachedThread(std::function<void()> body);

// One ping request, owned by its thread. It carries copies of everything it
// uses, never the channels' object, so it may outlive that object and the
// engine: an answer that comes too late is dropped by the messenger.
struct PingTask {
  std::string host;
  int32_t port = 0;  // TCP only
  int32_t timeout_ms = 0;
  bool winsock_ready = false;
  std::shared_ptr<MethodResult> result;
};

// Milliseconds until a TCP connection to `host`:`port` is established, or -1.
// Each resolved address is tried in turn with the full time-out.
int32_t TcpPing(const std::string& host, int32_t port, int32_t timeout_ms);

// Thread bodies: compute the result and answer it as a 32-bit integer.
void TcpPingTask(PingTask task);
void IcmpPing(PingTask task);

class NetworkProbeChannels {
 public:
  // `slots` bounds the pings waiting at once; the process's own by default.
  explicit NetworkProbeChannels(flutter::FlutterEngine* engine,
                                PingThreadStarter start_thread = StartDetachedThread,
                                PingSlots* slots = &ProcessPingSlots());
  // Ends Winsock, then releases the statistics and the ping channel.
  ~NetworkProbeChannels();

  NetworkProbeChannels(const NetworkProbeChannels&) = delete;
  NetworkProbeChannels& operator=(const NetworkProbeChannels&) = delete;

  void HandlePingCall(const MethodCall& call, std::unique_ptr<MethodResult> result);
  void HandleNetworkStatsCall(const MethodCall& call, std::unique_ptr<MethodResult> result);

 private:
  // Sends one channel's calls to its own handler.
  template <void (NetworkProbeChannels::*Handler)(const MethodCall&, std::unique_ptr<MethodResult>)>
  struct Route {
    NetworkProbeChannels* owner;
    void HandleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {
      (owner->*Handler)(call, std::move(result));
    }
  };

  Route<&NetworkProbeChannels::HandlePingCall> ping_route_{this};
  Route<&NetworkProbeChannels::HandleNetworkStatsCall> stats_route_{this};
  PingThreadStarter start_thread_;
  PingSlots* slots_;
  std::unique_ptr<OwnedMethodChannel> ping_channel_;
  std::unique_ptr<OwnedMethodChannel> stats_channel_;
  std::unique_ptr<WinsockSession> winsock_;
};

#endif  // KELVOR_APP_NETWORK_PROBE_CHANNELS_H_
