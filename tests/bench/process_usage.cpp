/*
 * Counts the threads of one process, or every process, by walking a Toolhelp snapshot. A failed
 * snapshot gives no count, and the owned handle closes the snapshot on return.
 */
#include "process_usage.h"

#include <tlhelp32.h>

#include "kelvor/e2e/process.h"

namespace kelvor::bench {

std::optional<int> ThreadCount(DWORD pid) {
  e2e::OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return std::nullopt;
  THREADENTRY32 entry{};
  // dwSize must be set before the first Thread32First call, or the walk fails at once.
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == pid) ++count;
  }
  return count;
}

std::optional<int> ProcessCount() {
  e2e::OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
    ++count;
  }
  return count;
}

}  // namespace kelvor::bench
