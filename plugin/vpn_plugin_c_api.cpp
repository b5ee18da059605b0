#include "vpn_plugin_c_api.h"

#include <flutter/plugin_registrar_windows.h>

#include "vpn_plugin.h"

void VpnPluginRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar) {
  vpn_plugin::VpnPlugin::RegisterWithRegistrar(
      flutter::PluginRegistrarManager::GetInstance()
          ->GetRegistrar<flutter::PluginRegistrarWindows>(registrar));
}

// One function under two exported names, so callers of either get the same
// registration.
void VpnPluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar)
    __attribute__((alias("VpnPluginRegisterWithRegistrar"),
                   copy(VpnPluginRegisterWithRegistrar)));
