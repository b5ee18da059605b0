// A fake of the engine's C API, recording every call the wrapper makes.
#ifndef KELVOR_TESTS_UNIT_WRAPPER_FAKE_FLUTTER_C_API_H_
#define KELVOR_TESTS_UNIT_WRAPPER_FAKE_FLUTTER_C_API_H_

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "flutter_windows.h"

struct _FlutterPlatformMessageResponseHandle {
  int id;
};

struct FlutterDesktopMessenger {
  std::recursive_mutex lock;
  std::atomic<int> references{1};
  std::atomic<bool> available{true};
  std::atomic<bool> locked{false};

  struct Callback {
    FlutterDesktopMessageCallback callback = nullptr;
    void* user_data = nullptr;
  };
  std::map<std::string, Callback> callbacks;

  struct Response {
    int handle_id;
    std::vector<uint8_t> bytes;
    bool under_lock;
  };
  std::mutex records_mutex;
  std::vector<Response> responses;

  struct Outgoing {
    std::string channel;
    std::vector<uint8_t> bytes;
    FlutterDesktopBinaryReply reply;
    void* user_data;
  };
  std::vector<Outgoing> sent;
};

struct FlutterDesktopPluginRegistrar {
  FlutterDesktopMessenger* messenger;
  FlutterDesktopOnPluginRegistrarDestroyed on_destroyed = nullptr;
};

namespace fake_api {

// Knobs and counters of the fake; Reset() before each test.
struct World {
  bool engine_create_fails = false;
  bool controller_create_fails = false;

  std::wstring assets_path;
  std::wstring icu_data_path;
  std::wstring aot_library_path;
  std::string entrypoint;
  bool entrypoint_was_null = false;
  std::vector<std::string> arguments;

  int engine_creates = 0;
  int engine_destroy_calls = 0;  // through the exported function
  int engines_destroyed = 0;     // by any path
  int controller_creates = 0;
  int controller_destroys = 0;
  int redraws = 0;
  int font_reloads = 0;
  FlutterDesktopEngine* last_engine = nullptr;
};

World& world();
void Reset();

// Delivers a message to the channel's callback as the engine's main thread
// would. Returns false when no callback is registered.
bool Deliver(FlutterDesktopMessenger* messenger, const std::string& channel,
             const std::vector<uint8_t>& message, const FlutterDesktopMessageResponseHandle* handle);

FlutterDesktopMessenger* MessengerOf(FlutterDesktopEngine* engine);
void FireNextFrame(FlutterDesktopEngine* engine);

// The window handle the fake view reports.
HWND FakeViewWindow();
// The message the fake top-level hook handles, and its result.
constexpr UINT kHandledMessage = WM_USER + 7;
constexpr LRESULT kHandledResult = 42;

}  // namespace fake_api

#endif  // KELVOR_TESTS_UNIT_WRAPPER_FAKE_FLUTTER_C_API_H_
