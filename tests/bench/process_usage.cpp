#include "process_usage.h"

#include <psapi.h>
#include <tlhelp32.h>

#include "kelvor/e2e/process.h"

namespace kelvor::bench {
namespace {

double Milliseconds(const FILETIME& time) {
  const ULONGLONG ticks = (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<double>(ticks) / 10000.0;  // 100 ns ticks
}

}  // namespace

std::optional<double> CpuTimeMs(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return Milliseconds(kernel) + Milliseconds(user);
}

std::optional<int> ThreadCount(DWORD pid) {
  e2e::OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return std::nullopt;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == pid) ++count;
  }
  return count;
}

std::optional<size_t> PeakWorkingSetBytes(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(process, &counters, sizeof(counters))) return std::nullopt;
  return counters.PeakWorkingSetSize;
}

}  // namespace kelvor::bench
