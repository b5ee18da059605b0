/*
 * Scans a process snapshot and ends the engines left by an earlier run. Each entry is filtered
 * first by file name, then opened, and its full image path is checked against the install folder.
 * Only processes that pass both checks are reported through on_found and terminated.
 */
#include "orphan_processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include "orphan_match.h"
#include "text_conversion.h"
#include "unique_handle.h"

namespace {

// The full image path of an opened process; "" when it cannot be read.
std::wstring ImagePath(HANDLE process) {
  wchar_t path[MAX_PATH];
  DWORD length = MAX_PATH;
  if (!QueryFullProcessImageNameW(process, 0, path, &length)) return std::wstring();
  // On success, length is the number of characters written, without the terminator. A path that
  // does not fit MAX_PATH fails and gives "".
  return std::wstring(path, length);
}

}  // namespace

void TerminateOrphanProcesses(const std::string& folder, const std::vector<std::string>& names,
                              const OrphanFoundCallback& on_found) {
  const std::wstring wide_folder = Utf8ToWide(folder);
  // An unknown folder would make every engine of these names an orphan.
  if (wide_folder.empty()) return;
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;

  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    // The name test comes first, so only candidates are opened.
    if (!IsOrphanName(entry.szExeFile, names)) continue;
    UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                                     entry.th32ProcessID));
    if (!process) continue;
    // An unreadable path gives "", which never matches, so that process is left running.
    if (!IsOrphanImagePath(wide_folder, ImagePath(process.get()))) continue;
    if (on_found) on_found(entry.th32ProcessID, WideToUtf8(entry.szExeFile));
    // on_found has already run whether or not the termination succeeds. The result is not checked,
    // and nothing waits for the process to exit.
    TerminateProcess(process.get(), 0);
  }
}
