// The exported C API of flutter_windows.dll.
#include "flutter_windows.h"

#include <cstdio>
#include <memory>
#include <string>

#include "engine.h"
#include "view.h"

namespace {

// Maps a messenger to its engine, giving null for a null messenger. The messenger calls below can
// then treat a missing messenger and one whose engine field is null the same way.
FlutterDesktopEngine* EngineOf(FlutterDesktopMessengerRef messenger) {
  return messenger == nullptr ? nullptr : messenger->engine;
}

// GetDpiForMonitor lives in shcore.dll, which older systems lack. The module
// stays loaded for the life of the process: unloading it from a static
// destructor would run inside the loader lock.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
GetDpiForMonitorFn LoadGetDpiForMonitor() {
  // Resolved once, on the first call, by a thread-safe static initializer. Later calls return the
  // cached pointer, which is null when either the DLL or the export is missing.
  static const GetDpiForMonitorFn function = []() -> GetDpiForMonitorFn {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    if (shcore == nullptr) return nullptr;
    return reinterpret_cast<GetDpiForMonitorFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
  }();
  return function;
}

constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

}  // namespace

extern "C" {

FlutterDesktopEngineRef FlutterDesktopEngineCreate(
    const FlutterDesktopEngineProperties* engine_properties) {
  // Without properties there is nothing to create from. The returned engine belongs to the caller
  // until it is passed to FlutterDesktopEngineDestroy or FlutterDesktopViewControllerCreate.
  if (engine_properties == nullptr) return nullptr;
  return FlutterDesktopEngine::Create(*engine_properties).release();
}

bool FlutterDesktopEngineDestroy(FlutterDesktopEngineRef engine) {
  // Deleting null does nothing, so a null engine also reports success.
  delete engine;
  return true;
}

bool FlutterDesktopEngineRun(FlutterDesktopEngineRef engine, const char* entry_point) {
  // The substitute runs from its creation on; there is no Dart to start.
  return engine != nullptr;
}

FlutterDesktopMessengerRef FlutterDesktopEngineGetMessenger(FlutterDesktopEngineRef engine) {
  return engine == nullptr ? nullptr : engine->messenger();
}

FlutterDesktopPluginRegistrarRef FlutterDesktopEngineGetPluginRegistrar(
    FlutterDesktopEngineRef engine, const char* plugin_name) {
  return engine == nullptr ? nullptr : engine->GetRegistrar(plugin_name);
}

void FlutterDesktopEngineSetNextFrameCallback(FlutterDesktopEngineRef engine,
                                              VoidCallback callback, void* user_data) {
  if (engine != nullptr) engine->SetNextFrameCallback(callback, user_data);
}

void FlutterDesktopEngineReloadSystemFonts(FlutterDesktopEngineRef engine) {
  if (engine != nullptr) engine->Report("reload_fonts");
}

FlutterDesktopViewControllerRef FlutterDesktopViewControllerCreate(
    int width, int height, FlutterDesktopEngineRef engine) {
  // The engine is owned from here on. If the view cannot be made, returning drops the unique_ptr
  // and destroys the engine, so the caller must not destroy it again after a null result.
  std::unique_ptr<FlutterDesktopEngine> owned(engine);
  if (!owned) return nullptr;
  std::unique_ptr<FlutterDesktopView> view = FlutterDesktopView::Create(width, height);
  if (!view) return nullptr;
  // The view's window handle is reported as the decimal value of the pointer.
  owned->Report("view_created",
                {std::to_string(reinterpret_cast<uintptr_t>(view->window()))});
  auto* controller = new FlutterDesktopViewController();
  controller->engine = std::move(owned);
  controller->view = std::move(view);
  return controller;
}

void FlutterDesktopViewControllerDestroy(FlutterDesktopViewControllerRef controller) {
  if (controller == nullptr) return;
  // The engine goes first: plug-ins that clean up may still use the view.
  controller->engine.reset();
  controller->view.reset();
  delete controller;
}

FlutterDesktopEngineRef FlutterDesktopViewControllerGetEngine(
    FlutterDesktopViewControllerRef controller) {
  return controller == nullptr ? nullptr : controller->engine.get();
}

FlutterDesktopViewRef FlutterDesktopViewControllerGetView(
    FlutterDesktopViewControllerRef controller) {
  return controller == nullptr ? nullptr : controller->view.get();
}

// Repaints the view window and reports the redraw to the engine; each half runs only when its
// member is present.
void FlutterDesktopViewControllerForceRedraw(FlutterDesktopViewControllerRef controller) {
  if (controller == nullptr) return;
  if (controller->view) controller->view->Redraw();
  if (controller->engine) controller->engine->Report("redraw");
}

bool FlutterDesktopViewControllerHandleTopLevelWindowProc(
    FlutterDesktopViewControllerRef controller, HWND hwnd, UINT message, WPARAM wparam,
    LPARAM lparam, LRESULT* result) {
  // No message is handled here: every call reports false and leaves result untouched.
  return false;
}

HWND FlutterDesktopViewGetHWND(FlutterDesktopViewRef view) {
  return view == nullptr ? nullptr : view->window();
}

UINT FlutterDesktopGetDpiForMonitor(HMONITOR monitor) {
  // First choice is the monitor's effective DPI from shcore.dll, used only when the call succeeds
  // and gives a nonzero horizontal value. A null monitor skips straight to the fallback.
  if (GetDpiForMonitorFn get_dpi = LoadGetDpiForMonitor(); get_dpi != nullptr && monitor) {
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    if (SUCCEEDED(get_dpi(monitor, kEffectiveDpi, &dpi_x, &dpi_y)) && dpi_x > 0) return dpi_x;
  }
  // Fallback is the horizontal DPI of the screen device context. It becomes 96, the standard
  // Windows default, when no screen DC is available or the DC reports zero.
  HDC screen = GetDC(nullptr);
  const int dpi = screen == nullptr ? 0 : GetDeviceCaps(screen, LOGPIXELSX);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

void FlutterDesktopResyncOutputStreams() {
  // The C runtime is shared with the runner (msvcrt.dll), so its streams
  // already follow a console the runner reopened; flushing is all left.
  std::fflush(stdout);
  std::fflush(stderr);
}

void FlutterDesktopSubstituteReport(const char* event, const char* detail) {
  FlutterDesktopEngine::ReportFromOutside(event, detail);
}

bool FlutterDesktopMessengerSend(FlutterDesktopMessengerRef messenger, const char* channel,
                                 const uint8_t* message, const size_t message_size) {
  // A send without a reply is a send with reply and user data both null.
  return FlutterDesktopMessengerSendWithReply(messenger, channel, message, message_size, nullptr,
                                              nullptr);
}

bool FlutterDesktopMessengerSendWithReply(FlutterDesktopMessengerRef messenger,
                                          const char* channel, const uint8_t* message,
                                          const size_t message_size,
                                          const FlutterDesktopBinaryReply reply,
                                          void* user_data) {
  if (messenger == nullptr) return false;
  // The mutex is recursive, so a thread already holding it through FlutterDesktopMessengerLock can
  // still send without deadlocking. The engine is looked up under the lock, which other messenger
  // calls also take.
  std::lock_guard<std::recursive_mutex> lock(messenger->mutex);
  FlutterDesktopEngine* engine = EngineOf(messenger);
  return engine != nullptr && engine->Send(channel, message, message_size, reply, user_data);
}

void FlutterDesktopMessengerSendResponse(FlutterDesktopMessengerRef messenger,
                                         const FlutterDesktopMessageResponseHandle* handle,
                                         const uint8_t* data, size_t data_length) {
  // The handle is owned from entry, so it is freed on every path, including a null messenger or a
  // detached engine. A handle can therefore be answered only once.
  std::unique_ptr<const FlutterDesktopMessageResponseHandle> owned(handle);
  if (messenger == nullptr || !owned) return;
  std::lock_guard<std::recursive_mutex> lock(messenger->mutex);
  if (FlutterDesktopEngine* engine = EngineOf(messenger)) {
    engine->SendResponse(owned->reply_id, data, data_length);
  }
}

void FlutterDesktopMessengerSetCallback(FlutterDesktopMessengerRef messenger, const char* channel,
                                        FlutterDesktopMessageCallback callback, void* user_data) {
  if (messenger == nullptr) return;
  // Handlers are registered under the same lock as sends. With no engine attached, the callback is
  // dropped.
  std::lock_guard<std::recursive_mutex> lock(messenger->mutex);
  if (FlutterDesktopEngine* engine = EngineOf(messenger)) {
    engine->SetHandler(channel, callback, user_data);
  }
}

FlutterDesktopMessengerRef FlutterDesktopMessengerAddRef(FlutterDesktopMessengerRef messenger) {
  // The counter is atomic because adding and releasing references may happen on different threads.
  // The messenger is returned so the call can be chained.
  if (messenger != nullptr) messenger->references.fetch_add(1);
  return messenger;
}

void FlutterDesktopMessengerRelease(FlutterDesktopMessengerRef messenger) {
  // fetch_sub returns the value before the decrement. Only the release that takes the count from 1
  // to 0 deletes; every other release only decrements.
  if (messenger != nullptr && messenger->references.fetch_sub(1) == 1) delete messenger;
}

bool FlutterDesktopMessengerIsAvailable(FlutterDesktopMessengerRef messenger) {
  if (messenger == nullptr) return false;
  // Available means an engine is still attached. It is read under the lock so the answer agrees
  // with a concurrent send.
  std::lock_guard<std::recursive_mutex> lock(messenger->mutex);
  return messenger->engine != nullptr;
}

FlutterDesktopMessengerRef FlutterDesktopMessengerLock(FlutterDesktopMessengerRef messenger) {
  // Lock and unlock must pair on the same thread. Because the mutex is recursive, the holder may
  // call other messenger functions in between.
  if (messenger != nullptr) messenger->mutex.lock();
  return messenger;
}

void FlutterDesktopMessengerUnlock(FlutterDesktopMessengerRef messenger) {
  if (messenger != nullptr) messenger->mutex.unlock();
}

FlutterDesktopMessengerRef FlutterDesktopPluginRegistrarGetMessenger(
    FlutterDesktopPluginRegistrarRef registrar) {
  return registrar == nullptr ? nullptr : registrar->engine->messenger();
}

void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar,
    FlutterDesktopOnPluginRegistrarDestroyed callback) {
  // Only the callback is stored; a second call replaces the first.
  if (registrar != nullptr) registrar->on_destroyed = callback;
}

}  // extern "C"
