// Something that hands out a plug-in registrar by plug-in name.
#ifndef KELVOR_FLUTTER_PLUGIN_REGISTRY_H_
#define KELVOR_FLUTTER_PLUGIN_REGISTRY_H_

#include <string>

#include "flutter_plugin_registrar.h"

namespace flutter {

class PluginRegistry {
 public:
  PluginRegistry() = default;
  virtual ~PluginRegistry() = default;

  PluginRegistry(PluginRegistry const&) = delete;
  PluginRegistry& operator=(PluginRegistry const&) = delete;

  virtual FlutterDesktopPluginRegistrarRef GetRegistrarForPlugin(
      const std::string& plugin_name) = 0;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_PLUGIN_REGISTRY_H_
