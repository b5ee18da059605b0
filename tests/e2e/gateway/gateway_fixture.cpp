/*
 * Implements the gateway fixture's helpers. SetUp and TearDown clear the test registry key and the
 * gateway's data files, so every test starts and ends without them. Prepare creates the KelvorRun,
 * copies the fake netsh beside KELVOR.exe and writes the scenario, and it must run before Launch
 * and before any helper that uses run_. Events() drains the driver's queued status events into
 * events_, which keeps every event across calls; WaitForEvents adds events as WaitEvent delivers
 * them. DaemonRequests and Records read files that the fakes write into the records folder.
 */
#include "gateway_fixture.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "kelvor/e2e/machine_state.h"

namespace kelvor::e2e {
namespace fs = std::filesystem;

namespace {

void CleanGatewayFiles() {
  // Errors are ignored, so a missing file is not a failure; remove_all also deletes a folder of
  // that name.
  std::error_code ignored;
  for (const char* file : {"kelgw_daemon.json", "kelgw_exit.json", "kelgw_exit.yaml",
                           "kelgw-daemon.log"}) {
    fs::remove_all(GatewayDataFolder() / file, ignored);
  }
}

}  // namespace

flutter::EncodableValue Text(const std::string& text) { return flutter::EncodableValue(text); }

flutter::EncodableValue Map(
    std::initializer_list<std::pair<const char*, flutter::EncodableValue>> items) {
  flutter::EncodableMap map;
  // operator[] assigns, so on a repeated key the last pair wins: {{"a", x}, {"a", y}} maps "a" to
  // y.
  for (const auto& [key, value] : items) map[Text(key)] = value;
  return flutter::EncodableValue(map);
}

flutter::EncodableValue PeerArg(const std::string& key, const std::string& range) {
  return Map({{"publicKey", Text(key)}, {"allowedIp", Text(range)}});
}

fs::path GatewayDataFolder() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path);
  return fs::path(path) / L"KELVOR";
}

std::unique_ptr<lanes::LaneAdapter> LaneAdapter(const std::string& name, const std::string& address) {
  std::string error;
  std::optional<lanes::LaneAdapter> made = lanes::LaneAdapter::Create(name, address, error);
  // EXPECT rather than ASSERT, so the failure is recorded with the adapter's name and the
  // creator's error while the caller still receives null.
  EXPECT_TRUE(made.has_value()) << name << ": " << error;
  return made ? std::make_unique<lanes::LaneAdapter>(std::move(*made)) : nullptr;
}

std::string PostRequest(const std::string& path, const std::string& body) {
  // Content-Length counts the body's bytes, so the body "{}" gives "Content-Length: 2"; the string
  // is sent over HTTP/1.0 with the connection closed.
  return "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void GatewayTest::SetUp() {
  DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey);
  CleanGatewayFiles();
}

void GatewayTest::TearDown() {
  // Prints KELVOR's output and every fake record only when a run exists and the test has failed,
  // and does so before run_ is reset.
  if (run_ && HasFailure()) {
    std::printf("---- KELVOR standard output ----\n%s\n", run_->Stdout().c_str());
    std::printf("---- records ----\n");
    for (const fakes::FakeRecord& r : Records()) {
      std::printf("%llu %s pid=%u: %s\n", static_cast<unsigned long long>(r.sequence),
                  r.tool.c_str(), r.pid, r.command_line.c_str());
    }
  }
  run_.reset();
  DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey);
  CleanGatewayFiles();
}

void GatewayTest::Prepare(const std::string& name, const std::string& scenario) {
  run_ = std::make_unique<KelvorRun>(name);
  records_ = run_->folder().records();
  // The gateway runs netsh directly, so it finds the one beside KELVOR.exe.
  fs::copy_file(run_->folder().tools() / L"netsh.exe", run_->folder().root() / L"netsh.exe");
  fakes::WriteScenario(records_, scenario);
}

