/*
 * Provides the shared setup for the effects tests. Each test gets its own records folder and
 * scratch folder next to the test binary. SetUp puts the install folder's tools first on PATH and
 * points KELVOR_FAKE_RECORDS at the records folder, and TearDown restores both variables.
 * TestTunnel wires a RoutedTunnel to the install folder and a scratch data folder. Helpers turn
 * expected commands and recorded ones into one comparable form, and read or reset
 * HKEY_CURRENT_USER values before and after each test.
 */
#include "effects_fixture.h"

#include <system_error>

#include "text_conversion.h"

namespace effects_test {
namespace {

// Accepts and discards every send and handler, for tunnels whose status events no test reads.
class NullMessenger : public flutter::BinaryMessenger {
 public:
  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            flutter::BinaryReply reply) const override {}
  void SetMessageHandler(const std::string& channel, flutter::BinaryMessageHandler handler) override {}
};

std::filesystem::path TestBinaryFolder() {
  std::wstring path(32768, L'\0');
  // GetModuleFileNameW returns the length written, so the string is cut to the path. A failed call
  // gives 0 and an empty path.
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return std::filesystem::path(path).parent_path();
}

std::wstring Variable(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  // The returned length leaves out the terminator. An unset variable gives 0, and so an empty
  // string.
  const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  value.resize(length);
  return value;
}

void RestoreVariable(const wchar_t* name, const std::wstring& value) {
  // An empty saved value deletes the variable, so one that was unset before the test is unset
  // again afterwards.
  SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

// Parameterized test names contain '/', which is replaced with '_' so the name can serve as a
// single folder name.
std::string TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

// The install folder sits next to the folder of the test binary, normalized so that ".." does not
// stay in the path.
std::filesystem::path InstallFolder() { return (TestBinaryFolder() / L".." / L"install").lexically_normal(); }

// cmd.exe handles redirections, so the tool never sees them. Only the first matching suffix is
// removed, then any trailing spaces. For example, "ipconfig /flushdns >nul 2>&1" becomes "ipconfig
// /flushdns".
std::string AsToolSees(const std::string& command) {
  for (const char* redirection : {" >nul 2>&1", " 2>nul"}) {
    const std::string suffix = redirection;
    if (command.size() >= suffix.size() && command.compare(command.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return TrimRight(command.substr(0, command.size() - suffix.size()));
    }
  }
  return command;
}

std::vector<std::string> AsToolSees(const std::vector<std::string>& commands) {
  std::vector<std::string> seen;
  for (const std::string& command : commands) seen.push_back(AsToolSees(command));
  return seen;
}

// Recorded command lines lose their trailing spaces, so they compare equal to the output of
// AsToolSees.
std::vector<std::string> CommandLines(const std::vector<kelvor::fakes::FakeRecord>& records) {
  std::vector<std::string> lines;
  for (const kelvor::fakes::FakeRecord& record : records) lines.push_back(TrimRight(record.command_line));
  return lines;
}

// Any type is read, but anything other than REG_DWORD gives nullopt. So does a missing value, or
// one larger than four bytes.
std::optional<DWORD> ReadUserDword(const char* key, const char* value) {
  DWORD data = 0;
  DWORD size = sizeof data;
  DWORD type = 0;
  if (RegGetValueA(HKEY_CURRENT_USER, key, value, RRF_RT_ANY, &type, &data, &size) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    return std::nullopt;
  }
  return data;
}

std::optional<std::string> ReadUserString(const char* key, const char* value) {
  char data[1024] = {};
  DWORD size = sizeof data;
  // A missing value, one that is not REG_SZ, or one longer than the 1024-byte buffer gives
  // nullopt.
  if (RegGetValueA(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::string(data);
}

// Clears the kill-switch and proxy markers and turns the system proxy off. It runs before and
// after each test, so no test sees another's state.
void ResetUserState() {
  RegDeleteKeyValueA(HKEY_CURRENT_USER, kMarkerKey, "KillSwitchActive");
  RegDeleteKeyValueA(HKEY_CURRENT_USER, kMarkerKey, "ProxyActive");
  const DWORD off = 0;
  RegSetKeyValueA(HKEY_CURRENT_USER, kInternetSettings, "ProxyEnable", REG_DWORD, &off, sizeof off);
  RegDeleteKeyValueA(HKEY_CURRENT_USER, kInternetSettings, "ProxyServer");
  RegDeleteKeyValueA(HKEY_CURRENT_USER, kInternetSettings, "ProxyOverride");
}

TestTunnel::TestTunnel(const RoutedEngine& engine, const std::filesystem::path& scratch)
    : messenger_(std::make_unique<NullMessenger>()),
      tunnel_(std::make_unique<RoutedTunnel>(engine, messenger_.get(), this)) {
  // The executables are looked up in the install folder, while the data and config paths are in
  // the test's scratch folder.
  RoutedTunnel& t = *tunnel_;
  t.exe_dir = WideToUtf8(InstallFolder().wstring());
  t.engine_exe = t.exe_dir + "\\" + engine.engine_file;
  t.tun2socks_exe = t.exe_dir + "\\tun2socks.exe";
  t.wintun_dll = t.exe_dir + "\\wintun.dll";
  // Nothing of the user's own data folder is touched.
  t.data_dir = WideToUtf8(scratch.wstring());
  t.config_path = t.data_dir + "\\" + engine.config_file;
  t.tun_available = true;
}

// The tunnel is destroyed first, while the messenger it was given still exists.
TestTunnel::~TestTunnel() { tunnel_.reset(); }

void EffectsTest::SetUp() {
  records_ = TestBinaryFolder() / L"routed-effects-records" / Utf8ToWide(TestName());
  scratch_ = records_.parent_path() / (records_.filename().wstring() + L"-scratch");
  // Leftovers from an earlier run are removed. The error code swallows the failure when the
  // folders do not exist yet.
  std::error_code ignored;
  std::filesystem::remove_all(records_, ignored);
  std::filesystem::remove_all(scratch_, ignored);
  std::filesystem::create_directories(records_);
  std::filesystem::create_directories(scratch_);

  saved_path_ = Variable(L"PATH");
  saved_records_ = Variable(L"KELVOR_FAKE_RECORDS");
  // The order is tools, then install, then the old PATH, so the fake tools win over any real ones
  // of the same name.
  const std::wstring path = (InstallFolder() / L"tools").wstring() + L";" + InstallFolder().wstring() +
                            L";" + saved_path_;
  SetEnvironmentVariableW(L"PATH", path.c_str());
  SetEnvironmentVariableW(L"KELVOR_FAKE_RECORDS", records_.c_str());
  ResetUserState();
}

void EffectsTest::TearDown() {
  ResetUserState();
  RestoreVariable(L"PATH", saved_path_);
  RestoreVariable(L"KELVOR_FAKE_RECORDS", saved_records_);
}

}  // namespace effects_test
