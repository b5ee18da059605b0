// Restarting KELVOR with administrator rights, and handing the single
// instance over from the old process to the new one.
//
// An elevated process does not get its parent's environment, so the old
// process names itself in a small named object of the session's namespace
// (beside the single-instance mutex), made before the elevation is asked
// for and held until the old process ends. A new instance that finds the
// mutex taken and that object naming a live process of its own executable
// waits, for a bounded time, for that process to end and then tries the
// mutex again; any other second instance behaves as before. At no moment do
// two instances run. Nothing of it is inherited, so the new instance's
// children never see a handover.
#ifndef KELVOR_APP_ELEVATED_RESTART_H_
#define KELVOR_APP_ELEVATED_RESTART_H_

#include <windows.h>

#include <optional>

#include "unique_handle.h"

// The object's name; its content is the old process's id (a DWORD).
inline constexpr wchar_t kRestartHandoverName[] = L"Local\\KELVOR_Restart_Handover_v1";

// The published handover: the name exists while this (or any other holder)
// lives.
class RestartHandover {
 public:
  // Names `old_pid` as the instance handing over; empty when the object
  // cannot be made, or when one exists already (another restart is under
  // way).
  static std::optional<RestartHandover> Publish(DWORD old_pid);

 private:
  explicit RestartHandover(UniqueHandle mapping) : mapping_(std::move(mapping)) {}
  UniqueHandle mapping_;
};

// True at once when the process is elevated already (nothing is launched).
// Otherwise launches this executable with the "runas" verb and this
// process's own arguments; true when the new process started. `launched`,
// when given, tells whether a new process was started.
bool RestartAsAdministrator(bool* launched = nullptr);

// Waits 400 ms, for the answer to reach the user interface, then ends the
// process with code 0: no window teardown, no manager destructors.
void ExitAfterDelay();

// Runs ExitAfterDelay on a thread of its own. When no thread can be started,
// runs it on the calling thread: the new instance waits for this one to go.
void ScheduleExitAfterRestart();

// For a new instance that found the single-instance mutex taken. True when
// a handover names another live process of this executable that has now
// ended (or a process already gone), so the mutex may be tried again. False
// without a handover, for a handover naming this process, another program
// or nobody, and when the old process is still there after 10 s.
bool WaitForRestartingInstance();

#endif  // KELVOR_APP_ELEVATED_RESTART_H_
