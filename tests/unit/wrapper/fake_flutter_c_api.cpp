/*
 * Stands in for the engine's C API in wrapper tests. Each exported function records its arguments
 * and counts in the shared World or in the messenger's records, and the fake_api helpers let a
 * test play the engine's side by delivering messages and firing frame callbacks. An engine owns
 * its messenger and registrars, and a view controller owns its engine, so destroying the
 * controller or failing to create it tears the engine down through DestroyEngine. The messenger is
 * reference counted, so the wrapper may keep it alive after the engine is gone.
 */
#include "fake_flutter_c_api.h"

#include <memory>

struct FlutterDesktopEngine {
  FlutterDesktopMessenger* messenger = nullptr;
  // One registrar per plugin name, created on first request and owned by the engine.
  std::map<std::string, std::unique_ptr<FlutterDesktopPluginRegistrar>> registrars;
  // Only the last callback set is kept, and FireNextFrame clears it.
  VoidCallback next_frame = nullptr;
  void* next_frame_data = nullptr;
};

struct FlutterDesktopView {
  HWND hwnd;
};

struct FlutterDesktopViewController {
  FlutterDesktopEngine* engine;
  FlutterDesktopView view;
};

namespace fake_api {

// A function-local static, so every helper and exported function reads and writes the same World.
World& world() {
  static World instance;
  return instance;
}

// Assigning a fresh World resets every knob and counter, including last_engine, without touching
// engines still alive.
void Reset() { world() = World(); }

bool Deliver(FlutterDesktopMessenger* messenger, const std::string& channel,
             const std::vector<uint8_t>& message, const FlutterDesktopMessageResponseHandle* handle) {
  auto it = messenger->callbacks.find(channel);
  // A channel with no entry or a null callback is reported as undelivered.
  if (it == messenger->callbacks.end() || !it->second.callback) return false;
  // The message points into channel and message, so it is valid only while the callback runs.
  FlutterDesktopMessage m = {sizeof(FlutterDesktopMessage), channel.c_str(), message.data(),
                             message.size(), handle};
  it->second.callback(messenger, &m, it->second.user_data);
  return true;
}

FlutterDesktopMessenger* MessengerOf(FlutterDesktopEngine* engine) { return engine->messenger; }

void FireNextFrame(FlutterDesktopEngine* engine) {
  VoidCallback callback = engine->next_frame;
  // The callback is cleared before the call, so each one fires at most once, and a callback that
  // sets a new one keeps it.
  engine->next_frame = nullptr;
  if (callback) callback(engine->next_frame_data);
}

// A constant handle, so tests can compare the view's HWND against FakeViewWindow().
HWND FakeViewWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5150)); }

}  // namespace fake_api

namespace {

// Shared by the exported destroy, controller destroy and a failed controller create; only the
// exported path also bumps engine_destroy_calls.
void DestroyEngine(FlutterDesktopEngine* engine) {
  for (auto& [name, registrar] : engine->registrars) {
    // Registrars hear of destruction while the messenger is still available.
    if (registrar->on_destroyed) registrar->on_destroyed(registrar.get());
  }
  {
    // Takes the messenger's lock, so a thread holding FlutterDesktopMessengerLock finishes before
    // the flag flips.
    std::lock_guard<std::recursive_mutex> lock(engine->messenger->lock);
    engine->messenger->available = false;
  }
  // Drops the engine's reference; the messenger survives if the wrapper took another with AddRef.
  FlutterDesktopMessengerRelease(engine->messenger);
  ++fake_api::world().engines_destroyed;
  delete engine;
}

}  // namespace

