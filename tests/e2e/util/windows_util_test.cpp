// "kelvor_app/windows_util": administrator state, the browsers' WebRTC
// policy under HKLM and the logon task "KELVOR Autostart", seen through the
// registry, the Task Scheduler and the console.
#include <gtest/gtest.h>

#include <windows.h>
#include <taskschd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "com_ptr.h"
#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/machine_state.h"
#include "util_e2e_support.h"

namespace kelvor::e2e {
namespace {

// The channel every test calls; SuiteRun::Start also waits for its handler before any test runs.
constexpr char kChannel[] = "kelvor_app/windows_util";
// Both policy keys live under HKEY_LOCAL_MACHINE, so only an elevated process can write them; the
// tests compare the Chrome and Edge keys value for value.
constexpr wchar_t kChromeKey[] = L"SOFTWARE\\Policies\\Google\\Chrome";
constexpr wchar_t kEdgeKey[] = L"SOFTWARE\\Policies\\Microsoft\\Edge";
constexpr wchar_t kPolicyValue[] = L"WebRtcIPHandling";
// Per-user Run key: the "KELVOR" value planted here must be gone after each launch-at-startup
// call, whether enabling or disabling.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kTaskName[] = L"KELVOR Autostart";

// Deletes the whole key trees, not only the value, so the tests can check that a refused or empty
// call creates no key at all.
void ForgetBrowserPolicies() {
  DeleteKeyTree(HKEY_LOCAL_MACHINE, kChromeKey);
  DeleteKeyTree(HKEY_LOCAL_MACHINE, kEdgeKey);
}

// Returns nullopt when the value is absent even if the key remains; the REG_SZ check is a
// non-fatal expectation, so a wrong type is reported and the string is still returned.
std::optional<std::wstring> Policy(const wchar_t* key) {
  const auto value = ReadValue(HKEY_LOCAL_MACHINE, key, kPolicyValue);
  if (!value) return std::nullopt;
  EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
  return value->string();
}

std::string Utf8(const std::wstring& text) {
  // With length -1 the first call returns the size including the terminating null, so the string
  // gets size - 1 bytes: L"ab" gives 3 and a 2-byte string. The second call writes all size bytes,
  // the null landing in std::string's own terminator slot; a failed size query gives an empty
  // string.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

// The root folder of this machine's Task Scheduler.
class TaskScheduler {
 public:
  // Any failure returns early with root_ left empty; ready() reports that, and the fixture asserts
  // it before tests use Exists, Delete or RegisterDisabled, which dereference root_ unchecked.
  TaskScheduler() {
    if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ITaskService, service_.put_void()))) {
      return;
    }
    // Four empty VARIANTs connect to the local machine as the current user.
    VARIANT empty;
    VariantInit(&empty);
    if (FAILED(service_->Connect(empty, empty, empty, empty))) return;
    service_->GetFolder(Bstr(L"\\").get(), root_.put());
  }
  bool ready() const { return static_cast<bool>(root_); }

  // True only when the call succeeds and actually hands back a task.
  bool Exists() {
    ComPtr<IRegisteredTask> task;
    return SUCCEEDED(root_->GetTask(Bstr(kTaskName).get(), task.put())) && task;
  }
  // The HRESULT is ignored, so cleanup with no task present is harmless.
  void Delete() { root_->DeleteTask(Bstr(kTaskName).get(), 0); }

  // A task of the program's name that the user has switched off.
  bool RegisterDisabled() {
    // A bare definition with only Enabled switched off, under the program's task name;
    // TASK_CREATE_OR_UPDATE replaces a task already there.
    ComPtr<ITaskDefinition> definition;
    if (FAILED(service_->NewTask(0, definition.put()))) return false;
    ComPtr<ITaskSettings> settings;
    if (FAILED(definition->get_Settings(settings.put()))) return false;
    settings->put_Enabled(VARIANT_FALSE);
    VARIANT empty;
    VariantInit(&empty);
    ComPtr<IRegisteredTask> registered;
    return SUCCEEDED(root_->RegisterTaskDefinition(Bstr(kTaskName).get(), definition.get(),
                                                   TASK_CREATE_OR_UPDATE, empty, empty,
                                                   TASK_LOGON_INTERACTIVE_TOKEN, empty,
                                                   registered.put()));
  }

  // The tasks stored under the program's name, as files of the Task
  // Scheduler's store.
  static size_t StoredCopies() {
    // Counts files in <system>\tasks whose names start with the task name (rfind at 0 is a prefix
    // test); the error_code makes a missing or unreadable folder count 0 instead of throwing.
    // Reading the store rather than the API shows a duplicate registration as 2.
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    size_t copies = 0;
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(system) / L"tasks", ignored)) {
      if (entry.path().filename().wstring().rfind(kTaskName, 0) == 0) ++copies;
    }
    return copies;
  }

 private:
  // Declared first so the apartment exists before service_ and root_ are filled and, members being
  // destroyed in reverse order, outlives their release.
  ComApartment apartment_;
  ComPtr<ITaskService> service_;
  ComPtr<ITaskFolder> root_;
};

