/*
 * Sets up what in-process channel tests need: a throwaway project folder beside the test
 * executable, a headless engine, a pump for the calling thread's message queue, and a method
 * result that records its answer into a shared box. TestEngine passes an optional driver address
 * to the engine through an environment variable that is set only for the engine's construction.
 * ResultInto hands the recording result to a channel while the test keeps the box. The answer can
 * then be awaited with Wait, or polled with answered inside PumpUntil, even after the channel has
 * destroyed the result.
 */
#include "util_test_support.h"

#include <atomic>
#include <fstream>

#include <flutter/dart_project.h>

namespace kelvor::util_test {
namespace {

// Maps each of the three ways a call can be answered to an Answer of matching kind. The box is
// shared, so it outlives this result when the channel destroys it.
class RecordingResult : public flutter::MethodResult<flutter::EncodableValue> {
 public:
  explicit RecordingResult(std::shared_ptr<AnswerBox> box) : box_(std::move(box)) {}

 protected:
  void SuccessInternal(const flutter::EncodableValue* result) override {
    // A null result pointer is stored as a default EncodableValue, so a success without a value
    // can still be compared directly.
    box_->Put({Answer::Kind::kSuccess, result ? *result : flutter::EncodableValue(), "", ""});
  }
  void ErrorInternal(const std::string& code, const std::string& message,
                     const flutter::EncodableValue* /*details*/) override {
    // Error details are dropped; only the code and message are kept.
    box_->Put({Answer::Kind::kError, flutter::EncodableValue(), code, message});
  }
  void NotImplementedInternal() override { box_->Put({Answer::Kind::kNotImplemented, {}, "", ""}); }

 private:
  std::shared_ptr<AnswerBox> box_;
};

// Uses the module path of the running executable (GetModuleFileNameW with a null module) and
// returns its folder.
std::filesystem::path OwnFolder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

}  // namespace

ProjectFolder::ProjectFolder() {
  // The process id and a per-process counter keep folders apart, both across test processes
  // running side by side and across engines in one process. For example, process 1234's first two
  // folders end in _1234_0 and _1234_1.
  static std::atomic<int> counter{0};
  root_ = OwnFolder() / (L"util_test_project_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                         std::to_wstring(counter++));
  // Removes anything left by an earlier process that reused the same id before the tree is created
  // again.
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_ / L"data" / L"flutter_assets");
  std::ofstream(root_ / L"data" / L"icudtl.dat") << "icu";
  std::ofstream(root_ / L"data" / L"app.so") << "aot";
}

ProjectFolder::~ProjectFolder() {
  // The error_code overload keeps the destructor from throwing if a file in the folder is still
  // held open.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

TestEngine::TestEngine(const std::string& driver_address) {
  // The address is widened one char at a time. The variable is cleared right after construction,
  // so a later TestEngine built without an address does not inherit it.
  if (!driver_address.empty()) {
    SetEnvironmentVariableW(L"KELVOR_DRIVER_ADDRESS",
                            std::wstring(driver_address.begin(), driver_address.end()).c_str());
  }
  // project_ is declared before engine_. The folder therefore exists before the engine is built
  // from it and is removed only after the engine is gone.
  engine_ = std::make_unique<flutter::FlutterEngine>(flutter::DartProject(project_.data()));
  SetEnvironmentVariableW(L"KELVOR_DRIVER_ADDRESS", nullptr);
}

TestEngine::~TestEngine() = default;

// Drains every pending message before each check, so work posted to this thread runs before done()
// is tested. done() is tested at least once, even with a zero timeout.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Blocks until new input arrives or 10 ms pass, which bounds how late the deadline is noticed.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void AnswerBox::Put(Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A later Put replaces any earlier answer.
  answer_ = std::move(answer);
  changed_.notify_all();
}

std::optional<Answer> AnswerBox::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate ignores spurious wakeups and returns at once if Put already ran. Wait does not
  // consume the answer, so calling it again returns the same value. On timeout answer_ is still
  // empty, so nullopt comes back.
  changed_.wait_for(lock, timeout, [&] { return answer_.has_value(); });
  return answer_;
}

bool AnswerBox::answered() {
  std::lock_guard<std::mutex> lock(mutex_);
  return answer_.has_value();
}

std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> ResultInto(
    std::shared_ptr<AnswerBox> box) {
  return std::make_unique<RecordingResult>(std::move(box));
}

flutter::MethodCall<flutter::EncodableValue> Call(const std::string& method,
                                                  flutter::EncodableValue arguments) {
  return flutter::MethodCall<flutter::EncodableValue>(
      method, std::make_unique<flutter::EncodableValue>(std::move(arguments)));
}

}  // namespace kelvor::util_test
