// The KELVOR process that the console UI starts, watches and closes.
#ifndef KELVOR_DRIVER_UI_CHILD_PROCESS_H_
#define KELVOR_DRIVER_UI_CHILD_PROCESS_H_

#include <windows.h>

#include <optional>
#include <string>

namespace kelvor::ui {

// Owns one kernel handle.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (*this) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

class ChildProcess {
 public:
  // Starts `program` with the command-line tail `arguments`, the given
  // environment block and working folder. The child writes to this
  // console's standard output and error. Empty with *error set on failure.
  static std::optional<ChildProcess> Start(const std::wstring& program,
                                           const std::wstring& arguments,
                                           const std::wstring& environment_block,
                                           const std::wstring& folder, std::string* error);

  DWORD pid() const { return pid_; }
  bool running() const;
  // The exit code once the process has ended within the time.
  std::optional<DWORD> WaitForExit(DWORD milliseconds) const;
  void Terminate() const;

 private:
  UniqueHandle process_;
  DWORD pid_ = 0;
};

// Posts WM_CLOSE to the first top-level window with this exact title that
// belongs to process `pid` (any process when 0). False when none exists.
bool PostCloseToWindow(const std::wstring& title, DWORD pid);

}  // namespace kelvor::ui

#endif  // KELVOR_DRIVER_UI_CHILD_PROCESS_H_
