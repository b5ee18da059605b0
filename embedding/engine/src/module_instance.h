// The instance handle of flutter_windows.dll, for its window classes.
#ifndef KELVOR_ENGINE_MODULE_INSTANCE_H_
#define KELVOR_ENGINE_MODULE_INSTANCE_H_

#include <windows.h>

namespace kelvor::engine {

HINSTANCE ModuleInstance();

}  // namespace kelvor::engine

#endif  // KELVOR_ENGINE_MODULE_INSTANCE_H_
