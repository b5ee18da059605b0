// The parts of the logon task "KELVOR Autostart" that depend on where and
// for whom it is registered.
#ifndef KELVOR_APP_AUTOSTART_TASK_VALUES_H_
#define KELVOR_APP_AUTOSTART_TASK_VALUES_H_

#include <optional>
#include <string>

// The program's folder: the path up to, not including, its last "\". None
// for a path without one.
std::optional<std::wstring> AutostartWorkingDirectory(const std::wstring& module_path);

// "DOMAIN\user", or only the user without a domain; "" without a user, and
// the task is then registered for no particular user.
std::wstring JoinInteractiveUser(const std::optional<std::wstring>& domain,
                                 const std::optional<std::wstring>& user_name);

#endif  // KELVOR_APP_AUTOSTART_TASK_VALUES_H_
