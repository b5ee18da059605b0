// One fixture for the tests of the installed fakes: a records folder of the
// test's own and an environment that points the fakes at it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "fake_process.h"
#include "kelvor/fake_records.h"

namespace kelvor::fakes {

using namespace std::chrono_literals;
using testing::AcceptsConnections;
using testing::CanBind;
using testing::Child;
using testing::FakeEnvironment;
using testing::FreePort;
using testing::FreshFolder;
using testing::Listener;
using testing::NowMicroseconds;
using testing::Output;
using testing::PollUntil;
using testing::QuotedEngine;
using testing::QuotedTool;
using testing::RunCaptured;
using testing::TestName;

// Upper bound for every wait in these tests, whether for a record to appear, a port to accept or a
// child to end; it is generous so that a slow machine does not fail a test that is otherwise
// correct.
inline constexpr auto kWait = 15s;

// Converts narrow UTF-8 test text into the wide form that command lines are built from.
inline std::wstring W(std::string_view text) { return Utf8ToWide(text); }

// Returns a matcher for WaitForRecord that accepts only the record written under the given process
// id. A test can then wait for the record of the child it just started, not for any record already
// in the folder.
inline RecordMatch ByPid(DWORD pid) {
  return [pid](const FakeRecord& record) { return record.pid == pid; };
}

class FakesTest : public ::testing::Test {
 protected:
  // Runs before each test body. Every test gets a fresh records folder named after itself, plus an
  // environment that points the fakes at that folder, so records from one test cannot be counted
  // by another.
  void SetUp() override {
    records_ = FreshFolder(TestName());
    env_ = FakeEnvironment(records_);
  }

  // Runs the line to its end in the fixture's environment, feeding it input on stdin. If it does
  // not end, the expectation fails and a stand-by Output is returned with exit code ~0u
  // (0xFFFFFFFF) and empty streams, so the checks that follow fail instead of reading an empty
  // optional.
  Output Run(const std::wstring& command_line, std::string_view input = {}) {
    std::optional<Output> output = RunCaptured(command_line, env_, input);
    EXPECT_TRUE(output.has_value()) << "did not end: " << WideToUtf8(command_line);
    return output.value_or(Output{~0u, "", ""});
  }

  // Sends the line through cmd.exe, so the shell applies quoting, pipes, redirections and PATH
  // lookup before any fake sees its arguments.
  Output Cmd(std::string_view line) { return Run(L"cmd.exe /C " + W(line)); }

  // Declared before records_ and env_, so it is constructed before them and destroyed after them.
  testing::Winsock winsock_;
  std::filesystem::path records_;
  std::wstring env_;
};

}  // namespace kelvor::fakes
