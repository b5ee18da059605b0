// KELVOR's entry point: one instance per logon, then the window and its
// message loop on the main thread.
#include <windows.h>
#include <objbase.h>

#include <flutter/dart_project.h>

#include <cwchar>

#include "command_line.h"
#include "console.h"
#include "crash_recovery.h"
#include "elevated_restart.h"
#include "flutter_window.h"
#include "unique_handle.h"

namespace {

constexpr wchar_t kSingleInstanceMutexName[] = L"Local\\KELVOR_SingleInstance_Mutex_v1";
// The caption of the window, and the key by which a second instance finds
// the first.
constexpr wchar_t kWindowTitle[] = L"ORMELA";

// EnumWindows callback: stops at the first top-level window, hidden or not,
// whose title is exactly the program's.
BOOL CALLBACK FindExistingWindow(HWND window, LPARAM found_slot) {
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  if (std::wcscmp(title, kWindowTitle) == 0) {
    *reinterpret_cast<HWND*>(found_slot) = window;
    return FALSE;
  }
  return TRUE;
}

void BringExistingInstanceToFront() {
  HWND existing = nullptr;
  EnumWindows(FindExistingWindow, reinterpret_cast<LPARAM>(&existing));
  if (existing == nullptr) return;
  if (IsIconic(existing)) ShowWindow(existing, SW_RESTORE);
  SetForegroundWindow(existing);
}

}  // namespace

int APIENTRY wWinMain(_In_ HINSTANCE instance, _In_opt_ HINSTANCE prev,
                      _In_ wchar_t* command_line, _In_ int show_command) {
  // Only the mutex's existence counts; nobody waits on it.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kSingleInstanceMutexName);
  bool another_instance_runs = mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
  UniqueHandle single_instance(mutex);
  // The instance that restarted this one elevated holds the mutex until it ends.
  if (another_instance_runs && WaitForRestartingInstance()) {
    single_instance.reset();
    mutex = CreateMutexW(nullptr, FALSE, kSingleInstanceMutexName);
    another_instance_runs = mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    single_instance.reset(mutex);
  }
  if (another_instance_runs) {
    BringExistingInstanceToFront();
    return 0;
  }

  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) CreateAndAttachConsole();

  // Before COM and before any window: first the stale system proxy, then
  // the stale kill switch.
  RecoverStaleSystemProxy();
  RecoverStaleKillSwitch();

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  flutter::DartProject project(L"data");
  project.set_dart_entrypoint_arguments(GetCommandLineArguments());

  FlutterWindow window(project);
  if (!window.Create(kWindowTitle, Win32Window::Point(10, 10), Win32Window::Size(1280, 720))) {
    single_instance.reset();
    return 1;
  }
  window.SetQuitOnClose(true);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  CoUninitialize();
  single_instance.reset();
  return 0;
}
