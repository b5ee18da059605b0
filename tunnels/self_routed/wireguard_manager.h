// The WireGuard / AmneziaWG tunnel: the configuration text goes into
// "kelvor.conf" and amneziawg.exe installs it as the service
// "AmneziaWGTunnel$kelvor", which makes the interface "kelvor" and its
// routes. Channels "kelvor_app/tunnel/wireguard" and ".../status".
//
// The tunnel lives in the service, not in a child: it outlives KELVOR, and
// the next run's "init" adopts it while its interface is up.
#ifndef KELVOR_TUNNELS_SELF_ROUTED_WIREGUARD_MANAGER_H_
#define KELVOR_TUNNELS_SELF_ROUTED_WIREGUARD_MANAGER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/flutter_engine.h>

#include "channel_handlers.h"
#include "wireguard_tools.h"

class WireGuardManager {
 public:
  explicit WireGuardManager(flutter::FlutterEngine* engine);
  explicit WireGuardManager(flutter::BinaryMessenger* messenger);
  // Joins the threads; the tunnel service stays installed and running.
  ~WireGuardManager();

  WireGuardManager(const WireGuardManager&) = delete;
  WireGuardManager& operator=(const WireGuardManager&) = delete;

  // The method channel's handler, on the platform thread.
  void HandleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result);

  // Checks the tools, then adopts a tunnel whose interface is up or removes
  // a leftover service. False when a tool is missing.
  bool Init();
  // Answers at once; the worker reports the outcome as events.
  void Start(const flutter::EncodableMap& args);
  // Removes the tunnel and sends "DISCONNECTED"; blocks until done.
  void Stop();

 private:
  // The start worker, on start_thread_.
  void StartAsync(int64_t generation, const std::string& config);
  void RunStart(int64_t generation, const std::string& config);
  // A worker's failure exit, after logging `line` (when not empty): only while its start is still the current one
  // does it clear "connecting" and send "DISCONNECTED".
  void FailStart(int64_t generation, const std::string& line);
  // Declares the tunnel up with fresh counter baselines; false (and nothing
  // changed) when a newer start or stop has taken over.
  bool DeclareConnected(int64_t generation);
  bool IsCurrent(int64_t generation) const { return session_counter_.load() == generation; }
  // Moves the generation on and waits for the worker to reach its next check.
  int64_t SupersedeWorker();

  void StartStatusMonitor();
  void StatusMonitorLoop();
  void StopMonitor();

  void SendStatus(const std::string& status, const std::string& duration, int64_t total_up,
                  int64_t total_down, int64_t up_speed, int64_t down_speed);
  void SendDisconnected();

  OwnedMethodChannel method_channel_;
  OwnedEventChannel event_channel_;

  std::atomic<bool> connected_{false};
  std::atomic<bool> connecting_{false};
  std::atomic<bool> monitor_running_{false};
  std::thread monitor_thread_;
  std::atomic<int64_t> session_counter_{0};
  std::thread start_thread_;
  // Guards the generation bump together with the join of start_thread_.
  std::mutex start_mutex_;
  // Makes "is this start still current" and what follows from it one step,
  // against a newer start's "CONNECTING" and its "connecting".
  std::mutex state_mutex_;

  std::chrono::steady_clock::time_point connected_at_{};
  int64_t total_up_ = 0;
  int64_t total_down_ = 0;
  int64_t last_tx_ = 0;
  int64_t last_rx_ = 0;

  const WireGuardPaths paths_;
  const WireGuardTools tools_;
};

#endif  // KELVOR_TUNNELS_SELF_ROUTED_WIREGUARD_MANAGER_H_
