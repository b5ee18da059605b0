/*
 * Table tests for two pure helpers: the working directory cut from a module path, and the
 * interactive user joined from an optional domain and user name. Each case's name becomes its test
 * name suffix through the lambda given to the instantiation.
 */
#include "autostart_task_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct FolderCase {
  const char* name;
  std::wstring module_path;
  std::optional<std::wstring> folder;
};

class AutostartWorkingDirectoryTest : public testing::TestWithParam<FolderCase> {};

TEST_P(AutostartWorkingDirectoryTest, IsThePathUpToItsLastBackslash) {
  // The path is cut at its last backslash, and the separator itself is dropped; for example,
  // "C:\KELVOR.exe" gives "C:". A path with no backslash gives nullopt, since forward slashes are
  // not treated as separators.
  EXPECT_EQ(AutostartWorkingDirectory(GetParam().module_path), GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AutostartWorkingDirectoryTest,
    testing::Values(
        FolderCase{"InstallFolder", L"C:\\Program Files\\KELVOR\\KELVOR.exe",
                   L"C:\\Program Files\\KELVOR"},
        FolderCase{"DriveRoot", L"C:\\KELVOR.exe", L"C:"},
        FolderCase{"ForwardSlashesDoNotCount", L"C:/apps/KELVOR.exe", std::nullopt},
        FolderCase{"NoBackslash", L"KELVOR.exe", std::nullopt},
        FolderCase{"LongPathPrefix", L"\\\\?\\D:\\k\\KELVOR.exe", L"\\\\?\\D:\\k"}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

struct UserCase {
  const char* name;
  std::optional<std::wstring> domain;
  std::optional<std::wstring> user_name;
  std::wstring user;
};

class InteractiveUserTest : public testing::TestWithParam<UserCase> {};

TEST_P(InteractiveUserTest, JoinsDomainAndUserName) {
  // A missing user name gives an empty result whatever the domain; a missing domain gives the bare
  // user name.
  EXPECT_EQ(JoinInteractiveUser(GetParam().domain, GetParam().user_name), GetParam().user);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, InteractiveUserTest,
    testing::Values(UserCase{"DomainAndUser", L"WORK", L"ann", L"WORK\\ann"},
                    UserCase{"UserOnly", std::nullopt, L"ann", L"ann"},
                    UserCase{"DomainWithoutUser", L"WORK", std::nullopt, L""},
                    UserCase{"Neither", std::nullopt, std::nullopt, L""}),
    [](const testing::TestParamInfo<UserCase>& info) { return info.param.name; });

}  // namespace
