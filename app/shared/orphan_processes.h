// Ending engines that an earlier run of the program left running: every
// manager's start-up hook uses it with its own executables and log.
#ifndef KELVOR_APP_SHARED_ORPHAN_PROCESSES_H_
#define KELVOR_APP_SHARED_ORPHAN_PROCESSES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Called for each process just before it is ended: its id and its file name
// as the snapshot reports it (UTF-8).
using OrphanFoundCallback = std::function<void(uint32_t pid, const std::string& exe_name)>;

// Ends, without waiting, every process named one of `names` (any letter
// case) whose image lies inside `folder` (UTF-8) or below it. An empty
// folder ends nothing. Processes that cannot be opened are skipped quietly.
void TerminateOrphanProcesses(const std::string& folder, const std::vector<std::string>& names,
                              const OrphanFoundCallback& on_found);

#endif  // KELVOR_APP_SHARED_ORPHAN_PROCESSES_H_
