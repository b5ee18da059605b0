/*
 * Restarts the process elevated through ShellExecuteEx's runas verb and hands the single instance
 * over. RestartAsAdministrator publishes the current id in a named file mapping before launching,
 * then parks the RestartHandover in a function-local static so the mapping lives until the process
 * exits. ScheduleExitAfterRestart then ends the old process after a short pause. In the new
 * instance, WaitForRestartingInstance reads the id through PublishedOldPid, checks that the
 * process runs this executable, and waits a bounded time for it to end.
 */
#include "elevated_restart.h"

#include <windows.h>
#include <shellapi.h>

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

// A view of a named mapping, unmapped when it goes.
class MappedView {
 public:
  MappedView(HANDLE mapping, DWORD access)
      : view_(MapViewOfFile(mapping, access, 0, 0, sizeof(DWORD))) {}
  ~MappedView() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
  }
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;
  DWORD* pid() const { return static_cast<DWORD*>(view_); }

 private:
  void* view_;
};

// The id a published handover names; empty without one.
std::optional<DWORD> PublishedOldPid() {
  UniqueHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, kRestartHandoverName));
  if (!mapping) return std::nullopt;
  MappedView view(mapping.get(), FILE_MAP_READ);
  if (view.pid() == nullptr) return std::nullopt;
  return *view.pid();
}

// Held from a successful launch until the process ends.
std::optional<RestartHandover>& KeptHandover() {
  static std::optional<RestartHandover> kept;
  return kept;
}

std::wstring OwnModulePath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut short, so it counts as a failure like 0 and gives
  // an empty path.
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
  // Ordinal, case-insensitive comparison over both explicit lengths, so no terminator is relied
  // on.
  return CompareStringOrdinal(own.c_str(), static_cast<int>(own.size()), image,
                              static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::optional<RestartHandover> RestartHandover::Publish(DWORD old_pid) {
  UniqueHandle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                          sizeof(DWORD), kRestartHandoverName));
  // ERROR_ALREADY_EXISTS means an existing mapping was opened, not made: another holder published
  // first, and returning here leaves its id unwritten.
  if (!mapping || GetLastError() == ERROR_ALREADY_EXISTS) return std::nullopt;
  {
    // The inner scope unmaps the view before the handle moves into the result; the mapping object
    // itself keeps the value.
    MappedView view(mapping.get(), FILE_MAP_WRITE);
    if (view.pid() == nullptr) return std::nullopt;
    *view.pid() = old_pid;
  }
  return RestartHandover(std::move(mapping));
}

bool RestartAsAdministrator(bool* launched) {
  // Cleared first so every failure path reports no launch.
  if (launched != nullptr) *launched = false;
  // Already elevated: nothing is restarted and launched stays false.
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
  // No arguments pass null rather than an empty string.
  execute.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  execute.lpDirectory = nullptr;
  execute.nShow = SW_SHOW;

  // Before the launch: the new instance may look for it at once.
  std::optional<RestartHandover> handover = RestartHandover::Publish(GetCurrentProcessId());
  // A failed publish only logs; the launch still goes ahead, and the new instance then finds no
  // handover.
  if (!handover) {
    std::cerr << "KELVOR Windows: RestartAsAdministrator \xE2\x80\x94 no handover, err="
              << GetLastError() << std::endl;
  }
  if (!ShellExecuteExW(&execute)) {
    std::cerr << "KELVOR Windows: ShellExecuteEx(runas) failed, err=" << GetLastError() << std::endl;
    return false;
  }
  // SEE_MASK_NOCLOSEPROCESS made the process handle this code's to close; the UniqueHandle closes
  // it on return.
  UniqueHandle new_process(execute.hProcess);
  // Kept only after a successful launch; on the failure return before this, the handover is
  // destroyed with the scope and its name goes away.
  KeptHandover() = std::move(handover);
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
    // Here the caller is blocked for the delay and the process then ends, so this path never
    // returns.
    ExitAfterDelay();
  }
}

bool WaitForRestartingInstance() {
  const std::optional<DWORD> pid = PublishedOldPid();
  // An id of zero or this process's own id is no old instance to wait for.
  if (!pid || *pid == 0 || *pid == GetCurrentProcessId()) return false;

  // SYNCHRONIZE to wait on the process, limited query to read its image name.
  UniqueHandle old_process(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid));
  // Already gone: the mutex may be free by now.
  if (!old_process || WaitForSingleObject(old_process.get(), 0) == WAIT_OBJECT_0) return true;
  // A live process of another executable, a reused id, gets no wait.
  if (!RunsThisExecutable(old_process.get())) return false;
  // Up to 10000 ms; a timeout gives false.
  return WaitForSingleObject(old_process.get(), kHandoverWaitMs) == WAIT_OBJECT_0;
}
