// The start-up cleanup gate: the one-shot task that clears what an earlier
// run left behind (orphaned engines, kill-switch rules), run on a thread of
// its own while the user interface comes up, and the signal that the
// kill-switch enablers wait for before they touch the firewall.
#ifndef KELVOR_APP_SHARED_STARTUP_CLEANUP_H_
#define KELVOR_APP_SHARED_STARTUP_CLEANUP_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class StartupCleanupGate {
 public:
  StartupCleanupGate() = default;
  // Waits for a thread still held, so that ending the program never ends
  // it by way of an unjoined thread.
  ~StartupCleanupGate();
  StartupCleanupGate(const StartupCleanupGate&) = delete;
  StartupCleanupGate& operator=(const StartupCleanupGate&) = delete;

  // Runs `task` on the gate's thread; only the first call of the process
  // starts anything, later tasks are dropped unrun. Main thread.
  void Start(std::function<void()> task);
  // Returns once the task has ended, or after `milliseconds` (0 or less:
  // at once), or at once when no task was ever started. True when the task
  // has ended or none was started. Any thread.
  bool Wait(std::int32_t milliseconds);
  // Waits for the task's thread to end; nothing without one. Main thread.
  void Join();

 private:
  // The thread's body: the task, then done, even when the task threw.
  void StartupCleanupThread(std::function<void()> task);

  std::mutex mutex_;
  std::condition_variable done_signal_;
  bool started_ = false;
  bool done_ = false;
  std::thread worker_;
};

// The process's gate, used through the functions below.
StartupCleanupGate& ProcessStartupCleanupGate();

void StartStartupCleanup(std::function<void()> task);
bool WaitStartupCleanup(std::int32_t milliseconds);
void JoinStartupCleanup();

#endif  // KELVOR_APP_SHARED_STARTUP_CLEANUP_H_
