// Starting and watching programs from end-to-end tests.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kelvor::e2e {

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(OwnedHandle&& o) noexcept : h_(o.release()) {}
  OwnedHandle& operator=(OwnedHandle&& o) noexcept {
    if (this != &o) { reset(); h_ = o.release(); }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE release() { HANDLE h = h_; h_ = nullptr; return h; }
  void reset() { if (h_) CloseHandle(h_); h_ = nullptr; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

struct LaunchOptions {
  // Appended after the quoted program path, exactly as given.
  std::wstring arguments;
  // Variables set (or replaced) in the child's environment.
  std::map<std::wstring, std::wstring> environment;
  // Put this folder first on PATH (the fake Windows tools).
  std::optional<std::filesystem::path> path_prefix;
  // Files that receive the child's standard output and error.
  std::optional<std::filesystem::path> stdout_file;
  std::optional<std::filesystem::path> stderr_file;
  std::optional<std::filesystem::path> working_directory;
  // Start with the Administrators group disabled in the token, the way a
  // program runs that User Account Control has not elevated.
  bool without_admin_rights = false;
  // A job object the child is placed in before it runs its first
  // instruction, so that everything it starts belongs to the job too.
  HANDLE job = nullptr;
};

class Process {
 public:
  static Process Start(const std::filesystem::path& program, const LaunchOptions& options);

  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_.get(); }
  bool Running() const;
  // The exit code, or nothing when the process still runs at the deadline.
  std::optional<DWORD> WaitExit(std::chrono::milliseconds timeout) const;
  void Terminate(UINT code = 1) const;

 private:
  OwnedHandle process_;
  DWORD pid_ = 0;
};

// Reads a whole file as bytes (empty when missing).
std::string ReadFileText(const std::filesystem::path& file);

// Polls `condition` until it holds or the time is up; returns its last value.
template <typename F>
bool WaitUntil(F&& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(static_cast<DWORD>(step.count()));
  }
}

}  // namespace kelvor::e2e
