// The wrapper over the real substitute engine, with no driver attached:
// the engine refuses a project without its files, and otherwise runs with
// a view, draws its first frame at once and answers every call with
// not-implemented, through the main thread's message loop.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "flutter/dart_project.h"
#include "flutter/flutter_view_controller.h"
#include "flutter/method_channel.h"
#include "flutter/method_result_functions.h"
#include "flutter/standard_method_codec.h"

namespace {

namespace fs = std::filesystem;

// A data folder with the files the engine requires, removed afterwards.
class DataFolder {
 public:
  DataFolder() {
    root_ = fs::temp_directory_path() / ("kelvor_wrapper_" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(root_ / "data" / "flutter_assets");
    std::ofstream(root_ / "data" / "icudtl.dat") << "icu";
    std::ofstream(root_ / "data" / "app.so") << "aot";
  }
  ~DataFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  std::wstring data() const { return (root_ / "data").wstring(); }

 private:
  fs::path root_;
};

// Runs the message loop until `done` holds or the deadline passes.
bool PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

TEST(RealEngine, ProjectWithoutItsFilesGivesNoEngineAndNoView) {
  flutter::FlutterViewController controller(800, 600, flutter::DartProject(L"C:\\kelvor_no_such_folder\\data"));
  EXPECT_EQ(controller.engine(), nullptr);
  EXPECT_EQ(controller.view(), nullptr);
}

TEST(RealEngine, RunsWithAViewAndAnswersCallsWithoutADriver) {
  DataFolder folder;
  flutter::FlutterViewController controller(800, 600, flutter::DartProject(folder.data()));
  ASSERT_NE(controller.engine(), nullptr);
  ASSERT_NE(controller.view(), nullptr);
  EXPECT_TRUE(IsWindow(controller.view()->GetNativeWindow()));

  bool first_frame = false;
  controller.engine()->SetNextFrameCallback([&] { first_frame = true; });
  EXPECT_TRUE(PumpUntil([&] { return first_frame; }));

  bool not_implemented = false;
  flutter::MethodChannel<> channel(controller.engine()->messenger(), "kelvor_app/probe",
                                   &flutter::StandardMethodCodec::GetInstance());
  channel.InvokeMethod("ping", nullptr,
                       std::make_unique<flutter::MethodResultFunctions<>>(
                           nullptr, nullptr, [&] { not_implemented = true; }));
  EXPECT_TRUE(PumpUntil([&] { return not_implemented; }));
}

}  // namespace
