// Starting KELVOR at logon through the Task Scheduler task "KELVOR Autostart",
// which runs it elevated without a consent prompt. The older way, the HKCU
// "Run" value "KELVOR", is only ever removed.
#ifndef KELVOR_APP_LOGON_TASK_H_
#define KELVOR_APP_LOGON_TASK_H_

#include <windows.h>
#include <taskschd.h>

#include <string>

// True when the task exists and is enabled (or its state cannot be read).
bool IsLaunchAtStartup();

// Registers (enabled) or deletes (disabled) the task; removes the legacy
// "Run" value either way. False, with a line on standard error, on failure.
bool SetLaunchAtStartup(bool enabled);

// Creates or updates the task in `root_folder` for this executable.
bool RegisterAutostartTask(ITaskService* service, ITaskFolder* root_folder);

// The logged-on user from the environment, "DOMAIN\user" or "user"; "" when
// the environment names no user.
std::wstring GetInteractiveUser();

#endif  // KELVOR_APP_LOGON_TASK_H_
