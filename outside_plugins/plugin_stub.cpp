// One outside plug-in library. The real plug-ins are not part of KELVOR:
// each library built from this file only tells the test driver that its
// registration entry was called. The build names the entry and the plug-in.
#include <flutter_windows.h>

#include "outside_plugins.h"

#if !defined(KELVOR_STUB_ENTRY) || !defined(KELVOR_STUB_PLUGIN_NAME)
#error "the build names the stub's entry and plug-in"
#endif

extern "C" void KELVOR_STUB_ENTRY(FlutterDesktopPluginRegistrarRef /*registrar*/) {
  FlutterDesktopSubstituteReport("plugin_called", KELVOR_STUB_PLUGIN_NAME);
}
