/*
 * Guards the manager's state and run numbers with one mutex, and publishes each state change to
 * the shared sink while that mutex is held. BeginRun hands out increasing run numbers, EndRun
 * clears the current run and wakes WaitRunEnd callers, and ChangeIfCurrent does its check and its
 * change in one locked step.
 */
#include "run_state.h"

namespace vpn_plugin {

void RunState::Set(int32_t new_state) {
  std::lock_guard<std::mutex> lock(mutex);
  SetLocked(new_state);
}

void RunState::SetLocked(int32_t new_state) {
  // Storing and publishing both happen under the mutex, so concurrent setters publish in the same
  // order in which they store.
  state.exchange(new_state);
  sink->PublishState(new_state);
}

uint64_t RunState::BeginRun() {
  std::lock_guard<std::mutex> lock(mutex);
  // Pre-increment from 0 makes the first run 1, which leaves 0 free to mean that no run is
  // current.
  current_run = ++last_run;
  return current_run;
}

void RunState::EndRun() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    current_run = 0;
  }
  // The notify comes after the lock is released, so woken waiters can take the mutex at once.
  run_ended.notify_all();
}

bool RunState::IsCurrent(uint64_t run) {
  std::lock_guard<std::mutex> lock(mutex);
  return run != 0 && current_run == run;
}

bool RunState::WaitRunEnd(uint64_t run, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex);
  // Returns true at once when another run is already current, for example waiting on run 3 while
  // run 4 is current; it returns false only on timeout.
  return run_ended.wait_for(lock, timeout, [&] { return current_run != run; });
}

bool RunState::ChangeIfCurrent(uint64_t run, int32_t from, int32_t to,
                               const std::function<void()>& before) {
  std::lock_guard<std::mutex> lock(mutex);
  if (run == 0 || current_run != run || state.load() != from) return false;
  if (before) before();
  SetLocked(to);
  return true;
}

}  // namespace vpn_plugin
