// What the in-process tests of the utility channels share: a headless engine
// (optionally linked to a test driver), pumping the main thread's messages,
// and a method result that records its one answer from any thread.
#ifndef KELVOR_TESTS_UNIT_UTIL_UTIL_TEST_SUPPORT_H_
#define KELVOR_TESTS_UNIT_UTIL_UTIL_TEST_SUPPORT_H_

#include <windows.h>

#include <flutter/encodable_value.h>
#include <flutter/flutter_engine.h>
#include <flutter/method_call.h>
#include <flutter/method_result.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kelvor::util_test {

using namespace std::chrono_literals;

// A Dart project folder with the files the engine insists on.
class ProjectFolder {
 public:
  ProjectFolder();
  ~ProjectFolder();
  ProjectFolder(const ProjectFolder&) = delete;
  ProjectFolder& operator=(const ProjectFolder&) = delete;
  std::wstring data() const { return (root_ / L"data").wstring(); }

 private:
  std::filesystem::path root_;
};

// A headless engine; with a driver address, linked to that driver.
class TestEngine {
 public:
  explicit TestEngine(const std::string& driver_address = "");
  ~TestEngine();
  flutter::FlutterEngine* get() { return engine_.get(); }
  // Destroys the engine now; its messenger becomes unavailable.
  void Destroy() { engine_.reset(); }

 private:
  ProjectFolder project_;
  std::unique_ptr<flutter::FlutterEngine> engine_;
};

// Dispatches this thread's messages until `done` holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);

// The one answer a method result got.
struct Answer {
  enum class Kind { kSuccess, kError, kNotImplemented };
  Kind kind = Kind::kSuccess;
  flutter::EncodableValue value;
  std::string error_code;
  std::string error_message;
};

class AnswerBox {
 public:
  void Put(Answer answer);
  // The answer, once it has come; nothing at the deadline.
  std::optional<Answer> Wait(std::chrono::milliseconds timeout);
  bool answered();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Answer> answer_;
};

// A method result that puts its answer into a box that outlives it.
std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> ResultInto(
    std::shared_ptr<AnswerBox> box);

// A call as the channel delivers it.
flutter::MethodCall<flutter::EncodableValue> Call(const std::string& method,
                                                  flutter::EncodableValue arguments);

}  // namespace kelvor::util_test

#endif  // KELVOR_TESTS_UNIT_UTIL_UTIL_TEST_SUPPORT_H_
