// The home gateway: this PC as the gateway of a small network of remote
// peers whose tunnels end in "kelgw-gateway.exe". Channels
// "home_gateway_channel" and "home_gateway_channel/status".
#ifndef KELVOR_GATEWAY_HOME_GATEWAY_MANAGER_H_
#define KELVOR_GATEWAY_HOME_GATEWAY_MANAGER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/event_channel.h>
#include <flutter/flutter_engine.h>

#include "channel_handlers.h"
#include "child_process.h"
#include "event_sink_slot.h"
#include "gateway_peer.h"
#include "winsock_session.h"

inline constexpr char kGatewayChannel[] = "home_gateway_channel";
inline constexpr char kGatewayStatusChannel[] = "home_gateway_channel/status";

// What Start hands its worker.
struct GatewayStartRequest {
  std::string daemonPath;
  std::string configPath;
  int32_t listenPort = 0;
  std::shared_ptr<MethodResult> result;
};

class HomeGatewayManager {
 public:
  explicit HomeGatewayManager(flutter::FlutterEngine* engine);
  explicit HomeGatewayManager(flutter::BinaryMessenger* messenger);
  // Cancels a start under way and stops a running gateway; no thread of
  // the manager outlives it.
  ~HomeGatewayManager();

  HomeGatewayManager(const HomeGatewayManager&) = delete;
  HomeGatewayManager& operator=(const HomeGatewayManager&) = delete;

  // The method channel's handler, on the platform thread. Answers every
  // call once; an exception becomes an "ERROR" answer.
  void HandleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result);

  // "ONLINE" while running, else "OFFLINE".
  std::string StateString() const;

  // The start-up clean-up's hook: deletes the secret files a crashed run
  // left in the data folder, unless this run has written one already.
  // Any thread.
  void CleanupLeftoverFiles();

 private:
  void Dispatch(const MethodCall& call, std::unique_ptr<MethodResult>& result);
  std::unique_ptr<StreamHandlerError> OnListen(std::unique_ptr<EventSinkSlot::Sink> sink);

  // Peers (home_gateway_manager.cpp).
  void UpdatePeer(const flutter::EncodableMap& args, bool adding, MethodResult& result);

  // Start, readiness, watchdog and stop (gateway_start.cpp).
  void Start(const flutter::EncodableMap& args, std::unique_ptr<MethodResult> result);
  void StartAsync(GatewayStartRequest& request);
  // Rolls a worker back after an exception and answers "ERROR" with `reason`.
  void FailStartWorker(GatewayStartRequest& request, const std::string& reason);
  // Gives up early once `cancel` is set.
  bool WaitDaemonReady(int tries, const std::atomic<bool>& cancel);
  void WatchdogLoop();
  bool RelaunchDaemon();
  void Stop();
  void StartMonitor();
  void StopMonitor();
  // Tells a start worker to give up and waits for it.
  void CancelStartWorker();

  // Configuration, control requests and status (gateway_daemon.cpp).
  bool WriteDaemonConfig();
  bool ControlRequest(const std::string& method, const std::string& path, const std::string& body,
                      std::string& response);
  bool PushPeersToDaemon();
  bool SetDaemonSocks(const std::string& address);
  void PublishStatus();
  std::string PeerObjects();

  // Deletes a crashed run's secret files the first time it is called, by
  // the start-up clean-up or by this run's first write, whichever comes
  // first; does nothing after (gateway_daemon.cpp).
  void DeleteLeftoverFilesOnce();
  // Writes one of the secret files, after the leftovers have gone.
  bool WriteSecretFile(const std::string& path, const std::string& bytes);

  // Country exit (country_exit.cpp).
  void SetExit(const flutter::EncodableMap& args, MethodResult& result);
  void ClearExit();

  // Keys (gateway_keys.cpp).
  flutter::EncodableMap GenerateKeyPair();

  WinsockSession winsock_;
  OwnedMethodChannel methodChannel;
  EventSinkSlot eventSink;
  std::unique_ptr<flutter::EventChannel<flutter::EncodableValue>> eventChannel;

  std::atomic<bool> running{false};
  std::atomic<bool> startInProgress{false};
  std::string privateKey;
  int32_t listenPort = 51821;
  const int32_t controlPort = 53999;
  int32_t exitSocksPort = 10808;
  std::string daemonConfigPath;
  std::vector<GatewayPeer> peers;
  std::mutex peersMutex;
  ChildProcess daemonProcess;
  ChildProcess exitProcess;
  std::mutex processMutex;
  std::string exitSocksAddress;
  std::string daemonLogPath;
  // Taken by the first of the start-up clean-up and this run's first write
  // of a secret file: a file this run wrote is never deleted as a leftover.
  std::once_flag leftoverFilesOnce;

  // Starting and joining the watchdog never overlap.
  std::mutex watchdogMutex;
  std::thread watchdogThread;
  std::atomic<bool> watchdogStop{false};

  // The start worker is owned and joined, never detached.
  std::thread startThread;
  std::atomic<bool> startCancel{false};
};

#endif  // KELVOR_GATEWAY_HOME_GATEWAY_MANAGER_H_
