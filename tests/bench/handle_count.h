// The number of handles a process holds, as the system's handle table
// lists them. Wine's GetProcessHandleCount answers 0 for every process.
#pragma once

#include <windows.h>

#include <optional>

namespace kelvor::bench {

std::optional<int> HandleCount(DWORD pid);

}  // namespace kelvor::bench
