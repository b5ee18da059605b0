// Restarting KELVOR with administrator rights, and handing the single
// instance over from the old process to the new one.
//
// The old process passes its id to the new one in an environment variable
// that the new process inherits. A new instance that finds the
// single-instance mutex taken and carries that id waits, for a bounded time,
// for the old process to end and then tries the mutex again; any other
// second instance behaves as before. At no moment do two instances run.
#ifndef KELVOR_APP_ELEVATED_RESTART_H_
#define KELVOR_APP_ELEVATED_RESTART_H_

// The environment variable that carries the old process's id.
inline constexpr wchar_t kRestartedFromVariable[] = L"KELVOR_RESTARTED_FROM";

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
// an elevated restart started this process and the process that started it
// has now ended (or is already gone), so the mutex may be tried again. False
// for any other second instance, and when the old process is still there
// after 10 s. Removes the variable from this process's environment.
bool WaitForRestartingInstance();

#endif  // KELVOR_APP_ELEVATED_RESTART_H_
