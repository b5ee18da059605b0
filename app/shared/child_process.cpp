/*
 * Starts hidden child processes with CreateProcessW and lets a child inherit only the handles made
 * for its own launch, through a PROC_THREAD_ATTRIBUTE_HANDLE_LIST. LaunchHiddenChild builds either
 * an output pipe (with an input pipe or NUL as standard input) or an inheritable copy of a
 * caller's file. It marks only the child's ends inheritable and fills STARTUPINFOEXW. After the
 * child starts, it closes its own copies of those ends so the reader can see the pipe end.
 * ChildProcess then waits for the child, reads its exit code or ends it.
 */
#include "child_process.h"

#include <vector>

#include "text_conversion.h"

namespace {

// The attribute list that names the only handles a child may inherit.
class InheritedHandleList {
 public:
  // The first InitializeProcThreadAttributeList call has no list and only reports the needed byte
  // count in `size`; the second builds the list in `buffer_`.
  InheritedHandleList(HANDLE* handles, size_t count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      error_ = GetLastError();
      return;
    }
    // `list_` is set only after a successful initialise, so the destructor deletes only a list
    // that exists; a failed update still leaves it set and deleted.
    list_ = list;
    // The attribute points at the caller's array, which must outlive the list; `inherited` in
    // LaunchHiddenChild lives until after CreateProcessW.
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
      error_ = GetLastError();
    }
  }
  ~InheritedHandleList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  InheritedHandleList(const InheritedHandleList&) = delete;
  InheritedHandleList& operator=(const InheritedHandleList&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }
  // 0 when the list is ready.
  DWORD error() const { return error_; }

 private:
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  DWORD error_ = 0;
};

// Lets every failure path store the Win32 code, when the caller asked for it, and return empty in
// one statement.
std::optional<LaunchedChild> Failed(DWORD code, DWORD* error) {
  if (error != nullptr) *error = code;
  return std::nullopt;
}

}  // namespace

bool ChildProcess::Wait(DWORD milliseconds) const {
  // An empty ChildProcess counts as already ended, so Wait and Running hold for a
  // default-constructed child.
  if (!process_) return true;
  return WaitForSingleObject(process_.get(), milliseconds) == WAIT_OBJECT_0;
}

std::optional<DWORD> ChildProcess::ExitCode() const {
  // An exit code of STILL_ACTIVE (259) is only trusted once the process has ended.
  if (!process_ || !Wait(0)) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
  return code;
}

bool ChildProcess::Terminate(UINT exit_code) const {
  return process_ && TerminateProcess(process_.get(), exit_code) != FALSE;
}

ChildLaunch ChildLaunch::FromUtf8(const std::string& application, const std::string& command_line,
                                  const std::string& working_folder) {
  ChildLaunch launch;
  launch.application = Utf8ToWide(application);
  launch.command_line = Utf8ToWide(command_line);
  launch.working_folder = Utf8ToWide(working_folder);
  return launch;
}

