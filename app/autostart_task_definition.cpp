/*
 * Fills a Task Scheduler definition piece by piece: FillAutostartTaskDefinition fetches each
 * sub-object (registration info, principal, settings, triggers, actions) and passes it to one
 * filler. A getter that fails or yields null skips only that piece, and no setter's result is
 * checked, so a partly filled definition still comes back. The user string goes to both the
 * principal and the logon trigger, and the module path to the action's program and working
 * directory.
 */
#include "autostart_task_definition.h"

#include "autostart_task_values.h"
#include "com_ptr.h"
#include "logon_trigger.h"

void FillAutostartTaskDefinition(ITaskDefinition* definition, const std::wstring& module_path,
                                 const std::wstring& user) {
  ComPtr<IRegistrationInfo> info;
  if (SUCCEEDED(definition->get_RegistrationInfo(info.put())) && info) {
    FillAutostartRegistrationInfo(info.get());
  }
  ComPtr<IPrincipal> principal;
  if (SUCCEEDED(definition->get_Principal(principal.put())) && principal) {
    FillAutostartPrincipal(principal.get(), user);
  }
  ComPtr<ITaskSettings> settings;
  if (SUCCEEDED(definition->get_Settings(settings.put())) && settings) {
    FillAutostartSettings(settings.get());
  }
  ComPtr<ITriggerCollection> triggers;
  if (SUCCEEDED(definition->get_Triggers(triggers.put())) && triggers) {
    AddAutostartLogonTrigger(triggers.get(), user);
  }
  ComPtr<IActionCollection> actions;
  if (SUCCEEDED(definition->get_Actions(actions.put())) && actions) {
    AddAutostartAction(actions.get(), module_path);
  }
}

void FillAutostartRegistrationInfo(IRegistrationInfo* info) {
  info->put_Author(Bstr(L"KELVOR").get());
  info->put_Description(
      Bstr(L"Launch KELVOR at Windows logon (elevated, no UAC prompt).").get());
}

void FillAutostartPrincipal(IPrincipal* principal, const std::wstring& user) {
  principal->put_Id(Bstr(L"Principal").get());
  // The user's own interactive session, with the full administrator token.
  principal->put_LogonType(TASK_LOGON_INTERACTIVE_TOKEN);
  // Highest run level with the interactive-token logon gives the program the user's full token at
  // start.
  principal->put_RunLevel(TASK_RUNLEVEL_HIGHEST);
  if (!user.empty()) principal->put_UserId(Bstr(user.c_str()).get());
}

void FillAutostartSettings(ITaskSettings* settings) {
  settings->put_Enabled(VARIANT_TRUE);
  // A logon missed while the machine was off starts the program later.
  settings->put_StartWhenAvailable(VARIANT_TRUE);
  // Both battery flags off, so a laptop on battery still starts the task and does not stop it when
  // unplugged.
  settings->put_DisallowStartIfOnBatteries(VARIANT_FALSE);
  settings->put_StopIfGoingOnBatteries(VARIANT_FALSE);
  // The program runs for the whole session.
  settings->put_ExecutionTimeLimit(Bstr(L"PT0S").get());
  // A trigger firing while a run is still going starts no second copy.
  settings->put_MultipleInstances(TASK_INSTANCES_IGNORE_NEW);
}

void AddAutostartLogonTrigger(ITriggerCollection* triggers, const std::wstring& user) {
  ComPtr<ITrigger> trigger;
  // Create adds the trigger to the collection; if it fails, the task ends up with no logon trigger
  // at all.
  if (FAILED(triggers->Create(TASK_TRIGGER_LOGON, trigger.put())) || !trigger) return;
  ComPtr<ILogonTrigger> logon;
  // Delay and UserId live only on ILogonTrigger, so the generic trigger is queried for that
  // interface first.
  if (FAILED(trigger->QueryInterface(kIidLogonTrigger, logon.put_void())) || !logon) return;
  logon->put_Id(Bstr(L"LogonTrigger").get());
  // Gives the desktop a moment to settle before the window appears.
  logon->put_Delay(Bstr(L"PT5S").get());
  // Without a UserId the logon trigger fires at any user's logon.
  if (!user.empty()) logon->put_UserId(Bstr(user.c_str()).get());
}

void AddAutostartAction(IActionCollection* actions, const std::wstring& module_path) {
  ComPtr<IAction> action;
  if (FAILED(actions->Create(TASK_ACTION_EXEC, action.put())) || !action) return;
  ComPtr<IExecAction> exec;
  if (FAILED(action->QueryInterface(IID_IExecAction, exec.put_void())) || !exec) return;
  exec->put_Path(Bstr(module_path.c_str()).get());
  // A path without a backslash sets no working directory; e.g. C:\App\app.exe gives C:\App.
  if (const auto folder = AutostartWorkingDirectory(module_path)) {
    exec->put_WorkingDirectory(Bstr(folder->c_str()).get());
  }
}
