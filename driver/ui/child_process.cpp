/*
 * Launches a program as a child process that shares this process's standard handles, then keeps
 * its process handle to poll it, wait for it and kill it, and finds a top-level window by title so
 * that window can be asked to close. Start builds a quoted command line and duplicates the three
 * standard handles as inheritable copies passed through STARTUPINFOW. The duplicates and the
 * thread handle close when Start returns, so a ChildProcess owns only the process handle.
 * PostCloseToWindow walks the top-level windows through MatchWindow, using a WindowSearch that
 * carries the title, the pid and the result.
 */
#include "child_process.h"

#include <vector>

namespace kelvor::ui {
namespace {

// An inheritable copy of one of our standard handles, or none.
UniqueHandle InheritableStdHandle(DWORD which) {
  HANDLE original = GetStdHandle(which);
  // When a standard handle is absent, an empty handle is returned and the child gets a null handle
  // in that slot.
  if (original == nullptr || original == INVALID_HANDLE_VALUE) return UniqueHandle();
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return UniqueHandle();
  }
  return UniqueHandle(copy);
}

struct WindowSearch {
  const std::wstring* title;
  DWORD pid;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  wchar_t text[256] = {};
  // Titles longer than 255 characters are cut at the buffer size before the comparison.
  GetWindowTextW(window, text, 256);
  if (*search->title != text) return TRUE;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // A pid of 0 skips the owner check, so a matching title from any process is accepted.
  if (search->pid != 0 && owner != search->pid) return TRUE;
  search->found = window;
  // Returning FALSE stops EnumWindows at the first match.
  return FALSE;
}

}  // namespace

std::optional<ChildProcess> ChildProcess::Start(const std::wstring& program,
                                                const std::wstring& arguments,
                                                const std::wstring& environment_block,
                                                const std::wstring& folder, std::string* error) {
  // Quoting keeps a path with spaces as one token: C:\A B\k.exe with -x gives "C:\A B\k.exe" -x.
  std::wstring command_line = L"\"" + program + L"\"";
  if (!arguments.empty()) command_line += L" " + arguments;
  // CreateProcessW may write into its command-line buffer, so it gets a writable, null-terminated
  // copy.
  std::vector<wchar_t> writable(command_line.begin(), command_line.end());
  writable.push_back(L'\0');

  UniqueHandle input = InheritableStdHandle(STD_INPUT_HANDLE);
  UniqueHandle output = InheritableStdHandle(STD_OUTPUT_HANDLE);
  UniqueHandle errors = InheritableStdHandle(STD_ERROR_HANDLE);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = errors.get();

  PROCESS_INFORMATION info{};
  std::wstring environment = environment_block;
  if (!CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, environment.data(),
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    if (error != nullptr) *error = "CreateProcessW failed with " + std::to_string(GetLastError());
    return std::nullopt;
  }
  // Wrapping the thread handle closes it when Start returns.
  UniqueHandle thread(info.hThread);
  ChildProcess child;
  child.process_ = UniqueHandle(info.hProcess);
  child.pid_ = info.dwProcessId;
  return child;
}

bool ChildProcess::running() const {
  // A zero-length wait returns WAIT_TIMEOUT only while the process is alive; an empty handle or a
  // failed wait reads as not running.
  return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> ChildProcess::WaitForExit(DWORD milliseconds) const {
  if (!process_ || WaitForSingleObject(process_.get(), milliseconds) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  // The wait returned WAIT_OBJECT_0 first, so the code read here is the final one.
  if (!GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
  return code;
}

void ChildProcess::Terminate() const {
  // The killed process ends with exit code 1, which Finish and WaitExit then print.
  if (process_) TerminateProcess(process_.get(), 1);
}

bool PostCloseToWindow(const std::wstring& title, DWORD pid) {
  WindowSearch search{&title, pid, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found != nullptr && PostMessageW(search.found, WM_CLOSE, 0, 0) != FALSE;
}

}  // namespace kelvor::ui
