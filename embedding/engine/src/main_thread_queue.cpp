/*
 * Runs work on the thread that created the queue. Post, from any thread, appends work under the
 * shared mutex and posts at most one wake message to a message-only window. The window procedure
 * runs in the creating thread's message loop and drains the queue. The state lives in a Shared
 * block held both by the queue and by a heap slot in the window's user data, so a drain in
 * progress keeps it alive even if its work destroys the queue. Close marks the block closed,
 * empties it and destroys the window.
 */
#include "main_thread_queue.h"

#include <utility>

#include "module_instance.h"

namespace kelvor::engine {
namespace {

constexpr wchar_t kWindowClass[] = L"KELVOR_ENGINE_MAIN_THREAD_QUEUE";
constexpr UINT kWakeMessage = WM_APP + 0x4B1;

// Runs queued work one item at a time, so work that pumps messages itself
// or closes the queue leaves the rest in a consistent state.
void Drain(const std::shared_ptr<MainThreadQueue::Shared>& shared) {
  // Each item is taken out under the lock and run with the lock released. Work may therefore Post
  // more items without deadlocking on the non-recursive mutex, and those items run in this same
  // drain.
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->closed || shared->work.empty()) {
        // wake_posted is cleared only once the queue is seen empty under the lock. A Post landing
        // after this point sends a fresh wake; one landing earlier was already picked up by this
        // loop.
        shared->wake_posted = false;
        return;
      }
      work = std::move(shared->work.front());
      shared->work.pop_front();
    }
    work();
  }
}

LRESULT CALLBACK QueueWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* slot = reinterpret_cast<std::shared_ptr<MainThreadQueue::Shared>*>(
      GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == kWakeMessage && slot != nullptr) {
    std::shared_ptr<MainThreadQueue::Shared> shared = *slot;  // outlives a nested destroy
    Drain(shared);
    return 0;
  }
  // WM_NCDESTROY is the window's last message. The slot is unhooked first, then freed, which drops
  // the window's reference to Shared.
  if (message == WM_NCDESTROY && slot != nullptr) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    delete slot;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void RegisterQueueClass() {
  // Registration happens once per process and is not retried. A failure shows up as
  // CreateWindowExW failing, which leaves ok() false.
  static const bool registered = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = QueueWindowProc;
    window_class.hInstance = ModuleInstance();
    window_class.lpszClassName = kWindowClass;
    return RegisterClassW(&window_class) != 0;
  }();
  (void)registered;
}

}  // namespace

MainThreadQueue::MainThreadQueue()
    : shared_(std::make_shared<Shared>()), thread_id_(GetCurrentThreadId()) {
  RegisterQueueClass();
  // HWND_MESSAGE makes an invisible message-only window that receives only the messages sent or
  // posted to it.
  window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            ModuleInstance(), nullptr);
  // Without a window, shared_->window stays null and Post drops everything.
  if (window_ == nullptr) return;
  SetWindowLongPtrW(window_, GWLP_USERDATA,
                    reinterpret_cast<LONG_PTR>(new std::shared_ptr<Shared>(shared_)));
  // Post sees the window only after its slot is installed, so no wake can arrive without a Shared
  // to drain.
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->window = window_;
}

MainThreadQueue::~MainThreadQueue() { Close(); }

void MainThreadQueue::Close() {
  // Queued work is moved out under the lock and destroyed when this function returns, so
  // destructors of captured state run without the mutex held. A second Close finds window_ null.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->closed = true;
    shared_->window = nullptr;
    dropped.swap(shared_->work);
  }
  if (window_ != nullptr) DestroyWindow(std::exchange(window_, nullptr));
}

void MainThreadQueue::Post(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->closed || shared_->window == nullptr) return;
  shared_->work.push_back(std::move(work));
  // One wake covers any number of items: three Posts before the drain add three items, but only
  // the first posts a message. A failed PostMessageW leaves wake_posted false, so the next Post
  // tries again.
  if (!shared_->wake_posted) {
    // Posted under the lock so that it never reaches a window handle that
    // the destructor has already given back.
    shared_->wake_posted = PostMessageW(shared_->window, kWakeMessage, 0, 0) != FALSE;
  }
}

}  // namespace kelvor::engine