std::optional<LaunchedChild> LaunchHiddenChild(const ChildLaunch& launch, DWORD* error) {
  // Rejected before any handle is made, with ERROR_INVALID_PARAMETER as the reported code.
  if (launch.application.empty()) return Failed(ERROR_INVALID_PARAMETER, error);

  // Both pipe ends are made non-inheritable; only the write end and the NUL
  // input become inheritable, for this launch's handle list alone.
  UniqueHandle output_read;
  UniqueHandle output_write;
  UniqueHandle input;
  UniqueHandle input_write;
  if (launch.capture_output) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    // With null security attributes both pipe ends start non-inheritable; only the child's end is
    // marked inheritable below.
    if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return Failed(GetLastError(), error);
    output_read.reset(read_end);
    output_write.reset(write_end);
    if (launch.pipe_input) {
      HANDLE child_end = nullptr;
      HANDLE our_end = nullptr;
      if (!CreatePipe(&child_end, &our_end, nullptr, 0)) return Failed(GetLastError(), error);
      input.reset(child_end);
      input_write.reset(our_end);
    } else {
      // Standard input reads NUL, so the child sees the end of input at once instead of blocking.
      input.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    }
    if (!input) return Failed(GetLastError(), error);
    if (!SetHandleInformation(output_write.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) ||
        !SetHandleInformation(input.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      return Failed(GetLastError(), error);
    }
  }

  // A file for the output: the child inherits a copy made for this launch
  // alone, so the caller's handle never becomes inheritable.
  const bool file_output = !launch.capture_output && launch.output_file != nullptr;
  if (file_output) {
    HANDLE copy = nullptr;
    // The copy is made inheritable at once (bInheritHandle TRUE), and `output_write` owns and
    // closes it after launch; the caller's `output_file` stays untouched.
    if (!DuplicateHandle(GetCurrentProcess(), launch.output_file, GetCurrentProcess(), &copy, 0,
                         TRUE, DUPLICATE_SAME_ACCESS)) {
      return Failed(GetLastError(), error);
    }
    output_write.reset(copy);
    input.reset(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr));
    if (!input) return Failed(GetLastError(), error);
    if (!SetHandleInformation(input.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      return Failed(GetLastError(), error);
    }
  }
  const bool redirected = launch.capture_output || file_output;

  HANDLE inherited[] = {output_write.get(), input.get()};
  std::optional<InheritedHandleList> handle_list;
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(STARTUPINFOW);
  startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  DWORD flags = CREATE_NO_WINDOW;
  if (redirected) {
    // The handle list is built only when redirected; otherwise bInheritHandles is FALSE and the
    // child inherits nothing.
    handle_list.emplace(inherited, 2);
    if (handle_list->error() != 0) return Failed(handle_list->error(), error);
    // Raising `cb` to the extended size, together with EXTENDED_STARTUPINFO_PRESENT, makes
    // CreateProcessW read `lpAttributeList`.
    startup.StartupInfo.cb = sizeof(STARTUPINFOEXW);
    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output_write.get();
    startup.StartupInfo.hStdError = output_write.get();
    startup.lpAttributeList = handle_list->get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  // CreateProcessW may write into the command-line buffer, so it gets a mutable copy, not the
  // const member.
  std::wstring command_line = launch.command_line;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(launch.application.c_str(), command_line.data(), nullptr, nullptr,
                      redirected ? TRUE : FALSE, flags, nullptr,
                      launch.working_folder.empty() ? nullptr : launch.working_folder.c_str(),
                      &startup.StartupInfo, &info)) {
    return Failed(GetLastError(), error);
  }
  // Owned only so that the primary thread handle is closed on return; the caller gets only the
  // process handle.
  UniqueHandle thread(info.hThread);
  // The child holds its own copies now; ours would keep the pipe open.
  output_write.reset();
  input.reset();

  LaunchedChild child;
  child.process = ChildProcess(UniqueHandle(info.hProcess), info.dwProcessId);
  child.output = std::move(output_read);
  child.input = std::move(input_write);
  return child;
}

std::wstring SystemFolderPath(const std::wstring& file_name) {
  const UINT needed = GetSystemDirectoryW(nullptr, 0);
  if (needed == 0) return std::wstring();
  std::wstring folder(needed, L'\0');
  const UINT length = GetSystemDirectoryW(folder.data(), needed);
  // On success the length excludes the terminator: "C:\Windows\system32" asks for 20 and returns
  // 19. A result of `needed` or more means the folder did not fit.
  if (length == 0 || length >= needed) return std::wstring();
  folder.resize(length);
  if (folder.back() != L'\\') folder += L'\\';
  return folder + file_name;
}

std::wstring SystemCmdPath() { return SystemFolderPath(L"cmd.exe"); }

std::string ReadPipeToEnd(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  // Ends when ReadFile fails, which is how a pipe reports that every writer has closed, or when it
  // reads 0 bytes; any other read error also just ends the text.
  while (ReadFile(pipe, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    text.append(buffer, read);
  }
  return text;
}
