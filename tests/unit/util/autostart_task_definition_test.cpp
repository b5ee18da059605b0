/*
 * Checks how the autostart scheduled task is filled in. The principal, logon trigger and exec
 * action are written into recording fakes and checked field by field. The fakes also count
 * references, so each reference the code under test takes must be given back. The registration
 * info and settings are written into a real task definition from the Task Scheduler service and
 * read back through its getters. A last fixture sets USERDOMAIN and USERNAME to drive
 * GetInteractiveUser and restores them afterwards.
 */
#include "autostart_task_definition.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "com_ptr.h"
#include "fake_task_objects.h"
#include "logon_task.h"

namespace {

using namespace kelvor::util_test;

// A null BSTR reads as an empty string, so an unset value compares equal to L"".
std::wstring Text(const Bstr& text) { return text.get() != nullptr ? text.get() : L""; }

TEST(AutostartPrincipalTest, RunsInTheUsersSessionWithTheHighestRights) {
  FakePrincipal principal;
  // A domain-qualified name is passed through unchanged as the user id.
  FillAutostartPrincipal(&principal, L"WORK\\ann");
  EXPECT_EQ(principal.id, L"Principal");
  EXPECT_EQ(principal.logon_type, TASK_LOGON_INTERACTIVE_TOKEN);
  EXPECT_EQ(principal.run_level, TASK_RUNLEVEL_HIGHEST);
  EXPECT_EQ(principal.user_id, L"WORK\\ann");
}

TEST(AutostartPrincipalTest, NoUserIsSetWhenNoneIsKnown) {
  FakePrincipal principal;
  FillAutostartPrincipal(&principal, L"");
  EXPECT_EQ(principal.logon_type, TASK_LOGON_INTERACTIVE_TOKEN);
  // An empty user means put_UserId was never called. Had it been called, the fake would hold a
  // value, even an empty one.
  EXPECT_FALSE(principal.user_id.has_value());
}

TEST(AutostartTriggerTest, IsALogonTriggerFiveSecondsAfterTheUsersLogon) {
  FakeTriggerCollection triggers;
  AddAutostartLogonTrigger(&triggers, L"ann");
  EXPECT_EQ(triggers.created_type, TASK_TRIGGER_LOGON);
  EXPECT_EQ(triggers.trigger.id, L"LogonTrigger");
  // PT5S is an ISO 8601 duration of five seconds.
  EXPECT_EQ(triggers.trigger.delay, L"PT5S");
  EXPECT_EQ(triggers.trigger.user_id, L"ann");
  // Every reference taken was given back.
  EXPECT_EQ(triggers.trigger.references(), 1u);
  EXPECT_EQ(triggers.references(), 1u);
}

TEST(AutostartTriggerTest, AnyUserWhenNoneIsKnown) {
  FakeTriggerCollection triggers;
  AddAutostartLogonTrigger(&triggers, L"");
  EXPECT_EQ(triggers.trigger.delay, L"PT5S");
  EXPECT_FALSE(triggers.trigger.user_id.has_value());
}

TEST(AutostartActionTest, StartsTheProgramInItsOwnFolderWithoutArguments) {
  FakeActionCollection actions;
  AddAutostartAction(&actions, L"C:\\Program Files\\KELVOR\\KELVOR.exe");
  EXPECT_EQ(actions.created_type, TASK_ACTION_EXEC);
  EXPECT_EQ(actions.action.path, L"C:\\Program Files\\KELVOR\\KELVOR.exe");
  // The working directory is the program path up to its last backslash.
  EXPECT_EQ(actions.action.working_directory, L"C:\\Program Files\\KELVOR");
  EXPECT_FALSE(actions.action.arguments.has_value());
  EXPECT_EQ(actions.action.references(), 1u);
  EXPECT_EQ(actions.references(), 1u);
}

TEST(AutostartActionTest, ProgramPathWithoutABackslashHasNoWorkingDirectory) {
  FakeActionCollection actions;
  AddAutostartAction(&actions, L"KELVOR.exe");
  EXPECT_EQ(actions.action.path, L"KELVOR.exe");
  EXPECT_FALSE(actions.action.working_directory.has_value());
}

// The rest of the definition, read back from a real one made by the Task
// Scheduler, which refuses the logon trigger and two principal settings:
// those refusals leave everything else in place.
class AutostartDefinitionTest : public testing::Test {
 protected:
  void SetUp() override {
    // Creates the in-process Task Scheduler service; it needs the apartment member, which is
    // constructed first.
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_ITaskService, service_.put_void())));
    VARIANT empty;
    VariantInit(&empty);
    // Empty VARIANTs connect to the local machine as the current user.
    ASSERT_TRUE(SUCCEEDED(service_->Connect(empty, empty, empty, empty)));
    // NewTask with flags 0 gives a fresh, empty definition to fill.
    ASSERT_TRUE(SUCCEEDED(service_->NewTask(0, definition_.put())));
  }

  // Declared first, so it is constructed before the COM pointers and destroyed after they have
  // released their objects.
  ComApartment apartment_;
  ComPtr<ITaskService> service_;
  ComPtr<ITaskDefinition> definition_;
};

