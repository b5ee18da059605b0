#include "elevated_restart.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>

#include "privilege.h"
#include "restart_parameters.h"
#include "unique_handle.h"

namespace {

constexpr DWORD kExitDelayMs = 400;
constexpr DWORD kHandoverWaitMs = 10000;

static_assert(sizeof(SHELLEXECUTEINFOW) == 112);

// Set for the launch only: the new process takes its copy of the
// environment when it is created.
class ScopedRestartedFrom {
 public:
  ScopedRestartedFrom() {
    SetEnvironmentVariableW(kRestartedFromVariable,
                            std::to_wstring(GetCurrentProcessId()).c_str());
  }
  ~ScopedRestartedFrom() { SetEnvironmentVariableW(kRestartedFromVariable, nullptr); }
  ScopedRestartedFrom(const ScopedRestartedFrom&) = delete;
  ScopedRestartedFrom& operator=(const ScopedRestartedFrom&) = delete;
};

std::wstring OwnModulePath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  return std::wstring(path, length);
}

// A process id left over in an inherited environment may by now belong to
// another program; only a process of this same executable counts.
bool RunsThisExecutable(HANDLE process) {
  const std::wstring own = OwnModulePath();
  wchar_t image[MAX_PATH] = {};
  DWORD length = MAX_PATH;
  if (own.empty() || !QueryFullProcessImageNameW(process, 0, image, &length)) return false;
  return CompareStringOrdinal(own.c_str(), static_cast<int>(own.size()), image,
                              static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool RestartAsAdministrator(bool* launched) {
  if (launched != nullptr) *launched = false;
  if (IsRunningAsAdmin()) return true;

  const std::wstring module_path = OwnModulePath();
  if (module_path.empty()) {
    std::cerr << "KELVOR Windows: RestartAsAdministrator — GetModuleFileName failed" << std::endl;
    return false;
  }
  const std::wstring parameters = RestartParameters(GetCommandLineW());

  SHELLEXECUTEINFOW execute = {};
  execute.cbSize = sizeof(execute);
  execute.fMask = SEE_MASK_NOCLOSEPROCESS;
  execute.hwnd = nullptr;
  execute.lpVerb = L"runas";
  execute.lpFile = module_path.c_str();
  execute.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  execute.lpDirectory = nullptr;
  execute.nShow = SW_SHOW;

  BOOL started = FALSE;
  DWORD error = ERROR_SUCCESS;
  {
    ScopedRestartedFrom handover;
    started = ShellExecuteExW(&execute);
    if (!started) error = GetLastError();
  }
  if (!started) {
    std::cerr << "KELVOR Windows: ShellExecuteEx(runas) failed, err=" << error << std::endl;
    return false;
  }
  UniqueHandle new_process(execute.hProcess);
  if (launched != nullptr) *launched = true;
  return true;
}

void ExitAfterDelay() {
  Sleep(kExitDelayMs);
  ExitProcess(0);
}

void ScheduleExitAfterRestart() {
  try {
    // Touches nothing but Sleep and ExitProcess, so it may outlive everything.
    std::thread(ExitAfterDelay).detach();
  } catch (const std::system_error& e) {
    std::cerr << "KELVOR Windows: cannot start the exit thread (" << e.what()
              << "), exiting from the main thread" << std::endl;
    ExitAfterDelay();
  }
}

bool WaitForRestartingInstance() {
  wchar_t value[32] = {};
  const DWORD length = GetEnvironmentVariableW(kRestartedFromVariable, value, 32);
  if (length == 0) return false;
  // This process's own children must not pass it on.
  SetEnvironmentVariableW(kRestartedFromVariable, nullptr);
  if (length >= 32) return false;

  wchar_t* end = nullptr;
  const unsigned long pid = std::wcstoul(value, &end, 10);
  if (end == value || *end != L'\0' || pid == 0 || pid == GetCurrentProcessId()) return false;

  UniqueHandle old_process(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  // Already gone: the mutex may be free by now.
  if (!old_process || WaitForSingleObject(old_process.get(), 0) == WAIT_OBJECT_0) return true;
  if (!RunsThisExecutable(old_process.get())) return false;
  return WaitForSingleObject(old_process.get(), kHandoverWaitMs) == WAIT_OBJECT_0;
}
