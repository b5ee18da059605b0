// The sing-box tunnel: the user interface's whole sing-box configuration in
// "config.json", run by sing-box.exe beside KELVOR.exe as a hidden child.
// sing-box builds its own tunnel device and routes, so this manager changes
// no machine state; it judges the connection by whether the child lives.
// Channels "kelvor_app/tunnel/singbox" and ".../status".
#ifndef KELVOR_TUNNELS_SELF_ROUTED_SINGBOX_MANAGER_H_
#define KELVOR_TUNNELS_SELF_ROUTED_SINGBOX_MANAGER_H_

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>
#include <flutter/flutter_engine.h>

#include "channel_handlers.h"
#include "child_process.h"
#include "unique_handle.h"

class SingBoxManager {
 public:
  explicit SingBoxManager(flutter::FlutterEngine* engine);
  explicit SingBoxManager(flutter::BinaryMessenger* messenger);
  // Ends the engine and both threads without an event, deletes
  // "config.json".
  ~SingBoxManager();

  SingBoxManager(const SingBoxManager&) = delete;
  SingBoxManager& operator=(const SingBoxManager&) = delete;

  // The method channel's handler, on the main thread.
  void HandleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result);

  // "start": writes the configuration and (re)starts the engine; the
  // monitor reports the outcome as events. Never fails the call.
  void Start(const flutter::EncodableMap& args);
  // "stop": ends the engine and sends "DISCONNECTED".
  void Stop();

  // Start-up hook, on the start-up cleanup thread: sing-box engines an
  // earlier run left in the install folder.
  void CleanupOrphanProcesses();
  // Ends every "sing-box.exe" whose image lies inside `folder` (UTF-8).
  static void TerminateOrphanProcesses(const std::string& folder);

  // One status event; "CONNECTED" only while connected. Any thread.
  void SendStatus(const std::string& status, const std::string& duration, int64_t total_up,
                  int64_t total_down, int64_t up_speed, int64_t down_speed);

  // "config.json" with exactly these bytes; false when it cannot be written.
  bool WriteConfig(const std::string& config);
  // The per-user data root ("...\KELVOR"), or the install folder's "data".
  std::string GetDataDirectory() const;

 private:
  // Ends the running connection silently: monitor, engine, reader.
  void Teardown();
  // Starts sing-box with its output piped to engine_output.
  bool LaunchProcess();
  // Thread bodies (see the source).
  void MonitorProcess(uint64_t generation);
  void ReadProcessOutput(HANDLE pipe, HANDLE stop);
  // The monitor's end when the engine ended by itself: the reason on the
  // console, the file deleted, "DISCONNECTED".
  void ReportEngineEnded(const char* why);
  void DeleteConfig() const;

  OwnedMethodChannel method_channel;
  // Holds the status stream's sink and its mutex.
  OwnedEventChannel event_channel;
  std::atomic<bool> connected{false};
  std::atomic<bool> ticking{false};
  std::atomic<uint64_t> session_counter{0};
  std::thread monitor_thread;
  std::thread reader_thread;
  std::atomic<int64_t> connected_at{0};
  ChildProcess engine_process;
  UniqueHandle engine_output;
  // Set by a teardown once the engine has ended: the reader then takes what
  // is left in the pipe and ends, even while a descendant of the engine
  // still holds the pipe's write end.
  UniqueHandle reader_stop;
  std::string exe_dir;
  std::string engine_exe;
  std::string config_path;
  std::string data_dir;
  std::mutex log_mutex;
  std::string log_text;
};

#endif  // KELVOR_TUNNELS_SELF_ROUTED_SINGBOX_MANAGER_H_
