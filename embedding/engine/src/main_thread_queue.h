// Runs work on the thread that created the queue, through that thread's
// message loop: a message-only window receives a wake-up message and drains
// the queue. Posting is thread-safe and never waits for the main thread.
#ifndef KELVOR_ENGINE_MAIN_THREAD_QUEUE_H_
#define KELVOR_ENGINE_MAIN_THREAD_QUEUE_H_

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kelvor::engine {

class MainThreadQueue {
 public:
  // Creates the message-only window on the calling thread; ok() tells
  // whether that worked.
  MainThreadQueue();
  // Must run on the creating thread. Work not yet run is dropped.
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  bool ok() const { return window_ != nullptr; }
  DWORD thread_id() const { return thread_id_; }

  // Queues work; dropped once the queue is closed.
  void Post(std::function<void()> work);
  // Drops queued work and refuses more. On the creating thread.
  void Close();

  // State shared with the window procedure, which may still be on the stack
  // (a callback destroying the engine) after this object is gone.
  struct Shared {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    HWND window = nullptr;
    bool wake_posted = false;
    bool closed = false;
  };

 private:
  std::shared_ptr<Shared> shared_;
  HWND window_ = nullptr;
  DWORD thread_id_ = 0;
};

}  // namespace kelvor::engine

#endif  // KELVOR_ENGINE_MAIN_THREAD_QUEUE_H_
