// The definition of the logon task "KELVOR Autostart": start the program
// elevated, without a consent prompt, five seconds after the user logs on.
// Each part is filled only when it can be had; a setter the Task Scheduler
// refuses leaves that one setting at its default and the rest still applies.
#ifndef KELVOR_APP_AUTOSTART_TASK_DEFINITION_H_
#define KELVOR_APP_AUTOSTART_TASK_DEFINITION_H_

#include <windows.h>
#include <taskschd.h>

#include <string>

inline constexpr wchar_t kAutostartTaskName[] = L"KELVOR Autostart";

// Fills a new definition for the program at `module_path`, run for `user`
// ("" leaves the principal's and the trigger's user unset).
void FillAutostartTaskDefinition(ITaskDefinition* definition, const std::wstring& module_path,
                                 const std::wstring& user);

// The pieces FillAutostartTaskDefinition is made of.
void FillAutostartRegistrationInfo(IRegistrationInfo* info);
void FillAutostartPrincipal(IPrincipal* principal, const std::wstring& user);
void FillAutostartSettings(ITaskSettings* settings);
void AddAutostartLogonTrigger(ITriggerCollection* triggers, const std::wstring& user);
void AddAutostartAction(IActionCollection* actions, const std::wstring& module_path);

#endif  // KELVOR_APP_AUTOSTART_TASK_DEFINITION_H_
