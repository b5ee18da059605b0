#include "flutter/plugin_registrar.h"

#include <utility>

#include "binary_messenger_impl.h"

namespace flutter {

PluginRegistrar::PluginRegistrar(FlutterDesktopPluginRegistrarRef core_registrar)
    : registrar_(core_registrar),
      messenger_(std::make_unique<BinaryMessengerImpl>(
          FlutterDesktopPluginRegistrarGetMessenger(core_registrar))) {}

PluginRegistrar::~PluginRegistrar() { ClearPlugins(); }

void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) {
  if (plugin) plugins_.push_back(std::move(plugin));
}

void PluginRegistrar::ClearPlugins() {
  while (!plugins_.empty()) {
    // Popped before it is destroyed, so a plug-in destructor that reaches
    // back into the registrar sees a consistent list.
    std::unique_ptr<Plugin> plugin = std::move(plugins_.back());
    plugins_.pop_back();
    plugin.reset();
  }
}

PluginRegistrarManager::PluginRegistrarManager() = default;

PluginRegistrarManager* PluginRegistrarManager::GetInstance() {
  // Never destroyed: at process exit plug-ins must not be torn down under
  // the loader lock. Registrars go with their engine instead.
  static PluginRegistrarManager* const instance = new PluginRegistrarManager();
  return instance;
}

void PluginRegistrarManager::Reset() {
  std::map<FlutterDesktopPluginRegistrarRef, std::unique_ptr<PluginRegistrar>> doomed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    doomed.swap(registrars_);
  }
}

void PluginRegistrarManager::OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar) {
  PluginRegistrarManager* self = GetInstance();
  std::unique_ptr<PluginRegistrar> doomed;
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    auto it = self->registrars_.find(registrar);
    if (it == self->registrars_.end()) return;
    doomed = std::move(it->second);
    self->registrars_.erase(it);
  }
  // Destroyed outside the lock: plug-in destructors may join threads that
  // ask for a registrar.
}

}  // namespace flutter
