/*
 * Finds the module containing this code from the address of ModuleInstance and caches it on the
 * first call. The handle takes no reference, so nothing has to free it.
 */
#include "module_instance.h"

namespace kelvor::engine {

HINSTANCE ModuleInstance() {
  static const HINSTANCE instance = [] {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ModuleInstance), &module);
    return module;
  }();
  return instance;
}

}  // namespace kelvor::engine
