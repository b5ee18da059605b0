// "restartAsAdmin" in a process without administrator rights: a new
// instance of the same executable starts with the same arguments, the old
// one ends 400 ms after its answer, and the new one is a full first
// instance although the old one still held the single-instance mutex when
// it started. The new instance inherits the driver address, so its engine
// shows up as a further session of the run's driver.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "elevated_restart.h"
#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/machine_state.h"
#include "util_e2e_support.h"

namespace kelvor::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kChannel[] = "kelvor_app/windows_util";
// assets, ICU data, AOT library and entry point come before the arguments.
constexpr size_t kArgumentsStart = 4;

struct RestartCase {
  const char* name;
  std::wstring command_line_arguments;
  std::vector<std::string> arguments;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> EntryPointArguments(driver::Driver& driver) {
  const auto created = driver.WaitForReport("engine_created", 20s);
  if (!created || created->fields.size() < kArgumentsStart) return {"<no engine_created>"};
  return std::vector<std::string>(created->fields.begin() + kArgumentsStart,
                                  created->fields.end());
}

class RestartTest : public testing::TestWithParam<RestartCase> {
 protected:
  void TearDown() override {
    // The new instance belongs to the run's job, which ends it with the run
    // (closing it properly would wait for its start-up cleanup). Whatever
    // escaped the job must not hold the mutex for the tests that follow.
    run_.reset();
    if (restarted_pid_ == 0) return;
    OwnedHandle process(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, restarted_pid_));
    if (process && WaitForSingleObject(process.get(), 5000) != WAIT_OBJECT_0) {
      TerminateProcess(process.get(), 1);
      ADD_FAILURE() << "the new instance was not in the run's job";
    }
  }

  std::unique_ptr<KelvorRun> run_ = std::make_unique<KelvorRun>("restart");
  DWORD restarted_pid_ = 0;
};

TEST_P(RestartTest, NewInstanceGetsTheSameArgumentsAndTakesOver) {
  const RestartCase& c = GetParam();
  run_->driver().AllowFurtherSessions();
  LaunchOptions options;
  options.arguments = c.command_line_arguments;
  options.without_admin_rights = true;
  ASSERT_TRUE(run_->StartAndWaitForChannel(kChannel, options));
  ASSERT_EQ(EntryPointArguments(run_->driver()), c.arguments);
  ASSERT_EQ(Describe(Call(run_->driver(), kChannel, "isAdmin")), "false");

  EXPECT_EQ(Describe(Call(run_->driver(), kChannel, "restartAsAdmin")), "true");
  const auto answered = Clock::now();

  const std::optional<DWORD> old_exit = run_->process().WaitExit(10s);
  const auto old_gone = Clock::now();
  EXPECT_EQ(old_exit, std::optional<DWORD>(0));
  EXPECT_GE(old_gone - answered, 300ms);

  std::unique_ptr<driver::Driver> restarted = run_->driver().TakeNextSession(20s);
  ASSERT_NE(restarted, nullptr) << "no new instance made an engine";
  ASSERT_TRUE(restarted->WaitForConnection(20s));
  restarted_pid_ = restarted->engine_pid();
  EXPECT_NE(restarted_pid_, run_->process().pid());
  EXPECT_EQ(EntryPointArguments(*restarted), c.arguments);

  // A first instance in full: its window, its channels, and it stays.
  EXPECT_NE(WaitForTopLevelWindow(L"ORMELA", restarted_pid_, 10s), nullptr);
  ASSERT_TRUE(restarted
                  ->WaitForReport(
                      [](const driver::Report& r) {
                        return r.event == "set_handler" && !r.fields.empty() &&
                               r.fields[0] == kChannel;
                      },
                      20s)
                  .has_value());
  const driver::MethodReply admin = Call(*restarted, kChannel, "isAdmin");
  ASSERT_EQ(admin.kind, driver::MethodReply::Kind::kSuccess);
  EXPECT_TRUE(std::holds_alternative<bool>(admin.value));
  EXPECT_TRUE(restarted->IsConnected());
}

// The handover reaches the new instance through the session's named object
// alone, as it must once an elevation gives the new process an environment
// of its own: here a new instance that the test starts, with an environment
// the test builds, finds the mutex taken, waits for the instance that the
// handover names, and takes over once that one has ended.
TEST(RestartHandoverTakeover, ANewInstanceWithItsOwnEnvironmentWaitsForTheNamedInstance) {
  KelvorRun run("handover");
  ASSERT_TRUE(run.StartAndWaitForChannel(kChannel));
  std::optional<RestartHandover> handover = RestartHandover::Publish(run.process().pid());
  ASSERT_TRUE(handover.has_value());

  driver::Driver second_driver;
  LaunchOptions options;
  options.environment[L"KELVOR_FAKE_RECORDS"] = (run.folder().records() / L"second").wstring();
  Process second = run.StartAnother(second_driver, options);
  struct EndSecond {
    const Process& process;
    ~EndSecond() { process.Terminate(); }
  } end_second{second};

  // An ordinary second instance would be gone by now.
  EXPECT_FALSE(second.WaitExit(3s).has_value()) << "the new instance did not wait";
  EXPECT_FALSE(second_driver.IsConnected());
  run.process().Terminate(0);
  ASSERT_TRUE(run.process().WaitExit(10s).has_value());

  ASSERT_TRUE(second_driver.WaitForConnection(20s)) << "the new instance made no engine";
  EXPECT_NE(WaitForTopLevelWindow(L"ORMELA", second.pid(), 10s), nullptr);
  EXPECT_FALSE(second.WaitExit(1s).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, RestartTest,
    testing::Values(
        RestartCase{"QuotedFirstArgumentWithBlanksAndAQuote",
                    L"\"first arg with blanks\" \"say \\\"hi\\\"\" plain",
                    {"first arg with blanks", "say \"hi\"", "plain"}},
        RestartCase{"ArgumentWithAQuoteFirst", L"x\\\"y \"two words\"", {"x\"y", "two words"}},
        RestartCase{"NoArguments", L"", {}}),
    [](const testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

}  // namespace
}  // namespace kelvor::e2e
