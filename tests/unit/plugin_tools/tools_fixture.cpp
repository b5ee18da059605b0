/*
 * Gives each tool test a fresh records folder and a fresh temporary folder, both named after the
 * test. The fake tools folder goes first on PATH, and KELVOR_FAKE_RECORDS and TMP point at the
 * test's folders. SetUp saves all three variables before it changes them, and TearDown puts them
 * back for later tests.
 */
#include "tools_fixture.h"

#include <windows.h>

namespace plugin_tools_test {
namespace {

// 32768 characters is enough for any environment value; the buffer is cut to the length returned,
// and a missing variable gives 0 and so an empty string.
std::wstring Variable(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
  return value;
}

void RestoreVariable(const wchar_t* name, const std::wstring& value) {
  // An empty saved value deletes the variable (a null value), so a variable that was absent before
  // the test is absent again.
  SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

}  // namespace

void ToolsTest::SetUp() {
  const std::string name = kelvor::fakes::testing::TestName();
  records_ = kelvor::fakes::testing::FreshFolder(name);
  temp_ = kelvor::fakes::testing::FreshFolder(name + "-temp");

  saved_path_ = Variable(L"PATH");
  saved_records_ = Variable(L"KELVOR_FAKE_RECORDS");
  saved_tmp_ = Variable(L"TMP");
  // Prepended, so the fakes are found before any real tool of the same name.
  const std::wstring path = kelvor::fakes::testing::ToolsFolder().wstring() + L";" + saved_path_;
  SetEnvironmentVariableW(L"PATH", path.c_str());
  SetEnvironmentVariableW(L"KELVOR_FAKE_RECORDS", records_.c_str());
  SetEnvironmentVariableW(L"TMP", temp_.c_str());
}

void ToolsTest::TearDown() {
  RestoreVariable(L"PATH", saved_path_);
  RestoreVariable(L"KELVOR_FAKE_RECORDS", saved_records_);
  RestoreVariable(L"TMP", saved_tmp_);
}

}  // namespace plugin_tools_test
