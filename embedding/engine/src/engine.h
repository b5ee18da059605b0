// The substitute engine: the project it was made for, the messenger that
// relays platform messages to and from the driver, the plug-in registrars
// and the next-frame callback.
#ifndef KELVOR_ENGINE_ENGINE_H_
#define KELVOR_ENGINE_ENGINE_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver_link.h"
#include "flutter_windows.h"
#include "main_thread_queue.h"

// Token for answering one incoming message; freed by the answer.
struct _FlutterPlatformMessageResponseHandle {
  uint64_t reply_id = 0;  // 0: the driver wants no answer
};

// Reference counted; the engine holds one reference and clears `engine`
// (under `mutex`) when it is destroyed, so late senders find it gone.
struct FlutterDesktopMessenger {
  std::atomic<int> references{1};
  std::recursive_mutex mutex;
  FlutterDesktopEngine* engine = nullptr;
};

struct FlutterDesktopPluginRegistrar {
  FlutterDesktopEngine* engine = nullptr;
  std::string name;
  FlutterDesktopOnPluginRegistrarDestroyed on_destroyed = nullptr;
};

struct FlutterDesktopEngine {
 public:
  // Null when the ICU data file or the assets folder does not exist.
  static std::unique_ptr<FlutterDesktopEngine> Create(
      const FlutterDesktopEngineProperties& properties);
  // Runs the registrars' destruction handlers, then makes the messenger
  // unavailable and closes the driver link. On the creating thread.
  ~FlutterDesktopEngine();
  FlutterDesktopEngine(const FlutterDesktopEngine&) = delete;
  FlutterDesktopEngine& operator=(const FlutterDesktopEngine&) = delete;

  FlutterDesktopMessengerRef messenger() const { return messenger_; }
  FlutterDesktopPluginRegistrarRef GetRegistrar(const char* plugin_name);
  void SetNextFrameCallback(VoidCallback callback, void* user_data);
  // A report frame to the driver, if there is one.
  void Report(std::string event, std::vector<std::string> fields = {});

  // The messenger's side; callers hold the messenger lock and have checked
  // that the engine is still there.
  bool Send(const char* channel, const uint8_t* message, size_t size,
            FlutterDesktopBinaryReply reply, void* user_data);
  void SendResponse(uint64_t reply_id, const uint8_t* data, size_t size);
  void SetHandler(const char* channel, FlutterDesktopMessageCallback callback, void* user_data);

  // The newest live engine, used by FlutterDesktopSubstituteReport, which
  // has no engine argument.
  static void ReportFromOutside(const char* event, const char* detail);

 private:
  struct Handler {
    FlutterDesktopMessageCallback callback = nullptr;
    void* user_data = nullptr;
  };
  struct PendingReply {
    FlutterDesktopBinaryReply callback = nullptr;
    void* user_data = nullptr;
  };
  struct NextFrame {
    VoidCallback callback = nullptr;
    void* user_data = nullptr;
  };

  FlutterDesktopEngine() = default;
  void ConnectDriver();
  // Reader thread.
  void OnFrame(kelvor::wire::Frame frame);
  // Main thread.
  void DeliverMessage(const kelvor::wire::Frame& frame);
  void FailPendingReplies();
  void OnFrameDrawn();
  void FireNextFrame();

  std::vector<std::string> project_report_;
  kelvor::engine::MainThreadQueue queue_;
  std::unique_ptr<kelvor::engine::DriverLink> link_;
  FlutterDesktopMessenger* messenger_ = nullptr;

  std::mutex handlers_mutex_;
  std::map<std::string, Handler> handlers_;

  std::mutex pending_mutex_;
  uint64_t next_reply_id_ = 1;
  std::map<uint64_t, PendingReply> pending_;

  std::mutex frame_mutex_;
  bool frame_drawn_ = false;
  NextFrame next_frame_;

  std::mutex registrars_mutex_;
  std::vector<std::unique_ptr<FlutterDesktopPluginRegistrar>> registrars_;
};

#endif  // KELVOR_ENGINE_ENGINE_H_
