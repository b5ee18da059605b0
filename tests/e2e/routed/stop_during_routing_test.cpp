// A "stop" that arrives while a start is still adding a long list of
// excluded routes is answered within a few commands' time: the worker stops
// adding at its next command, and the stop removes what was added and no
// more.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "routed_fixture.h"

namespace kelvor::e2e {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using Clock = std::chrono::steady_clock;

constexpr int kExcluded = 200;

EncodableValue Text(const std::string& text) { return EncodableValue(text); }

std::string ExcludedNetwork(int i) { return "10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".0"; }

bool IsExcludedAdd(const fakes::FakeRecord& r) {
  return r.tool == "route" && r.command_line.rfind("route add 10.", 0) == 0;
}
bool IsExcludedDelete(const fakes::FakeRecord& r) {
  return r.tool == "route" && r.command_line.rfind("route delete 10.", 0) == 0;
}

TEST_F(RoutedTest, StopDuringALongListOfExcludedRoutesAnswersAtOnceAndUndoesWhatWasAdded) {
  // The fake route table's physical gateway is 192.168.1.1, so the
  // excluded routes are added through it.
  PrepareAndLaunch("hy2-stop-during-routing", "", /*with_wintun=*/true);
  Listen(kHysteria2);
  EncodableList excluded;
  for (int i = 0; i < kExcluded; ++i) excluded.push_back(Text(ExcludedNetwork(i) + "/24"));
  const driver::MethodReply started = Call(
      kHysteria2, "start",
      EncodableValue(EncodableMap{{Text("url"), Text("hy2://s3cret@203.0.113.10:443?sni=example.com")},
                                  {Text("name"), Text("Home")},
                                  {Text("excludedRoutes"), EncodableValue(excluded)}}));
  ASSERT_TRUE(started.ok());

  // Well into the list before the stop comes.
  ASSERT_TRUE(WaitUntil(
      [&] {
        int adds = 0;
        for (const fakes::FakeRecord& r : Records()) adds += IsExcludedAdd(r) ? 1 : 0;
        return adds >= 3;
      },
      180s));
  const Clock::time_point asked = Clock::now();
  const driver::MethodReply stopped = Call(kHysteria2, "stop");
  const auto took = Clock::now() - asked;
  ASSERT_TRUE(stopped.ok());
  // The whole list would take minutes; the stop's own teardown takes a
  // dozen commands.
  EXPECT_LT(took, 60s);
  ASSERT_TRUE(WaitForStatus(kHysteria2, "DISCONNECTED", 30s));

  int adds = 0;
  std::vector<std::string> added;
  std::vector<std::string> deleted;
  for (const fakes::FakeRecord& r : Records()) {
    if (IsExcludedAdd(r)) {
      ++adds;
      added.push_back(r.command_line.substr(std::string("route add ").size(),
                                            r.command_line.find(" 192.168.1.1") - 10));
    }
    if (IsExcludedDelete(r)) {
      std::string text = r.command_line.substr(std::string("route delete ").size());
      text.erase(text.find_last_not_of(' ') + 1);
      deleted.push_back(text);
    }
  }
  EXPECT_LT(adds, kExcluded / 2) << "the worker went on adding after the stop";
  // Each added route goes again, and nothing that was never added.
  EXPECT_EQ(deleted, added);
  EXPECT_EQ(Call(kHysteria2, "status").value, Text("DISCONNECTED"));
  EXPECT_FALSE(std::filesystem::exists(EngineDataFolder("hysteria2") / L"config.yaml"));
}

}  // namespace
}  // namespace kelvor::e2e
