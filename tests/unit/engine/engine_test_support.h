// Shared pieces of the in-process engine tests: a project folder on disk,
// the driver address in the environment, and pumping the main thread's
// message loop with a deadline.
#ifndef KELVOR_TESTS_UNIT_ENGINE_ENGINE_TEST_SUPPORT_H_
#define KELVOR_TESTS_UNIT_ENGINE_ENGINE_TEST_SUPPORT_H_

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "flutter_windows.h"

namespace kelvor::engine_test {

using namespace std::chrono_literals;

std::filesystem::path TestBinaryFolder();

// A folder with "icudtl.dat" and "flutter_assets", either of which may be
// left out; removed again on destruction.
class ProjectFolder {
 public:
  struct Layout {
    bool icu = true;
    bool assets = true;
    bool icu_is_folder = false;
  };
  explicit ProjectFolder(Layout layout);
  ProjectFolder() : ProjectFolder(Layout{}) {}
  ~ProjectFolder();

  const std::filesystem::path& root() const { return root_; }
  std::wstring assets() const { return (root_ / L"flutter_assets").wstring(); }
  std::wstring icu() const { return (root_ / L"icudtl.dat").wstring(); }
  std::wstring aot() const { return (root_ / L"app.so").wstring(); }

 private:
  std::filesystem::path root_;
};

// Sets KELVOR_DRIVER_ADDRESS for engines created while it lives (null: unset).
class ScopedDriverAddress {
 public:
  explicit ScopedDriverAddress(const char* address);
  ~ScopedDriverAddress();
};

struct EngineDeleter {
  void operator()(FlutterDesktopEngineRef engine) const { FlutterDesktopEngineDestroy(engine); }
};
using UniqueEngine = std::unique_ptr<FlutterDesktopEngine, EngineDeleter>;

struct ControllerDeleter {
  void operator()(FlutterDesktopViewControllerRef controller) const {
    FlutterDesktopViewControllerDestroy(controller);
  }
};
using UniqueController = std::unique_ptr<FlutterDesktopViewController, ControllerDeleter>;

UniqueEngine CreateEngine(const ProjectFolder& project, std::vector<const char*> arguments = {});

// Dispatches this thread's messages until `done` holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s);
// Dispatches what is queued now, without waiting.
void PumpPending();
// Waits, without dispatching, until a posted message sits in this thread's queue.
bool WaitForPostedMessage(std::chrono::milliseconds timeout = 5s);

}  // namespace kelvor::engine_test

#endif  // KELVOR_TESTS_UNIT_ENGINE_ENGINE_TEST_SUPPORT_H_
