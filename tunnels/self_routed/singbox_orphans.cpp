// sing-box engines an earlier run of KELVOR left running.
#include "console_line.h"
#include "orphan_processes.h"
#include "singbox_manager.h"

void SingBoxManager::TerminateOrphanProcesses(const std::string& folder) {
  // The shared match wants the folder and then a separator, so a sibling
  // folder whose name only begins with the install folder's is spared, and
  // an unknown folder ends nothing.
  ::TerminateOrphanProcesses(folder, {"sing-box.exe"}, [](uint32_t pid, const std::string&) {
    WriteConsoleLine(stdout, "KELVOR sing-box: terminating orphan pid=" + std::to_string(pid));
  });
}

void SingBoxManager::CleanupOrphanProcesses() { TerminateOrphanProcesses(exe_dir); }