// Clears all three kinds of state the channel touches: HKLM policies, the scheduled task and the
// HKCU Run value.
void ForgetWindowsUtilState() {
  ForgetBrowserPolicies();
  TaskScheduler().Delete();
  DeleteValue(HKEY_CURRENT_USER, kRunKey, L"KELVOR");
}

class WindowsUtilTestBase : public testing::Test {
 protected:
  // State is cleared before and after each test, so neither a failed test nor a crashed earlier
  // run leaves policies or a task for the next.
  void SetUp() override {
    ASSERT_TRUE(tasks_.ready());
    ForgetWindowsUtilState();
  }
  void TearDown() override { ForgetWindowsUtilState(); }

  // Each fixture supplies its own suite's KelvorRun, so the helpers below serve both the elevated
  // and the unelevated runs.
  virtual KelvorRun& run() = 0;
  driver::MethodReply Invoke(const std::string& method,
                             const flutter::EncodableValue& arguments = {}) {
    return Call(run().driver(), kChannel, method, arguments);
  }
  // Turns the reply into text through Describe: bools compare as "true"/"false", errors as "error
  // CODE: message".
  std::string Answer(const std::string& method, const flutter::EncodableValue& arguments = {}) {
    return Describe(Invoke(method, arguments));
  }
  std::string ApplyPolicy(const std::string& policy) {
    return Answer("applyWebRtcPolicy", Map({{Text("policy"), Text(policy)}}));
  }
  std::string SetLaunch(const flutter::EncodableValue& arguments) {
    return Answer("setLaunchAtStartup", arguments);
  }
  static flutter::EncodableValue Enabled(bool enabled) {
    return Map({{Text("enabled"), flutter::EncodableValue(enabled)}});
  }
  void PlantLegacyRunValue() {
    // Plants the Run value that setLaunchAtStartup is expected to remove in both directions.
    SetString(HKEY_CURRENT_USER, kRunKey, L"KELVOR", L"\"C:\\old\\KELVOR.exe\"");
  }
  bool LegacyRunValueExists() {
    return ReadValue(HKEY_CURRENT_USER, kRunKey, L"KELVOR").has_value();
  }

  // gtest builds a fixture object per test, so each test opens its own Task Scheduler connection.
  TaskScheduler tasks_;
};

// One elevated KELVOR for the suite; its output is judged from the test's
// start on.
class WindowsUtilTest : public WindowsUtilTestBase {
 protected:
  // Cleared before launch so KELVOR starts on a clean machine; further sessions are allowed so
  // that a relaunch by restartAsAdmin would connect and show up in TakeNextSession.
  static void SetUpTestSuite() {
    ForgetWindowsUtilState();
    SuiteRun::Start("windows-util", kChannel, /*further_sessions=*/true);
  }
  static void TearDownTestSuite() { SuiteRun::Stop(); }
  void SetUp() override {
    WindowsUtilTestBase::SetUp();
    ASSERT_TRUE(SuiteRun::started());
    // Marks the current output lengths, so Stdout() and Stderr() show only what this test caused
    // although the process is shared by the whole suite.
    output_.emplace(run());
  }
  KelvorRun& run() override { return SuiteRun::run(); }
  std::string Stdout() const { return output_->Stdout(); }
  std::string Stderr() const { return output_->Stderr(); }

  std::optional<OutputSince> output_;
};

// A KELVOR that User Account Control has not elevated.
class WindowsUtilWithoutElevationTest : public WindowsUtilTestBase {
 protected:
  static void SetUpTestSuite() {
    LaunchOptions options;
    // No further sessions here: this run is only asked about elevation and policies.
    options.without_admin_rights = true;
    SuiteRun::Start("windows-util-user", kChannel, false, options);
  }
  static void TearDownTestSuite() { SuiteRun::Stop(); }
  void SetUp() override {
    WindowsUtilTestBase::SetUp();
    ASSERT_TRUE(SuiteRun::started());
  }
  KelvorRun& run() override { return SuiteRun::run(); }
};

TEST_F(WindowsUtilTest, ElevatedProcessIsAdminAndARestartLaunchesNothing) {
  EXPECT_EQ(Answer("isAdmin"), "true");
  // Already elevated, yet the call answers true; the checks below show that it launches nothing.
  EXPECT_EQ(Answer("restartAsAdmin"), "true");
  // No new instance connects, and this one keeps running past the delay
  // after which a restarted one would have gone.
  EXPECT_EQ(run().driver().TakeNextSession(1500ms), nullptr);
  EXPECT_TRUE(run().process().Running());
  EXPECT_EQ(Answer("isAdmin"), "true");
  EXPECT_EQ(Invoke("restart").kind, driver::MethodReply::Kind::kNotImplemented);
}

