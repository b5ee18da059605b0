// A top-level window of the test process with a title of the test's
// choosing: another program's window, as KELVOR sees it.
#pragma once

#include <windows.h>

#include <string>
#include <thread>

#include "kelvor/e2e/process.h"

namespace kelvor::e2e {

class ForeignWindow {
 public:
  // Created hidden, on a thread of its own that pumps its messages, so
  // that another process can activate it while the test waits.
  explicit ForeignWindow(std::wstring title);
  ~ForeignWindow();
  ForeignWindow(const ForeignWindow&) = delete;
  ForeignWindow& operator=(const ForeignWindow&) = delete;

  HWND handle() const { return window_; }

 private:
  void Run(std::wstring title);

  HWND window_ = nullptr;
  OwnedHandle created_;
  std::thread thread_;
};

}  // namespace kelvor::e2e