extern "C" {

FlutterDesktopEngineRef FlutterDesktopEngineCreate(const FlutterDesktopEngineProperties* p) {
  auto& w = fake_api::world();
  ++w.engine_creates;
  // Properties are recorded before the failure check, so a failed create can still be inspected;
  // null paths become empty strings.
  w.assets_path = p->assets_path ? p->assets_path : L"";
  w.icu_data_path = p->icu_data_path ? p->icu_data_path : L"";
  w.aot_library_path = p->aot_library_path ? p->aot_library_path : L"";
  // Kept apart from entrypoint because a null and an empty entrypoint both record "".
  w.entrypoint_was_null = p->dart_entrypoint == nullptr;
  w.entrypoint = p->dart_entrypoint ? p->dart_entrypoint : "";
  w.arguments.assign(p->dart_entrypoint_argv, p->dart_entrypoint_argv + p->dart_entrypoint_argc);
  if (w.engine_create_fails) return nullptr;
  auto* engine = new FlutterDesktopEngine();
  engine->messenger = new FlutterDesktopMessenger();
  w.last_engine = engine;
  return engine;
}

bool FlutterDesktopEngineDestroy(FlutterDesktopEngineRef engine) {
  ++fake_api::world().engine_destroy_calls;
  DestroyEngine(engine);
  return true;
}

bool FlutterDesktopEngineRun(FlutterDesktopEngineRef, const char*) { return true; }

FlutterDesktopMessengerRef FlutterDesktopEngineGetMessenger(FlutterDesktopEngineRef engine) {
  return engine->messenger;
}

FlutterDesktopPluginRegistrarRef FlutterDesktopEngineGetPluginRegistrar(FlutterDesktopEngineRef engine,
                                                                        const char* plugin_name) {
  // operator[] inserts an empty slot on the first request for a name, so a repeated name returns
  // the same registrar.
  auto& slot = engine->registrars[plugin_name];
  // The registrar shares the engine's messenger without taking a reference.
  if (!slot) slot = std::make_unique<FlutterDesktopPluginRegistrar>(FlutterDesktopPluginRegistrar{engine->messenger});
  return slot.get();
}

void FlutterDesktopEngineSetNextFrameCallback(FlutterDesktopEngineRef engine, VoidCallback callback,
                                              void* user_data) {
  engine->next_frame = callback;
  engine->next_frame_data = user_data;
}

void FlutterDesktopEngineReloadSystemFonts(FlutterDesktopEngineRef) { ++fake_api::world().font_reloads; }

FlutterDesktopViewControllerRef FlutterDesktopViewControllerCreate(int, int, FlutterDesktopEngineRef engine) {
  auto& w = fake_api::world();
  ++w.controller_creates;
  // A failed create destroys the engine here, since the controller owns it either way.
  if (w.controller_create_fails) {
    DestroyEngine(engine);
    return nullptr;
  }
  return new FlutterDesktopViewController{engine, {fake_api::FakeViewWindow()}};
}

void FlutterDesktopViewControllerDestroy(FlutterDesktopViewControllerRef controller) {
  ++fake_api::world().controller_destroys;
  DestroyEngine(controller->engine);
  delete controller;
}

FlutterDesktopEngineRef FlutterDesktopViewControllerGetEngine(FlutterDesktopViewControllerRef controller) {
  return controller->engine;
}

FlutterDesktopViewRef FlutterDesktopViewControllerGetView(FlutterDesktopViewControllerRef controller) {
  return &controller->view;
}

void FlutterDesktopViewControllerForceRedraw(FlutterDesktopViewControllerRef) { ++fake_api::world().redraws; }

bool FlutterDesktopViewControllerHandleTopLevelWindowProc(FlutterDesktopViewControllerRef, HWND, UINT message,
                                                          WPARAM, LPARAM, LRESULT* result) {
  // Only kHandledMessage is claimed; for any other message result is left untouched.
  if (message != fake_api::kHandledMessage) return false;
  *result = fake_api::kHandledResult;
  return true;
}

HWND FlutterDesktopViewGetHWND(FlutterDesktopViewRef view) { return view->hwnd; }

bool FlutterDesktopMessengerSend(FlutterDesktopMessengerRef messenger, const char* channel,
                                 const uint8_t* message, const size_t size) {
  std::lock_guard<std::mutex> lock(messenger->records_mutex);
  messenger->sent.push_back({channel, std::vector<uint8_t>(message, message + size), nullptr, nullptr});
  // The message is recorded even when the messenger is unavailable; only the return value shows
  // that.
  return messenger->available;
}

bool FlutterDesktopMessengerSendWithReply(FlutterDesktopMessengerRef messenger, const char* channel,
                                          const uint8_t* message, const size_t size,
                                          const FlutterDesktopBinaryReply reply, void* user_data) {
  // Unlike the plain send, nothing is recorded when the messenger is unavailable.
  if (!messenger->available) return false;
  std::lock_guard<std::mutex> lock(messenger->records_mutex);
  messenger->sent.push_back({channel, std::vector<uint8_t>(message, message + size), reply, user_data});
  return true;
}

void FlutterDesktopMessengerSendResponse(FlutterDesktopMessengerRef messenger,
                                         const FlutterDesktopMessageResponseHandle* handle,
                                         const uint8_t* data, size_t size) {
  std::lock_guard<std::mutex> lock(messenger->records_mutex);
  // under_lock records whether some thread held the messenger lock when the response was sent.
  messenger->responses.push_back({handle->id, std::vector<uint8_t>(data, data + size), messenger->locked.load()});
}

void FlutterDesktopMessengerSetCallback(FlutterDesktopMessengerRef messenger, const char* channel,
                                        FlutterDesktopMessageCallback callback, void* user_data) {
  // A null callback unregisters the channel.
  if (callback) {
    messenger->callbacks[channel] = {callback, user_data};
  } else {
    messenger->callbacks.erase(channel);
  }
}

FlutterDesktopMessengerRef FlutterDesktopMessengerAddRef(FlutterDesktopMessengerRef messenger) {
  ++messenger->references;
  return messenger;
}

void FlutterDesktopMessengerRelease(FlutterDesktopMessengerRef messenger) {
  // References start at 1, held by the engine; the last Release deletes the messenger.
  if (--messenger->references == 0) delete messenger;
}

bool FlutterDesktopMessengerIsAvailable(FlutterDesktopMessengerRef messenger) {
  return messenger->available;
}

FlutterDesktopMessengerRef FlutterDesktopMessengerLock(FlutterDesktopMessengerRef messenger) {
  messenger->lock.lock();
  messenger->locked = true;
  return messenger;
}

void FlutterDesktopMessengerUnlock(FlutterDesktopMessengerRef messenger) {
  // The flag is cleared before the mutex is released, so the next thread to take the lock never
  // sees it still set.
  messenger->locked = false;
  messenger->lock.unlock();
}

FlutterDesktopMessengerRef FlutterDesktopPluginRegistrarGetMessenger(FlutterDesktopPluginRegistrarRef registrar) {
  return registrar->messenger;
}

void FlutterDesktopPluginRegistrarSetDestructionHandler(FlutterDesktopPluginRegistrarRef registrar,
                                                        FlutterDesktopOnPluginRegistrarDestroyed callback) {
  registrar->on_destroyed = callback;
}

}  // extern "C"
