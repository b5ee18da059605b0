/*
 * Builds a throwaway project folder next to the test binary, sets or clears the driver address in
 * the environment for a scope, creates an engine from a folder's paths, and drives the calling
 * thread's message queue against deadlines. CreateEngine hands the engine properties pointers into
 * local strings, which live only through the create call. PumpUntil dispatches and re-checks its
 * condition between short waits. WaitForPostedMessage only watches the queue and leaves messages
 * in it.
 */
#include "engine_test_support.h"

#include <atomic>
#include <fstream>
#include <thread>

namespace kelvor::engine_test {

// The buffer holds four times MAX_PATH, and only the returned length is used, so no terminator is
// needed.
std::filesystem::path TestBinaryFolder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

ProjectFolder::ProjectFolder(Layout layout) {
  // The process id plus this counter give each folder its own name, e.g.
  // engine_test_project_1234_0 and then _1. Any leftover folder with that name is removed first.
  static std::atomic<int> counter{0};
  root_ = TestBinaryFolder() / (L"engine_test_project_" + std::to_wstring(GetCurrentProcessId()) +
                                L"_" + std::to_wstring(counter++));
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_);
  if (layout.assets) std::filesystem::create_directories(assets());
  // icu_is_folder wins over icu and makes the ICU path a directory instead of a file.
  if (layout.icu_is_folder) {
    std::filesystem::create_directories(icu());
  } else if (layout.icu) {
    std::ofstream(std::filesystem::path(icu())) << "icu";
  }
}

ProjectFolder::~ProjectFolder() {
  // Errors are swallowed so that the destructor never throws.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

// Null clears the variable. The wide copy turns each char into one wchar_t, so only ASCII text
// keeps its meaning.
ScopedDriverAddress::ScopedDriverAddress(const char* address) {
  if (address == nullptr) {
    SetEnvironmentVariableW(L"KELVOR_DRIVER_ADDRESS", nullptr);
    return;
  }
  const std::string text(address);
  SetEnvironmentVariableW(L"KELVOR_DRIVER_ADDRESS", std::wstring(text.begin(), text.end()).c_str());
}

ScopedDriverAddress::~ScopedDriverAddress() {
  SetEnvironmentVariableW(L"KELVOR_DRIVER_ADDRESS", nullptr);
}

// Taking arguments by value keeps the argv array alive until the create call returns. An empty
// list sends null with a count of zero.
UniqueEngine CreateEngine(const ProjectFolder& project, std::vector<const char*> arguments) {
  const std::wstring assets = project.assets();
  const std::wstring icu = project.icu();
  const std::wstring aot = project.aot();
  FlutterDesktopEngineProperties properties{};
  properties.assets_path = assets.c_str();
  properties.icu_data_path = icu.c_str();
  properties.aot_library_path = aot.c_str();
  properties.dart_entrypoint_argc = static_cast<int>(arguments.size());
  properties.dart_entrypoint_argv = arguments.empty() ? nullptr : arguments.data();
  return UniqueEngine(FlutterDesktopEngineCreate(&properties));
}

// The condition is checked after each dispatch, so one already met returns true even with a zero
// timeout. Between rounds the thread waits up to 10 ms or until input arrives.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    PumpPending();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void PumpPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// The high word of the queue status reports messages now in the queue, not only new ones. A zero
// timeout returns false without looking.
bool WaitForPostedMessage(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_POSTMESSAGE);
  }
  return false;
}

}  // namespace kelvor::engine_test
