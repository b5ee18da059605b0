// sing-box engines an earlier run of KELVOR left running, and the
// configuration it left with them.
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

void SingBoxManager::CleanupOrphanProcesses() {
  // A run that crashed left "config.json" with the user's credentials, and
  // no engine of that run will read it again. Deleted before the orphans
  // are ended: a start that races this clean-up has its engine ended by it
  // anyway, and one that comes after keeps its file.
  DeleteConfig();
  TerminateOrphanProcesses(exe_dir);
}
