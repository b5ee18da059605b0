#include "privilege.h"

#include <gtest/gtest.h>

namespace {

// Wine runs every process as a member of the Administrators group.
TEST(IsRunningAsAdminTest, TrueForTheAdministratorUnderWine) { EXPECT_TRUE(IsRunningAsAdmin()); }

}  // namespace
