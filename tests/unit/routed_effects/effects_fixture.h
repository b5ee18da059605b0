// The effects run in this process against the fake tools: the install
// folder's tools first on PATH, a records folder of the test's own, and a
// routed tunnel object whose paths point into the install folder.
#ifndef KELVOR_TESTS_ROUTED_EFFECTS_EFFECTS_FIXTURE_H_
#define KELVOR_TESTS_ROUTED_EFFECTS_EFFECTS_FIXTURE_H_

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvor/fake_records.h"
#include "routed_tunnel.h"

namespace effects_test {

// <build>/install, found as ../install from the test binary.
std::filesystem::path InstallFolder();

// A command as the fake sees it: Wine's cmd hands a tool its text without
// the redirections, so ">nul 2>&1" and "2>nul" are cut off.
std::string AsToolSees(const std::string& command);
std::vector<std::string> AsToolSees(const std::vector<std::string>& commands);

// The command line of each record, trailing blanks cut.
std::vector<std::string> CommandLines(const std::vector<kelvor::fakes::FakeRecord>& records);

// A REG_DWORD under HKCU; empty when absent or of another type.
std::optional<DWORD> ReadUserDword(const char* key, const char* value);
// A REG_SZ under HKCU; empty when absent.
std::optional<std::string> ReadUserString(const char* key, const char* value);

constexpr char kMarkerKey[] = "Software\\KELVOR";
constexpr char kInternetSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Polls `condition` until it holds or the time is up.
template <typename Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(20);
  }
}

// One routed tunnel built as its manager builds it, then pointed at the
// install folder's fakes.
class TestTunnel {
 public:
  explicit TestTunnel(const RoutedEngine& engine, const std::filesystem::path& scratch);
  ~TestTunnel();
  RoutedTunnel& operator*() { return *tunnel_; }
  RoutedTunnel* operator->() { return tunnel_.get(); }

  void HandleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result) {}

 private:
  std::unique_ptr<flutter::BinaryMessenger> messenger_;
  std::unique_ptr<RoutedTunnel> tunnel_;
};

// Each test: a fresh records folder named after it, the environment the
// tools and engines need, and the crash markers and proxy values cleared
// before and after.
class EffectsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::vector<kelvor::fakes::FakeRecord> Records() const { return kelvor::fakes::ReadRecords(records_); }
  std::vector<std::string> ToolCommandLines() const { return CommandLines(Records()); }
  void Scenario(const std::string& text) const { kelvor::fakes::WriteScenario(records_, text); }
  std::filesystem::path World() const { return kelvor::fakes::WorldFolder(records_); }

  std::filesystem::path records_;
  std::filesystem::path scratch_;

 private:
  std::wstring saved_path_;
  std::wstring saved_records_;
};

// Clears both markers and resets the proxy values the tests write.
void ResetUserState();

}  // namespace effects_test

#endif  // KELVOR_TESTS_ROUTED_EFFECTS_EFFECTS_FIXTURE_H_
