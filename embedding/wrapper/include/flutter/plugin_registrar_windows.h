// The registrar Windows plug-ins receive.
#ifndef KELVOR_FLUTTER_PLUGIN_REGISTRAR_WINDOWS_H_
#define KELVOR_FLUTTER_PLUGIN_REGISTRAR_WINDOWS_H_

#include <windows.h>

#include "flutter_windows.h"
#include "plugin_registrar.h"

namespace flutter {

class PluginRegistrarWindows : public PluginRegistrar {
 public:
  explicit PluginRegistrarWindows(FlutterDesktopPluginRegistrarRef core_registrar)
      : PluginRegistrar(core_registrar) {}

  // Clears the plug-ins while this object is still a PluginRegistrarWindows, so a plug-in holding
  // a pointer to it is destroyed before the derived part, and before the base destructor runs.
  ~PluginRegistrarWindows() override { ClearPlugins(); }

  PluginRegistrarWindows(PluginRegistrarWindows const&) = delete;
  PluginRegistrarWindows& operator=(PluginRegistrarWindows const&) = delete;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_PLUGIN_REGISTRAR_WINDOWS_H_