void GatewayTest::Launch() {
  // A failed ASSERT leaves only Launch, not the calling test.
  ASSERT_TRUE(run_->StartAndWaitForChannel(kGateway));
  ASSERT_TRUE(run_->WaitForHandler(kGatewayStatus));
}

std::vector<std::string> GatewayTest::GatewayNetshLines() const {
  std::vector<std::string> lines;
  for (const fakes::FakeRecord& r : fakes::RecordsOf(Records(), "netsh")) {
    // Only commands naming the gateway's rule are kept, which drops the start-up cleanup's other
    // firewall commands.
    if (r.command_line.find("KELVOR Home Gateway") != std::string::npos) lines.push_back(r.command_line);
  }
  return lines;
}

driver::MethodReply GatewayTest::Call(const std::string& method,
                                      const flutter::EncodableValue& arguments) {
  return driver().Invoke(kGateway, method, arguments, std::chrono::seconds(60));
}

void GatewayTest::Listen() {
  ASSERT_TRUE(driver().Listen(kGatewayStatus, flutter::EncodableValue(), 10s).ok());
}

const std::vector<flutter::EncodableMap>& GatewayTest::Events() {
  // An event that is not a map is stored as an empty map, so indices still follow the arrival
  // order.
  for (const driver::Event& event : driver().TakeEvents(kGatewayStatus)) {
    const auto* map = std::get_if<flutter::EncodableMap>(&event.value);
    events_.push_back(map ? *map : flutter::EncodableMap{});
  }
  return events_;
}

bool GatewayTest::WaitForEvents(size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Queued events are drained first; then the loop waits only for the time left. For example, with
  // count 2 and one event already queued, it waits up to the remaining timeout for one more.
  while (Events().size() < count) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    if (auto event = driver().WaitEvent(
            kGatewayStatus, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now))) {
      const auto* map = std::get_if<flutter::EncodableMap>(&event->value);
      events_.push_back(map ? *map : flutter::EncodableMap{});
    }
  }
  return true;
}

std::string GatewayTest::EventState(size_t index) {
  const auto& events = Events();
  // "?" covers an index past the end, a missing "state" and a non-string state, so comparisons
  // fail readably.
  if (index >= events.size()) return "?";
  const auto it = events[index].find(Text("state"));
  if (it == events[index].end()) return "?";
  const auto* text = std::get_if<std::string>(&it->second);
  return text ? *text : "?";
}

std::vector<DaemonRequest> GatewayTest::DaemonRequests() const {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(records_, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("kelgw-request-") && name.ends_with(".txt")) files.push_back(entry.path());
  }
  // Names share a fixed prefix, so sorting puts three-digit launch numbers in order.
  std::sort(files.begin(), files.end());
  std::vector<DaemonRequest> requests;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    // "kelgw-request-" has 14 characters, so "kelgw-request-002.txt" gives launch 2; stoi throws
    // if these characters are not digits.
    requests.push_back({std::stoi(name.substr(14, 3)), ReadFileBytes(file)});
  }
  return requests;
}

bool GatewayTest::WaitForDaemonRequests(size_t count, std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return DaemonRequests().size() >= count; }, timeout);
}

void GatewayTest::ReplaceWithNonProgram(const std::string& file) {
  // The copy may be a hard link to the build's own file: removed, never
  // written through.
  run().folder().Remove(file);
  std::ofstream(run().folder().root() / file, std::ios::binary) << "this is not a program\r\n";
}

void GatewayTest::Restore(const std::string& file) {
  run().folder().Remove(file);
  // copy_file fails on an existing target, so the file is removed first.
  fs::copy_file(BuiltInstallFolder() / file, run().folder().root() / file);
}

bool GatewayTest::WaitForStdout(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return run_->Stdout().find(text) != std::string::npos; }, timeout);
}

void GatewayTest::WaitForStartupCleanup() {
  // The cleanup can take long, hence the 120 s limit.
  ASSERT_TRUE(WaitForStdout("[OpenVPN/native] kill switch disabled", 120s));
}

}  // namespace kelvor::e2e
