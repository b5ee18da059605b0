// The manager's state and its runs, in an object that the detached workers
// share with the manager: a worker that wakes after a stop, a newer start
// or the manager's end finds its run over and does nothing, and never
// touches the manager itself. No windows.h here.
#ifndef KELVOR_PLUGIN_RUN_STATE_H_
#define KELVOR_PLUGIN_RUN_STATE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "shared_event_sink.h"

namespace vpn_plugin {

class RunState {
 public:
  explicit RunState(std::shared_ptr<SharedEventSink> sink) : sink(std::move(sink)) {}
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  int32_t State() const { return state.load(); }
  // Stores `new_state` and publishes it.
  void Set(int32_t new_state);

  // A new run begins; its number, never 0.
  uint64_t BeginRun();
  // The current run is over (nothing when none runs); its waiting workers
  // wake.
  void EndRun();
  bool IsCurrent(uint64_t run);
  // True when `run` ended before `timeout` passed.
  bool WaitRunEnd(uint64_t run, std::chrono::milliseconds timeout);
  // While `run` is the current one and the state is `from`: calls
  // `before`, then stores and publishes `to`. False when nothing changed.
  // A stop cannot slip in between the check and the change.
  bool ChangeIfCurrent(uint64_t run, int32_t from, int32_t to, const std::function<void()>& before);

 private:
  void SetLocked(int32_t new_state);

  std::shared_ptr<SharedEventSink> sink;
  std::atomic<int32_t> state{0};
  // Taken after the manager's mutex and before the sink's.
  std::mutex mutex;
  std::condition_variable run_ended;
  uint64_t current_run = 0;
  uint64_t last_run = 0;
};

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_RUN_STATE_H_