TEST_F(AutostartDefinitionTest, DescribesTheTaskAndItsSettings) {
  FillAutostartTaskDefinition(definition_.get(), L"C:\\Program Files\\KELVOR\\KELVOR.exe",
                              L"WORK\\ann");

  ComPtr<IRegistrationInfo> info;
  ASSERT_TRUE(SUCCEEDED(definition_->get_RegistrationInfo(info.put())));
  Bstr author, description;
  ASSERT_TRUE(SUCCEEDED(info->get_Author(author.put())));
  ASSERT_TRUE(SUCCEEDED(info->get_Description(description.put())));
  EXPECT_EQ(Text(author), L"KELVOR");
  EXPECT_EQ(Text(description), L"Launch KELVOR at Windows logon (elevated, no UAC prompt).");

  ComPtr<ITaskSettings> settings;
  ASSERT_TRUE(SUCCEEDED(definition_->get_Settings(settings.put())));
  // Each value starts opposite to the one expected, so a getter that writes nothing fails the
  // check.
  VARIANT_BOOL enabled = VARIANT_FALSE, when_available = VARIANT_FALSE;
  VARIANT_BOOL disallow_on_batteries = VARIANT_TRUE, stop_on_batteries = VARIANT_TRUE;
  TASK_INSTANCES_POLICY instances = TASK_INSTANCES_PARALLEL;
  Bstr time_limit;
  ASSERT_TRUE(SUCCEEDED(settings->get_Enabled(&enabled)));
  ASSERT_TRUE(SUCCEEDED(settings->get_StartWhenAvailable(&when_available)));
  ASSERT_TRUE(SUCCEEDED(settings->get_DisallowStartIfOnBatteries(&disallow_on_batteries)));
  ASSERT_TRUE(SUCCEEDED(settings->get_StopIfGoingOnBatteries(&stop_on_batteries)));
  ASSERT_TRUE(SUCCEEDED(settings->get_ExecutionTimeLimit(time_limit.put())));
  ASSERT_TRUE(SUCCEEDED(settings->get_MultipleInstances(&instances)));
  EXPECT_EQ(enabled, VARIANT_TRUE);
  EXPECT_EQ(when_available, VARIANT_TRUE);
  EXPECT_EQ(disallow_on_batteries, VARIANT_FALSE);
  EXPECT_EQ(stop_on_batteries, VARIANT_FALSE);
  // PT0S means the task has no execution time limit.
  EXPECT_EQ(Text(time_limit), L"PT0S");
  // A new start is ignored while an instance is already running.
  EXPECT_EQ(instances, TASK_INSTANCES_IGNORE_NEW);
}

// The interactive user comes from the environment.
class InteractiveUserEnvironmentTest : public testing::Test {
 protected:
  // Both variables are saved so TearDown can restore them, deleting any that were absent.
  void SetUp() override {
    saved_domain_ = Read(L"USERDOMAIN");
    saved_name_ = Read(L"USERNAME");
  }
  void TearDown() override {
    Write(L"USERDOMAIN", saved_domain_);
    Write(L"USERNAME", saved_name_);
  }
  static std::optional<std::wstring> Read(const wchar_t* name) {
    wchar_t value[256] = {};
    // An absent variable reads as nullopt.
    if (GetEnvironmentVariableW(name, value, 256) == 0) return std::nullopt;
    return std::wstring(value);
  }
  static void Write(const wchar_t* name, const std::optional<std::wstring>& value) {
    // A nullptr value deletes the variable.
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }

  std::optional<std::wstring> saved_domain_, saved_name_;
};

TEST_F(InteractiveUserEnvironmentTest, DomainAndUserName) {
  Write(L"USERDOMAIN", L"WORK");
  Write(L"USERNAME", L"ann");
  EXPECT_EQ(GetInteractiveUser(), L"WORK\\ann");
  Write(L"USERDOMAIN", std::nullopt);
  // Without a domain, only the user name is returned.
  EXPECT_EQ(GetInteractiveUser(), L"ann");
  Write(L"USERDOMAIN", L"WORK");
  Write(L"USERNAME", std::nullopt);
  // Without a user name, the result is empty even when a domain is set.
  EXPECT_EQ(GetInteractiveUser(), L"");
}

}  // namespace
