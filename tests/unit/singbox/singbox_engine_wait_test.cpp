// The monitor's wait: an engine that ended, or a wait that fails, ends the
// connection; only a wait that times out means the engine still runs.
#include <gtest/gtest.h>

#include <windows.h>

#include "singbox_engine_wait.h"

namespace {

DWORD WINAPI ReturnAtOnce(void*) { return 0; }

TEST(SingBoxEngineWait, OnlyATimedOutWaitMeansRunning) {
  // The current process's pseudo handle: a live object that never ends here.
  EXPECT_FALSE(EngineEnded(GetCurrentProcess(), 0));
  EXPECT_FALSE(EngineEnded(GetCurrentProcess(), 30));

  HANDLE thread = CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(EngineEnded(thread, 0));

  // A broken handle: the wait fails rather than times out.
  CloseHandle(thread);
  EXPECT_TRUE(EngineEnded(thread, 0));
  EXPECT_TRUE(EngineEnded(nullptr, 1000));
}

}  // namespace
