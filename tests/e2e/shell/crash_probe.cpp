// A test that crashes. It is not part of the suite: the check beside it
// runs it the way ctest runs every test and expects a failure.
#include <gtest/gtest.h>

namespace {

TEST(CrashProbe, DereferencesNull) {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  SUCCEED();
}

}  // namespace