TEST_F(WindowsUtilTest, EachAcceptedPolicyIsWrittenForBothBrowsers) {
  for (const std::string policy : {"default", "default_public_interface_only",
                                   "default_public_and_private_interfaces",
                                   "disable_non_proxied_udp"}) {
    EXPECT_EQ(ApplyPolicy(policy), "true") << policy;
    // The policy names are ASCII, so widening byte by byte gives their exact wide form.
    const std::wstring expected(policy.begin(), policy.end());
    EXPECT_EQ(Policy(kChromeKey), expected) << policy;
    EXPECT_EQ(Policy(kEdgeKey), expected) << policy;
    // REG_SZ with its terminating null.
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kEdgeKey, kPolicyValue)->bytes.size(),
              (expected.size() + 1) * sizeof(wchar_t));
    // Stdout() holds all output since the test began, so each policy's own line must be among it.
    EXPECT_NE(Stdout().find("KELVOR Windows: WebRtcIPHandling policy applied for "
                                 "Chrome+Edge: " + policy +
                                 " (browsers need restart to pick up the change)"),
              std::string::npos)
        << policy;
  }
}

TEST_F(WindowsUtilTest, AnUnrecognisedPolicyIsRefusedAndChangesNothing) {
  // Without any policy set, a refusal creates no key.
  EXPECT_EQ(ApplyPolicy("Default"), "false");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kChromeKey));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kEdgeKey));

  // With "default" in place, each refused value must leave it untouched: wrong case, a trailing
  // space, dashes and unknown words all fail, so matching is exact.
  ASSERT_EQ(ApplyPolicy("default"), "true");
  for (const std::string policy :
       {"Default", "DISABLE_NON_PROXIED_UDP", "default ", "disable-non-proxied-udp", "block"}) {
    EXPECT_EQ(ApplyPolicy(policy), "false") << policy;
    EXPECT_NE(Stderr().find("KELVOR Windows: refused WebRTC policy '" + policy +
                                 "' — not a recognised value"),
              std::string::npos)
        << policy;
    EXPECT_EQ(Policy(kChromeKey), L"default") << policy;
    EXPECT_EQ(Policy(kEdgeKey), L"default") << policy;
  }
}

TEST_F(WindowsUtilTest, AMissingPolicyIsAnArgumentError) {
  // No arguments, a bare string, a list, an empty map, an empty policy, a number and a wrong-case
  // key all give the same argument error and write nothing.
  const flutter::EncodableValue arguments[] = {
      flutter::EncodableValue(),
      Text("default"),
      flutter::EncodableValue(flutter::EncodableList{Text("default")}),
      Map({}),
      Map({{Text("policy"), Text("")}}),
      Map({{Text("policy"), flutter::EncodableValue(int32_t{1})}}),
      Map({{Text("Policy"), Text("default")}}),
  };
  for (const auto& argument : arguments) {
    EXPECT_EQ(Answer("applyWebRtcPolicy", argument), "error INVALID_ARGS: policy is required");
  }
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kChromeKey));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kEdgeKey));
}

TEST_F(WindowsUtilTest, ClearRemovesBothValuesKeepsTheKeysAndCreatesNone) {
  // Clearing with no policy set answers true and creates neither key.
  EXPECT_EQ(Answer("clearWebRtcPolicy"), "true");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kChromeKey));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kEdgeKey));

  ASSERT_EQ(ApplyPolicy("disable_non_proxied_udp"), "true");
  EXPECT_EQ(Answer("clearWebRtcPolicy"), "true");
  EXPECT_EQ(Policy(kChromeKey), std::nullopt);
  EXPECT_EQ(Policy(kEdgeKey), std::nullopt);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kChromeKey));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kEdgeKey));
  // Nothing left to remove.
  EXPECT_EQ(Answer("clearWebRtcPolicy"), "true");
  EXPECT_NE(Stdout().find("KELVOR Windows: WebRtcIPHandling policy cleared for Chrome+Edge "
                               "(browsers need restart to pick up the change)"),
            std::string::npos);
}

