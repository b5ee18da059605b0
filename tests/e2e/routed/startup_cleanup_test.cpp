// What every start of KELVOR does to the leftovers of an earlier run: the
// routed managers end the engines and tun2socks started from the install
// folder, in manager order, spare same-named programs of other folders, and
// reset the firewall state each of them may have left.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kelvor/e2e/leftover_engines.h"
#include "routed_fixture.h"

namespace kelvor::e2e {
namespace {

using fakes::FakeRecord;
using ::testing::HasSubstr;
using ::testing::Not;

class StartupCleanupTest : public RoutedTest {
 protected:
  void TearDown() override {
    leftovers_.reset();
    RoutedTest::TearDown();
  }

  // A copy of the install folder's `engine` at `program`, started as a
  // program of an earlier run would still be running.
  const Leftover& StartLeftover(const std::wstring& engine, const std::filesystem::path& program) {
    return leftovers_->Start(run().folder().root() / engine, program, records());
  }

  std::unique_ptr<LeftoverEngines> leftovers_ = std::make_unique<LeftoverEngines>();
};

std::string Line(const std::string& prefix, DWORD pid, const std::string& name) {
  return prefix + "terminating orphan process pid=" + std::to_string(pid) + " name=" + name;
}

TEST_F(StartupCleanupTest, EndsTheInstallFoldersEnginesInManagerOrderAndSparesOtherFolders) {
  Prepare("startup-orphans");
  const std::filesystem::path root = run().folder().root();
  const DWORD engine = StartLeftover(L"hysteria2.exe", root / L"hysteria2.exe").process.pid();
  const DWORD shouting = StartLeftover(L"hysteria2.exe", root / L"old" / L"HYSTERIA2.EXE").process.pid();
  const DWORD tun2socks = StartLeftover(L"tun2socks.exe", root / L"tun2socks.exe").process.pid();
  const DWORD naive = StartLeftover(L"naive.exe", root / L"naive.exe").process.pid();
  const DWORD openvpn = StartLeftover(L"openvpn.exe", root / L"openvpn.exe").process.pid();
  // A folder whose name begins with the install folder's, and one elsewhere.
  std::filesystem::path sibling_folder = root;
  sibling_folder += L"-Old";
  const DWORD sibling = StartLeftover(L"hysteria2.exe", sibling_folder / L"hysteria2.exe").process.pid();
  const DWORD elsewhere =
      StartLeftover(L"tun2socks.exe", root.parent_path() / L"elsewhere" / L"tun2socks.exe").process.pid();
  ASSERT_EQ(fakes::WaitForRecords(records(), [](const FakeRecord&) { return true; }, leftovers_->size(), 30s)
                .size(),
            leftovers_->size());
  for (const Leftover& leftover : leftovers_->all()) ASSERT_TRUE(leftover.process.Running()) << leftover.program;
  const size_t records_before = Records().size();

  Launch();
  ASSERT_TRUE(WaitForStdout("[OpenVPN/native] kill switch disabled", 120s));

  for (const Leftover& leftover : leftovers_->all()) {
    const bool ended = leftover.process.WaitExit(5s).has_value();
    const bool spared = leftover.process.pid() == sibling || leftover.process.pid() == elsewhere;
    EXPECT_EQ(ended, !spared) << leftover.program;
    if (ended) EXPECT_EQ(leftover.process.WaitExit(0ms), std::optional<DWORD>(0)) << leftover.program;
  }

  // One line each, by the first manager whose names hold the program.
  const std::vector<std::string> lines = StdoutLines();
  const auto at = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const std::vector<std::string> expected = {
      Line("KELVOR Hysteria2: ", engine, "hysteria2.exe"),
      Line("KELVOR Hysteria2: ", shouting, "HYSTERIA2.EXE"),
      Line("KELVOR Hysteria2: ", tun2socks, "tun2socks.exe"),
      Line("KELVOR NaiveProxy: ", naive, "naive.exe"),
      Line("KELVOR OpenVPN: ", openvpn, "openvpn.exe"),
  };
  for (const std::string& line : expected) ASSERT_LT(at(line), static_cast<std::ptrdiff_t>(lines.size())) << line;
  EXPECT_LT(at(expected[2]), at(expected[3]));
  EXPECT_LT(at(expected[3]), at(expected[4]));
  const std::string out = run().Stdout();
  EXPECT_THAT(out, Not(HasSubstr("pid=" + std::to_string(sibling) + " ")));
  EXPECT_THAT(out, Not(HasSubstr("pid=" + std::to_string(elsewhere) + " ")));
  size_t terminations = 0;
  for (const std::string& line : lines) terminations += line.find("terminating orphan process") != std::string::npos;
  EXPECT_EQ(terminations, expected.size());

  // Then each manager resets the firewall: the default policy, then its own
  // rule names, whether or not a kill switch was left behind.
  std::vector<FakeRecord> all = Records();
  std::vector<std::string> firewall;
  for (size_t i = records_before; i < all.size(); ++i) {
    if (all[i].tool != "netsh") continue;
    const std::string& command = all[i].command_line;
    if (command.find("firewallpolicy blockinbound,allowoutbound") != std::string::npos) {
      firewall.push_back("policy");
    } else if (const size_t name = command.find("delete rule name=\"KELVOR_"); name != std::string::npos) {
      const size_t start = name + std::string("delete rule name=\"KELVOR_").size();
      firewall.push_back(command.substr(start, command.find("_KS_", start) - start));
    }
  }
  std::vector<std::string> expected_firewall;
  for (const auto& [word, count] : {std::pair{"HY2", 11}, std::pair{"NAIVE", 10}, std::pair{"OVPN", 12}}) {
    expected_firewall.push_back("policy");
    expected_firewall.insert(expected_firewall.end(), count, word);
  }
  EXPECT_EQ(firewall, expected_firewall);
  run().Kill();
}

}  // namespace
}  // namespace kelvor::e2e
