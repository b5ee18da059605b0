// Hidden child processes: the one launcher every manager uses. A child
// inherits only the handles of its own launch, because several managers
// start children at the same time and a child that inherits another child's
// pipe end keeps that pipe open, so its reader never sees the end.
#ifndef KELVOR_APP_SHARED_CHILD_PROCESS_H_
#define KELVOR_APP_SHARED_CHILD_PROCESS_H_

#include <windows.h>

#include <optional>
#include <string>

#include "unique_handle.h"

// A started child: its process handle and id. Letting go of it closes the
// handle only; a child still running keeps running.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(UniqueHandle process, DWORD pid) : process_(std::move(process)), pid_(pid) {}

  explicit operator bool() const { return static_cast<bool>(process_); }
  HANDLE handle() const { return process_.get(); }
  DWORD pid() const { return pid_; }

  // True once the child has ended, waiting at most `milliseconds`
  // (INFINITE waits for good).
  bool Wait(DWORD milliseconds) const;
  bool Running() const { return !Wait(0); }
  // The exit code once the child has ended; empty while it runs.
  std::optional<DWORD> ExitCode() const;
  // Ends the child with `exit_code`; false when it could not be ended.
  bool Terminate(UINT exit_code = 1) const;

 private:
  UniqueHandle process_;
  DWORD pid_ = 0;
};

// What to start. The program is always named by its full path, so nothing
// planted beside KELVOR.exe or in the current folder runs in its place; the
// command line is the text the child sees, program name included.
struct ChildLaunch {
  std::wstring application;
  std::wstring command_line;
  // Empty: this process's current folder.
  std::wstring working_folder;
  // Standard output and error both go into one pipe whose read end the
  // caller gets; standard input reads NUL.
  bool capture_output = false;
  // With capture_output: standard input is a pipe whose write end the
  // caller gets instead of NUL; closing it ends the child's input.
  bool pipe_input = false;
  // Without capture_output: standard output and error both go to this file
  // (the caller keeps its handle; the child gets an inheritable copy of its
  // own) and standard input reads NUL.
  HANDLE output_file = nullptr;

  // The same from UTF-8 text, as paths and command lines are built.
  static ChildLaunch FromUtf8(const std::string& application, const std::string& command_line,
                              const std::string& working_folder = {});
};

struct LaunchedChild {
  ChildProcess process;
  // The read end of the output pipe when captured, else empty. Never
  // inheritable: no later child can hold it open.
  UniqueHandle output;
  // The write end of the input pipe with pipe_input, else empty; never
  // inheritable either.
  UniqueHandle input;
};

// Starts the child with no window (CREATE_NO_WINDOW, SW_HIDE) and this
// process's environment. Empty when it did not start; `error` then gets the
// failing call's error code.
std::optional<LaunchedChild> LaunchHiddenChild(const ChildLaunch& launch, DWORD* error = nullptr);

// The system folder's cmd.exe ("C:\Windows\System32\cmd.exe"); empty when
// the system folder cannot be found, which makes a launch fail.
std::wstring SystemCmdPath();
// A file of the system folder by full path; empty when the folder cannot be
// found.
std::wstring SystemFolderPath(const std::wstring& file_name);

// Reads the pipe until every writer has closed it.
std::string ReadPipeToEnd(HANDLE pipe);

#endif  // KELVOR_APP_SHARED_CHILD_PROCESS_H_