TEST_F(WindowsUtilWithoutElevationTest, NoBrowserPolicyChanges) {
  // The test process writes these itself, so the checks below show that the unelevated KELVOR left
  // them alone.
  SetString(HKEY_LOCAL_MACHINE, kChromeKey, kPolicyValue, L"default");
  SetString(HKEY_LOCAL_MACHINE, kEdgeKey, kPolicyValue, L"default");

  EXPECT_EQ(Answer("isAdmin"), "false");
  EXPECT_EQ(ApplyPolicy("disable_non_proxied_udp"), "false");
  // This fixture keeps no mark, so the whole run's stderr is searched.
  EXPECT_NE(run().Stderr().find(
                "KELVOR Windows: cannot write HKLM browser policy — process is not elevated"),
            std::string::npos);
  EXPECT_EQ(Answer("clearWebRtcPolicy"), "false");
  EXPECT_NE(run().Stderr().find(
                "KELVOR Windows: cannot clear HKLM browser policy — process is not elevated"),
            std::string::npos);
  EXPECT_EQ(Policy(kChromeKey), L"default");
  EXPECT_EQ(Policy(kEdgeKey), L"default");
  // The value is judged before the elevation.
  EXPECT_EQ(ApplyPolicy("Default"), "false");
  EXPECT_NE(run().Stderr().find("refused WebRTC policy 'Default'"), std::string::npos);
}

// Wine's Task Scheduler refuses the logon trigger, the logon type and the
// run level (E_NOTIMPL); those settings are skipped, the registration
// itself succeeds, so the answers are those of a successful registration.
TEST_F(WindowsUtilTest, EnablingTwiceLeavesOneTaskAndRemovesTheLegacyRunValue) {
  // Planted before each enable, to show every enable removes it, not just the first.
  PlantLegacyRunValue();
  EXPECT_EQ(SetLaunch(Enabled(true)), "true");
  EXPECT_FALSE(LegacyRunValueExists());
  // The executable path is converted to UTF-8 to match the console line byte for byte.
  EXPECT_NE(Stdout().find("KELVOR Windows: launch-at-startup task registered (" +
                               Utf8(run().folder().exe().wstring()) + ")"),
            std::string::npos)
      << Stdout();

  PlantLegacyRunValue();
  EXPECT_EQ(SetLaunch(Enabled(true)), "true");
  EXPECT_FALSE(LegacyRunValueExists());
  EXPECT_TRUE(tasks_.Exists());
  // One stored file after two enables: the second call replaced the task instead of adding one.
  EXPECT_EQ(TaskScheduler::StoredCopies(), 1u);
  EXPECT_EQ(Answer("isLaunchAtStartup"), "true");
}

TEST_F(WindowsUtilTest, DisablingRemovesTheTaskAndTheLegacyRunValue) {
  ASSERT_EQ(SetLaunch(Enabled(true)), "true");
  PlantLegacyRunValue();
  EXPECT_EQ(SetLaunch(Enabled(false)), "true");
  EXPECT_FALSE(tasks_.Exists());
  EXPECT_FALSE(LegacyRunValueExists());
  EXPECT_EQ(Answer("isLaunchAtStartup"), "false");
  EXPECT_NE(Stdout().find("KELVOR Windows: launch-at-startup task removed"),
            std::string::npos);
  // No task to remove is fine too.
  EXPECT_EQ(SetLaunch(Enabled(false)), "true");
}

TEST_F(WindowsUtilTest, AnEnabledFlagThatIsNotABoolRemovesTheTask) {
  // Anything other than a map holding a bool "enabled" counts as disabling, including no arguments
  // at all.
  const flutter::EncodableValue arguments[] = {
      Map({{Text("enabled"), Text("true")}}),
      Map({{Text("enabled"), flutter::EncodableValue(int32_t{1})}}),
      Map({}),
      flutter::EncodableValue(flutter::EncodableList{flutter::EncodableValue(true)}),
      flutter::EncodableValue(true),
      flutter::EncodableValue(),
  };
  for (const auto& argument : arguments) {
    // Re-enabled on each pass so every argument's removal is actually observed.
    ASSERT_EQ(SetLaunch(Enabled(true)), "true");
    ASSERT_TRUE(tasks_.Exists());
    EXPECT_EQ(SetLaunch(argument), "true");
    EXPECT_FALSE(tasks_.Exists());
  }
}

TEST_F(WindowsUtilTest, IsLaunchAtStartupFollowsTheTask) {
  EXPECT_EQ(Answer("isLaunchAtStartup"), "false");
  // A task of that name that is switched off still answers false.
  ASSERT_TRUE(tasks_.RegisterDisabled());
  EXPECT_EQ(Answer("isLaunchAtStartup"), "false");
  ASSERT_EQ(SetLaunch(Enabled(true)), "true");
  EXPECT_EQ(Answer("isLaunchAtStartup"), "true");
  // Removed behind KELVOR's back: the answer follows the scheduler, not a flag remembered from
  // setLaunchAtStartup.
  tasks_.Delete();
  EXPECT_EQ(Answer("isLaunchAtStartup"), "false");
}

}  // namespace
}  // namespace kelvor::e2e
