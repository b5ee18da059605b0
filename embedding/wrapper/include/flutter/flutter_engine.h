// One engine instance: its messenger, its registrars and its frame hooks.
#ifndef KELVOR_FLUTTER_FLUTTER_ENGINE_H_
#define KELVOR_FLUTTER_FLUTTER_ENGINE_H_

#include <functional>
#include <memory>
#include <string>

#include "binary_messenger.h"
#include "dart_project.h"
#include "flutter_windows.h"
#include "plugin_registry.h"

namespace flutter {

class FlutterEngine : public PluginRegistry {
 public:
  // The engine is created but not run. When creation fails (missing ICU
  // data or assets), engine() and messenger() are null.
  explicit FlutterEngine(const DartProject& project);

  // Destroys the engine unless a view controller took it over.
  ~FlutterEngine() override;

  FlutterEngine(FlutterEngine const&) = delete;
  FlutterEngine& operator=(FlutterEngine const&) = delete;

  // Runs a headless engine; a view controller runs its engine itself.
  bool Run();
  bool Run(const char* entry_point);

  // Destroys the engine now, if this object still owns it.
  void ShutDown();

  void ReloadSystemFonts();

  FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(const std::string& plugin_name) override;

  BinaryMessenger* messenger() { return messenger_.get(); }

  // Called once, on the main thread, after the next frame is drawn.
  void SetNextFrameCallback(std::function<void()> callback);

  FlutterDesktopEngineRef engine() const { return engine_; }

  // Hands ownership of the engine to the caller (the view controller); this
  // object keeps using it but no longer destroys it.
  FlutterDesktopEngineRef RelinquishEngine();

 private:
  FlutterDesktopEngineRef engine_ = nullptr;
  std::unique_ptr<BinaryMessenger> messenger_;
  bool owns_engine_ = true;
  std::string entry_point_;
  std::function<void()> next_frame_callback_;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_FLUTTER_ENGINE_H_
