// Registration entries of the ten outside Flutter plug-ins that KELVOR
// registers, each exported by its own library.
#ifndef KELVOR_OUTSIDE_PLUGINS_H_
#define KELVOR_OUTSIDE_PLUGINS_H_

#include <flutter_plugin_registrar.h>

#ifdef KELVOR_OUTSIDE_PLUGIN_LIBRARY
// With the library macro defined, the entries below are exported by the library being built. The
// stub source includes this header, so each library built from it exports its entry under the
// declared name.
#define OUTSIDE_PLUGIN_EXPORT __declspec(dllexport)
#else
// Otherwise the same names are imported, as a caller that registers the plug-ins needs. The extern
// "C" block below keeps them unmangled, so they match the names each library exports.
#define OUTSIDE_PLUGIN_EXPORT __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// "connectivity_plus_plugin.dll"
OUTSIDE_PLUGIN_EXPORT void ConnectivityPlusWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// "kel_xray_plugin.dll"
OUTSIDE_PLUGIN_EXPORT void FlutterV2rayPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// "file_selector_windows_plugin.dll"
OUTSIDE_PLUGIN_EXPORT void FileSelectorWindowsRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// "flutter_secure_storage_windows_plugin.dll"
OUTSIDE_PLUGIN_EXPORT void FlutterSecureStorageWindowsPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// "local_notifier_plugin.dll"
OUTSIDE_PLUGIN_EXPORT void LocalNotifierPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// "screen_retriever_windows_plugin.dll"
OUTSIDE_PLUGIN_EXPORT void ScreenRetrieverWindowsPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// "share_plus_plugin.dll"
OUTSIDE_PLUGIN_EXPORT void SharePlusWindowsPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// "system_tray_plugin.dll"
OUTSIDE_PLUGIN_EXPORT void SystemTrayPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// "url_launcher_windows_plugin.dll"
OUTSIDE_PLUGIN_EXPORT void UrlLauncherWindowsRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);
// "window_manager_plugin.dll"
OUTSIDE_PLUGIN_EXPORT void WindowManagerPluginRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // KELVOR_OUTSIDE_PLUGINS_H_
