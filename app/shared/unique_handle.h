// Owned kernel handle: closed once, when its owner lets go of it.
#ifndef KELVOR_APP_SHARED_UNIQUE_HANDLE_H_
#define KELVOR_APP_SHARED_UNIQUE_HANDLE_H_

#include <windows.h>

#include <utility>

class UniqueHandle {
 public:
  UniqueHandle() = default;
  // Takes ownership; null and INVALID_HANDLE_VALUE both mean "no handle".
  explicit UniqueHandle(HANDLE handle) : handle_(Valid(handle) ? handle : nullptr) {}
  ~UniqueHandle() { reset(); }

  // The source is left holding nothing, so only this object closes the handle.
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    // Moving an object into itself keeps its handle unchanged.
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  // Gives up ownership without closing; the caller must close the returned handle.
  HANDLE release() { return std::exchange(handle_, nullptr); }

  void reset(HANDLE handle = nullptr) {
    // INVALID_HANDLE_VALUE is stored as null, so handle_ is never that value and operator bool
    // needs to test only for null.
    HANDLE old = std::exchange(handle_, Valid(handle) ? handle : nullptr);
    // The old handle is closed after the new one is stored, and never when it was null.
    if (old != nullptr) CloseHandle(old);
  }

 private:
  static bool Valid(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
  }

  HANDLE handle_ = nullptr;
};

#endif  // KELVOR_APP_SHARED_UNIQUE_HANDLE_H_
