// What a running process costs the machine: CPU time, threads, memory.
#pragma once

#include <windows.h>

#include <optional>

namespace kelvor::bench {

// Kernel plus user time so far, in milliseconds.
std::optional<double> CpuTimeMs(HANDLE process);
// Threads of the process now, from a Toolhelp snapshot.
std::optional<int> ThreadCount(DWORD pid);
// The largest working set the process has had, in bytes.
std::optional<size_t> PeakWorkingSetBytes(HANDLE process);

}  // namespace kelvor::bench
