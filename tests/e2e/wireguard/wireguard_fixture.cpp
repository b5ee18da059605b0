/*
 * Windows service-control and file helpers for the WireGuard tunnel, plus the WireGuardTest
 * fixture methods built on them. SetUp runs the routed fixture's setup, then clears any tunnel
 * service and tunnel file left from earlier runs. TearDown prints the status events if the test
 * failed, removes the service before RoutedTest::TearDown, and removes the file last. The reader
 * methods filter fake tool records by verb, stdout lines by the native log tag, and the status
 * events gathered by Listen(kWireGuard).
 */
#include "wireguard_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <system_error>

namespace kelvor::e2e {

using namespace std::chrono_literals;

namespace {

constexpr char kLogTag[] = "[WireGuard/native] ";

// Closes the handle when the scope ends and skips a null one, so each early return in the helpers
// below releases what was already opened.
struct ScHandle {
  SC_HANDLE handle;
  ~ScHandle() {
    if (handle != nullptr) CloseServiceHandle(handle);
  }
};

}  // namespace

unsigned long TunnelServiceState() {
  ScHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)};
  // Every failure returns 0, so "missing" and "not queryable" read the same; the SERVICE_* states
  // are all nonzero.
  if (manager.handle == nullptr) return 0;
  ScHandle service{OpenServiceW(manager.handle, kTunnelService, SERVICE_QUERY_STATUS)};
  if (service.handle == nullptr) return 0;
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service.handle, &status)) return 0;
  return status.dwCurrentState;
}

void RemoveTunnelService() {
  {
    // The inner block closes both handles before the last wait, because Windows removes a service
    // marked for deletion only once its handles are closed.
    ScHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
    if (manager.handle == nullptr) return;
    ScHandle service{OpenServiceW(manager.handle, kTunnelService, SERVICE_ALL_ACCESS)};
    if (service.handle == nullptr) return;
    SERVICE_STATUS status{};
    // The result is ignored, so a service that is already stopped still goes through the wait and
    // the delete.
    ControlService(service.handle, SERVICE_CONTROL_STOP, &status);
    // The wait's result is ignored: DeleteService is tried even when the service has not stopped
    // within 5s.
    WaitUntil([&] { return QueryServiceStatus(service.handle, &status) &&
                           status.dwCurrentState == SERVICE_STOPPED; },
              5s);
    DeleteService(service.handle);
  }
  WaitUntil([] { return TunnelServiceState() == 0; }, 5s);
}

std::filesystem::path TunnelFile() { return EngineDataFolder("wireguard") / L"kelvor.conf"; }

flutter::EncodableValue StartArgs(const std::string& config) {
  return flutter::EncodableValue(flutter::EncodableMap{
      {flutter::EncodableValue("wgConfig"), flutter::EncodableValue(config)},
      {flutter::EncodableValue("name"), flutter::EncodableValue("Home")},
      {flutter::EncodableValue("serverType"), flutter::EncodableValue("amneziawg")},
      {flutter::EncodableValue("killSwitchEnabled"), flutter::EncodableValue(true)},
  });
}

namespace {

// The tunnel file, and a file a test put where its folder belongs.
void RemoveTunnelFile() {
  std::error_code error;
  std::filesystem::remove(TunnelFile(), error);
  // The error_code overloads keep a missing file or folder from throwing. Only a regular file
  // standing where the folder belongs is removed.
  if (std::filesystem::is_regular_file(TunnelFile().parent_path(), error)) {
    std::filesystem::remove(TunnelFile().parent_path(), error);
  }
}

}  // namespace

void WireGuardTest::SetUp() {
  RoutedTest::SetUp();
  RemoveTunnelService();
  RemoveTunnelFile();
}

void WireGuardTest::TearDown() {
  // Runs only when a run was made and the test failed. Each event prints as its strings joined by
  // blanks.
  if (run_ && HasFailure()) {
    std::printf("---- status events ----\n");
    for (const auto& event : Events(kWireGuard)) {
      std::string line;
      for (const auto& s : event) line += s + " ";
      std::printf("%s\n", line.c_str());
    }
  }
  // The service's program is the install copy's amneziawg.exe: it goes
  // before the copy does.
  RemoveTunnelService();
  RoutedTest::TearDown();
  RemoveTunnelFile();
}

void WireGuardTest::LaunchWith(const std::string& name, const std::string& scenario) {
  Prepare(name);
  if (!scenario.empty()) fakes::WriteScenario(records(), scenario);
  ASSERT_TRUE(run().StartAndWaitForChannel(kWireGuard));
  ASSERT_TRUE(run().WaitForHandler(StatusChannel(kWireGuard)));
  Listen(kWireGuard);
}

std::string WireGuardTest::StatusNow() {
  const driver::MethodReply reply = Wg("status");
  const auto* word = std::get_if<std::string>(&reply.value);
  // Returns "?" when the call fails or its value is not a string.
  return reply.ok() && word != nullptr ? *word : "?";
}

std::vector<fakes::FakeRecord> WireGuardTest::ToolRuns(const std::string& tool,
                                                       const std::string& verb) const {
  std::vector<fakes::FakeRecord> runs;
  for (const fakes::FakeRecord& r : fakes::RecordsOf(Records(), tool)) {
    if (CommandHas(r, verb)) runs.push_back(r);
  }
  return runs;
}

std::vector<std::string> WireGuardTest::LogLines() const {
  std::vector<std::string> lines;
  for (const std::string& line : StdoutLines()) {
    const size_t at = line.find(kLogTag);
    // sizeof counts the NUL, so "- 1" skips exactly the tag. For example, "x [WireGuard/native]
    // up" yields "up".
    if (at != std::string::npos) lines.push_back(line.substr(at + sizeof kLogTag - 1));
  }
  return lines;
}

bool WireGuardTest::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return CountLog(text) > 0; }, timeout);
}

size_t WireGuardTest::CountLog(const std::string& text) const {
  size_t count = 0;
  // Counts matching lines, not occurrences: a line that holds `text` twice counts once.
  for (const std::string& line : LogLines()) count += line.find(text) != std::string::npos;
  return count;
}

std::vector<std::vector<std::string>> WireGuardTest::EventsFrom(size_t from) {
  const auto& all = Events(kWireGuard);
  // A `from` at or past the end returns an empty list instead of making an out-of-range iterator.
  if (from >= all.size()) return {};
  return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

bool WireGuardTest::WaitForEvents(size_t count, std::chrono::milliseconds timeout) {
  // Polls every 50ms.
  return WaitUntil([&] { return Events(kWireGuard).size() >= count; }, timeout, 50ms);
}

void WireGuardTest::StartAndConnect(const std::string& config) {
  ASSERT_TRUE(Wg("start", StartArgs(config)).ok());
  // Waits for whichever word comes first. A DISCONNECTED fails the assertion and shows that word.
  ASSERT_EQ(WaitForOneOf(kWireGuard, {"CONNECTED", "DISCONNECTED"}, 30s), "CONNECTED");
}

}  // namespace kelvor::e2e
