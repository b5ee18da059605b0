#include "kelvor/e2e/install_folder.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace kelvor::e2e {
namespace {

fs::path OwnFolder() {
  std::wstring buffer(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return fs::path(buffer).parent_path();
}

// Hard links keep a per-test copy cheap; a copy is the fallback.
void LinkOrCopyTree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    fs::path target = to / entry.path().filename();
    if (entry.is_directory()) {
      LinkOrCopyTree(entry.path(), target);
      continue;
    }
    std::error_code ec;
    fs::create_hard_link(entry.path(), target, ec);
    if (ec) fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
  }
}

}  // namespace

fs::path BuiltInstallFolder() { return OwnFolder().parent_path() / L"install"; }

InstallFolder::InstallFolder(const std::string& name) {
  static std::atomic<int> counter{0};
  // Lanes run side by side with servers of their own, whose process ids
  // repeat one another's.
  const char* lane = std::getenv("KELVOR_TEST_LANE");
  base_ = OwnFolder() / L"e2e-tmp" /
          (name + "-" + (lane != nullptr ? std::string("lane") + lane + "-" : std::string()) +
           std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
  std::error_code ec;
  fs::remove_all(base_, ec);
  root_ = base_ / L"KELVOR";
  records_ = base_ / L"records";
  fs::path built = BuiltInstallFolder();
  if (!fs::exists(built / L"KELVOR.exe")) {
    throw std::runtime_error("install folder not built: " + built.string());
  }
  LinkOrCopyTree(built, root_);
  fs::create_directories(records_);
}

InstallFolder::~InstallFolder() {
  // Processes started from the folder may still be closing their files.
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::error_code ec;
    fs::remove_all(base_, ec);
    if (!ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void InstallFolder::Remove(const fs::path& relative) { fs::remove(root_ / relative); }

}  // namespace kelvor::e2e
