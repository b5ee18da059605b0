// The threads of a running process, as Windows code sees them.
#pragma once

#include <windows.h>

#include <optional>

namespace kelvor::bench {

// Threads of the process now, from a Toolhelp snapshot.
std::optional<int> ThreadCount(DWORD pid);

}  // namespace kelvor::bench
