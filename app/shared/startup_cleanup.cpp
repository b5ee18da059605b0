/*
 * Runs one start-up cleanup task on its own thread and lets other code wait for it with a timeout.
 * mutex_ guards started_ and done_. The worker sets done_ and notifies when the task ends, even
 * when it throws. Wait needs no Start first, and the destructor joins the worker.
 */
#include "startup_cleanup.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

StartupCleanupGate::~StartupCleanupGate() { Join(); }

void StartupCleanupGate::Start(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first Start runs a task; later calls are ignored, even after it has finished.
    if (started_) return;
    started_ = true;
    done_ = false;
  }
  // worker_ is assigned outside the lock; only the first Start reaches this line.
  worker_ = std::thread(&StartupCleanupGate::StartupCleanupThread, this, std::move(task));
}

void StartupCleanupGate::StartupCleanupThread(std::function<void()> task) {
  // A failing cleanup must neither end the program nor leave the kill-switch
  // enablers waiting for a signal that never comes.
  try {
    if (task) task();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "KELVOR: start-up cleanup failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "KELVOR: start-up cleanup failed with an unknown exception\n");
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  done_signal_.notify_all();
}

bool StartupCleanupGate::Wait(std::int32_t milliseconds) {
  using Clock = std::chrono::steady_clock;
  std::unique_lock<std::mutex> lock(mutex_);
  // Before any Start there is nothing to wait for, so Wait reports done.
  if (!started_) return true;
  const Clock::time_point now = Clock::now();
  Clock::time_point deadline = now;
  // Zero or a negative value leaves the deadline at now, so Wait just checks done_ once.
  if (milliseconds > 0) {
    const auto wait = std::chrono::duration_cast<Clock::duration>(
        std::chrono::milliseconds(milliseconds));
    // The deadline is clamped to the clock's maximum instead of overflowing.
    deadline = wait < Clock::time_point::max() - now ? now + wait : Clock::time_point::max();
  }
  // Returns done_ as it stands when the predicate holds or the deadline passes.
  return done_signal_.wait_until(lock, deadline, [this] { return done_; });
}

void StartupCleanupGate::Join() {
  if (worker_.joinable()) worker_.join();
}

StartupCleanupGate& ProcessStartupCleanupGate() {
  // A function-local static is created once, on first use, in a thread-safe way.
  static StartupCleanupGate gate;
  return gate;
}

void StartStartupCleanup(std::function<void()> task) {
  ProcessStartupCleanupGate().Start(std::move(task));
}

bool WaitStartupCleanup(std::int32_t milliseconds) { return ProcessStartupCleanupGate().Wait(milliseconds); }

void JoinStartupCleanup() { ProcessStartupCleanupGate().Join(); }
