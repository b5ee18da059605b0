// Plug-in registrar of the substitute engine.
#ifndef KELVOR_EMBEDDING_FLUTTER_PLUGIN_REGISTRAR_H_
#define KELVOR_EMBEDDING_FLUTTER_PLUGIN_REGISTRAR_H_

#include "flutter_export.h"
#include "flutter_messenger.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FlutterDesktopPluginRegistrar* FlutterDesktopPluginRegistrarRef;

// Called once when the engine that owns the registrar is destroyed.
typedef void (*FlutterDesktopOnPluginRegistrarDestroyed)(FlutterDesktopPluginRegistrarRef);

FLUTTER_EXPORT FlutterDesktopMessengerRef
FlutterDesktopPluginRegistrarGetMessenger(FlutterDesktopPluginRegistrarRef registrar);

FLUTTER_EXPORT void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar,
    FlutterDesktopOnPluginRegistrarDestroyed callback);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // KELVOR_EMBEDDING_FLUTTER_PLUGIN_REGISTRAR_H_
