/*
 * Turns starting at logon on and off through a Task Scheduler task in the root folder, and reports
 * whether it is on. SetLaunchAtStartup first deletes the older per-user Run registry value, then
 * connects to the local scheduler and either registers the task through RegisterAutostartTask or
 * deletes it. IsLaunchAtStartup walks the same connect, root folder and task lookup but only reads
 * the task's enabled flag. Both hold a ComApartment while they run; RegisterAutostartTask expects
 * an already connected service and root folder from its caller.
 */
#include "logon_task.h"

#include <cstdio>
#include <iostream>
#include <optional>

#include "autostart_task_definition.h"
#include "autostart_task_values.h"
#include "com_ptr.h"
#include "text_conversion.h"
#include "unique_registry_key.h"

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kLegacyRunValue[] = L"KELVOR";
// DeleteTask's result that counts as success, so disabling a task that does not exist still
// reports true.
constexpr HRESULT kTaskNotFound = static_cast<HRESULT>(0x80070002);

std::string HexCode(HRESULT hr) {
  char text[16];
  // The HRESULT's bits print as unsigned hex with no sign and no "0x" prefix, at most eight
  // digits, which the 16-character buffer holds; callers write the prefix themselves.
  std::snprintf(text, sizeof(text), "%lx", static_cast<unsigned long>(hr));
  return text;
}

std::optional<std::wstring> EnvironmentValue(const wchar_t* name) {
  wchar_t buffer[256] = {};
  if (GetEnvironmentVariableW(name, buffer, 256) == 0) return std::nullopt;
  return std::wstring(buffer);
}

void RemoveLegacyRunValue() {
  UniqueRegistryKey run;
  // Removal is best effort: a missing key, a failed open and a failed delete are all ignored.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, run.put()) == ERROR_SUCCESS) {
    RegDeleteValueW(run.get(), kLegacyRunValue);
  }
}

// Four empty VARIANTs: this machine, the current user.
HRESULT ConnectToThisMachine(ITaskService* service) {
  VARIANT empty;
  // VariantInit leaves it VT_EMPTY and owning nothing, so it needs no VariantClear afterwards.
  VariantInit(&empty);
  return service->Connect(empty, empty, empty, empty);
}

}  // namespace

std::wstring GetInteractiveUser() {
  return JoinInteractiveUser(EnvironmentValue(L"USERDOMAIN"), EnvironmentValue(L"USERNAME"));
}

bool IsLaunchAtStartup() {
  // Declared before every ComPtr, so C++ destroys those pointers first and they are released while
  // COM is still initialised.
  ComApartment apartment;
  ComPtr<ITaskService> service;
  if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ITaskService, service.put_void()))) {
    return false;
  }
  if (FAILED(ConnectToThisMachine(service.get()))) return false;
  ComPtr<ITaskFolder> root;
  if (FAILED(service->GetFolder(Bstr(L"\\").get(), root.put())) || !root) return false;
  ComPtr<IRegisteredTask> task;
  // Any failure up to here, a missing task included, reads as not launching at startup.
  if (FAILED(root->GetTask(Bstr(kAutostartTaskName).get(), task.put())) || !task) return false;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  // A task that exists but will not tell counts as enabled.
  if (FAILED(task->get_Enabled(&enabled))) return true;
  return enabled != VARIANT_FALSE;
}

bool SetLaunchAtStartup(bool enabled) {
  ComApartment apartment;
  // Runs before the scheduler is touched, so the legacy value goes on both enable and disable,
  // even when the scheduler cannot be reached.
  RemoveLegacyRunValue();

  ComPtr<ITaskService> service;
  if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                              IID_ITaskService, service.put_void()))) {
    std::cerr << "KELVOR Windows: CoCreateInstance(TaskScheduler) failed" << std::endl;
    return false;
  }
  if (FAILED(ConnectToThisMachine(service.get()))) {
    std::cerr << "KELVOR Windows: TaskService->Connect failed" << std::endl;
    return false;
  }
  ComPtr<ITaskFolder> root;
  if (FAILED(service->GetFolder(Bstr(L"\\").get(), root.put())) || !root) return false;

  if (enabled) return RegisterAutostartTask(service.get(), root.get());

  const HRESULT hr = root->DeleteTask(Bstr(kAutostartTaskName).get(), 0);
  // A task that is already absent counts as removed.
  if (SUCCEEDED(hr) || hr == kTaskNotFound) {
    std::cout << "KELVOR Windows: launch-at-startup task removed" << std::endl;
    return true;
  }
  std::cerr << "KELVOR Windows: DeleteTask failed, hr=0x" << HexCode(hr) << std::endl;
  return false;
}

bool RegisterAutostartTask(ITaskService* service, ITaskFolder* root_folder) {
  wchar_t module_path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module_path, MAX_PATH);
  // A return of MAX_PATH means the path was truncated, so a cut path is refused rather than
  // registered.
  if (length == 0 || length >= MAX_PATH) {
    std::cerr << "KELVOR Windows: autostart — cannot resolve self exe path" << std::endl;
    return false;
  }
  const std::wstring user = GetInteractiveUser();

  ComPtr<ITaskDefinition> definition;
  if (FAILED(service->NewTask(0, definition.put())) || !definition) return false;
  FillAutostartTaskDefinition(definition.get(), module_path, user);

  Bstr user_text(user.c_str());
  VARIANT user_id;
  VariantInit(&user_id);
  // user_id only borrows user_text's BSTR and is never cleared, so the string is freed once, by
  // user_text. An empty user leaves user_id VT_EMPTY.
  if (!user.empty()) {
    user_id.vt = VT_BSTR;
    user_id.bstrVal = user_text.get();
  }
  VARIANT password;
  VariantInit(&password);
  Bstr empty_text(L"");
  VARIANT security_descriptor;
  VariantInit(&security_descriptor);
  security_descriptor.vt = VT_BSTR;
  security_descriptor.bstrVal = empty_text.get();

  ComPtr<IRegisteredTask> registered;
  const HRESULT hr = root_folder->RegisterTaskDefinition(
      Bstr(kAutostartTaskName).get(), definition.get(), TASK_CREATE_OR_UPDATE, user_id, password,
      TASK_LOGON_INTERACTIVE_TOKEN, security_descriptor, registered.put());
  // The registered task's interface is not used, so it is released at once.
  registered.reset();
  if (FAILED(hr)) {
    std::cerr << "KELVOR Windows: RegisterTaskDefinition failed, hr=0x" << HexCode(hr)
              << std::endl;
    return false;
  }
  std::cout << "KELVOR Windows: launch-at-startup task registered (" << Utf8FromUtf16(module_path)
            << ")" << std::endl;
  return true;
}
