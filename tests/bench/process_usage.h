// The threads of a running process and the processes of the system, as
// Windows code sees them.
#pragma once

#include <windows.h>

#include <optional>

namespace kelvor::bench {

// Threads of the process now, from a Toolhelp snapshot.
std::optional<int> ThreadCount(DWORD pid);
// Every process the system lists now (under Wine: those of this server).
std::optional<int> ProcessCount();

}  // namespace kelvor::bench
