// The wrapper around one engine registrar: the messenger plug-ins use, and
// the owner of the plug-ins registered through it.
#ifndef KELVOR_FLUTTER_PLUGIN_REGISTRAR_H_
#define KELVOR_FLUTTER_PLUGIN_REGISTRAR_H_

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "binary_messenger.h"
#include "flutter_plugin_registrar.h"

namespace flutter {

// Base of every plug-in object a registrar owns.
class Plugin {
 public:
  virtual ~Plugin() = default;
};

class PluginRegistrar {
 public:
  explicit PluginRegistrar(FlutterDesktopPluginRegistrarRef core_registrar);
  virtual ~PluginRegistrar();

  PluginRegistrar(PluginRegistrar const&) = delete;
  PluginRegistrar& operator=(PluginRegistrar const&) = delete;

  BinaryMessenger* messenger() { return messenger_.get(); }

  // The plug-in lives until the registrar goes, with its engine.
  void AddPlugin(std::unique_ptr<Plugin> plugin);

 protected:
  FlutterDesktopPluginRegistrarRef registrar() const { return registrar_; }

  // Destroys the plug-ins, newest first. Derived registrars call it from
  // their destructor so plug-ins never outlive the registrar type they hold.
  void ClearPlugins();

 private:
  FlutterDesktopPluginRegistrarRef registrar_;
  std::unique_ptr<BinaryMessenger> messenger_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

// Keeps one registrar wrapper per engine registrar, created on first
// request and destroyed when the engine destroys the registrar. Each module
// that links the wrapper has its own manager.
class PluginRegistrarManager {
 public:
  static PluginRegistrarManager* GetInstance();

  PluginRegistrarManager(PluginRegistrarManager const&) = delete;
  PluginRegistrarManager& operator=(PluginRegistrarManager const&) = delete;

  // The wrapper for `registrar_ref`; every call for the same registrar must
  // ask for the same type T.
  template <class T>
  T* GetRegistrar(FlutterDesktopPluginRegistrarRef registrar_ref) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = registrars_.find(registrar_ref);
    if (it == registrars_.end()) {
      it = registrars_.emplace(registrar_ref, std::make_unique<T>(registrar_ref)).first;
      FlutterDesktopPluginRegistrarSetDestructionHandler(registrar_ref, OnRegistrarDestroyed);
    }
    return static_cast<T*>(it->second.get());
  }

  // Destroys every registrar wrapper (and its plug-ins) now.
  void Reset();

 private:
  PluginRegistrarManager();

  static void OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar);

  std::mutex mutex_;
  std::map<FlutterDesktopPluginRegistrarRef, std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_PLUGIN_REGISTRAR_H_
