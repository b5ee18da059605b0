// What every shell test starts from: no KELVOR registry state left by an
// earlier test, and none left behind for the next one.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include "kelvor/e2e/kelvor_run.h"
#include "kelvor/e2e/machine_state.h"

namespace kelvor::e2e {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey); }
  void TearDown() override { DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey); }
};

// One KELVOR run per test in a fresh install folder. The shell's tests are
// not about the managers' shutdown, so the run is killed at the end rather
// than closed (a clean close waits for the start-up cleanup).
class KelvorShellTest : public ShellTest {
 protected:
  void TearDown() override {
    run_.Kill();
    ShellTest::TearDown();
  }

  KelvorRun run_{"shell"};
};

}  // namespace kelvor::e2e
