// Top-level windows of the test process that stand for other programs
// while KELVOR broadcasts a settings change: one that records what it is
// told, one that never answers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kelvor/e2e/process.h"

namespace kelvor::e2e {

// UTC microseconds since 1970, the clock of the fakes' records.
std::uint64_t UtcMicroseconds();

// Records every WM_SETTINGCHANGE with its section text, on a thread of its
// own that pumps its messages.
class SettingChangeListener {
 public:
  struct Change {
    std::wstring section;
    std::uint64_t time_us = 0;
  };

  SettingChangeListener();
  ~SettingChangeListener();
  SettingChangeListener(const SettingChangeListener&) = delete;
  SettingChangeListener& operator=(const SettingChangeListener&) = delete;

  std::vector<Change> changes() const;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void Run();

  mutable std::mutex mutex_;
  std::vector<Change> changes_;
  HWND window_ = nullptr;
  OwnedHandle created_;
  std::thread thread_;
};

// A window whose thread stops pumping messages once it exists: a hung
// program, as far as a sent message can tell.
class HungWindow {
 public:
  HungWindow();
  ~HungWindow();
  HungWindow(const HungWindow&) = delete;
  HungWindow& operator=(const HungWindow&) = delete;

 private:
  OwnedHandle created_;
  OwnedHandle wake_;
  std::thread thread_;
};

}  // namespace kelvor::e2e
