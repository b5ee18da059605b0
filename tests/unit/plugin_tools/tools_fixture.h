// The plug-in's tool runs in this process against the installed fakes: a
// records folder of the test's own, the fake tools first on PATH (the route
// dump goes through cmd.exe) and a temporary folder of the test's own.
#ifndef KELVOR_TESTS_UNIT_PLUGIN_TOOLS_TOOLS_FIXTURE_H_
#define KELVOR_TESTS_UNIT_PLUGIN_TOOLS_TOOLS_FIXTURE_H_

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_process.h"
#include "kelvor/fake_records.h"

namespace plugin_tools_test {

using kelvor::fakes::testing::InstallFolder;

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::vector<kelvor::fakes::FakeRecord> Records() const { return kelvor::fakes::ReadRecords(records_); }
  void Scenario(const std::string& text) const { kelvor::fakes::WriteScenario(records_, text); }

  std::filesystem::path records_;
  // Empty; TMP (which GetTempPath reads first) points here.
  std::filesystem::path temp_;

 private:
  std::wstring saved_path_;
  std::wstring saved_records_;
  std::wstring saved_tmp_;
};

}  // namespace plugin_tools_test

#endif  // KELVOR_TESTS_UNIT_PLUGIN_TOOLS_TOOLS_FIXTURE_H_
