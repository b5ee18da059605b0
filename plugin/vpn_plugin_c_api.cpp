#include "vpn_plugin_c_api.h"

void VpnPluginRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar) {}

// One function under two exported names, so callers of either get the same
// registration.
void VpnPluginCApiRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar)
    __attribute__((alias("VpnPluginRegisterWithRegistrar"),
                   copy(VpnPluginRegisterWithRegistrar)));
