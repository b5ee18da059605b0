// Registration entry of tunnel_plugin, the TrustTunnel VPN plug-in. One
// entry exported under two names.
#ifndef KELVOR_PLUGIN_VPN_PLUGIN_C_API_H_
#define KELVOR_PLUGIN_VPN_PLUGIN_C_API_H_

#include <flutter_plugin_registrar.h>

#ifdef KELVOR_TUNNEL_PLUGIN_LIBRARY
#define VPN_PLUGIN_EXPORT __declspec(dllexport)
#else
#define VPN_PLUGIN_EXPORT __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

VPN_PLUGIN_EXPORT void VpnPluginRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar);

// The same entry as VpnPluginRegisterWithRegistrar.
VPN_PLUGIN_EXPORT void VpnPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // KELVOR_PLUGIN_VPN_PLUGIN_C_API_H_
