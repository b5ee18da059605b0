// The route dump against the fake route.exe (found on PATH by cmd.exe): the
// file in the temporary folder, the lines it copies into the log, and the
// silent returns.
#include "route_dump.h"

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools_fixture.h"

namespace plugin_tools_test {
namespace {

using kelvor::fakes::FakeRecord;

// With `temp` set, TMP points there only while the dump runs: the capture
// of standard output makes its own file in the temporary folder, and asks
// for the folder in its ANSI form, which a folder beyond the code page
// does not have.
std::string Dump(const std::string& label, const std::filesystem::path& temp = {},
                 const std::filesystem::path& back = {}) {
  ::testing::internal::CaptureStdout();
  if (!temp.empty()) SetEnvironmentVariableW(L"TMP", temp.c_str());
  vpn_plugin::DumpRouteTable(label);
  if (!back.empty()) SetEnvironmentVariableW(L"TMP", back.c_str());
  return ::testing::internal::GetCapturedStdout();
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using RouteDumpTest = ToolsTest;

TEST_F(RouteDumpTest, WritesTheIpv4TableToTheTempFolderAndLogsItsDefaultRouteLines) {
  const std::string out = Dump("post-connect");

  // The fake machine's table: its default route, and the multicast routes
  // whose 240.0.0.0 mask holds "0.0.0.0" as well.
  EXPECT_EQ(out,
            "KELVOR TrustTunnel: [routes post-connect]\n"
            "KELVOR TrustTunnel:             0.0.0.0          0.0.0.0      192.168.1.1    192.168.1.50     25\n"
            "KELVOR TrustTunnel:           224.0.0.0        240.0.0.0          On-link       127.0.0.1    331\n"
            "KELVOR TrustTunnel:           224.0.0.0        240.0.0.0          On-link    192.168.1.50    281\n");
  const std::vector<FakeRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].tool, "route");
  EXPECT_EQ(records[0].argv, (std::vector<std::string>{"route", "print", "-4"}));
  const std::string file = ReadFile(temp_ / L"kelvor_routes.txt");
  EXPECT_NE(file.find("IPv4 Route Table"), std::string::npos) << file;
  EXPECT_EQ(file.find("IPv6 Route Table"), std::string::npos) << file;
}

TEST_F(RouteDumpTest, EachDumpOverwritesTheFileAndLogsWhatItThenHolds) {
  Dump("post-connect");
  Scenario("route when print print " +
           kelvor::fakes::ScenarioQuote(
               "         10.0.0.0        255.0.0.0         On-link          10.0.0.5    281\r\n"
               "        128.0.0.0        128.0.0.0         On-link        172.16.0.2      5\r\n"
               "      192.168.1.0    255.255.255.0         On-link      192.168.1.50    281\r\n") +
           " exit 0\n");
  EXPECT_EQ(Dump("post-connect-fallback"),
            "KELVOR TrustTunnel: [routes post-connect-fallback]\n"
            "KELVOR TrustTunnel:            10.0.0.0        255.0.0.0         On-link          10.0.0.5    281\n"
            "KELVOR TrustTunnel:           128.0.0.0        128.0.0.0         On-link        172.16.0.2      5\n");

  Scenario("route when print print \"        127.0.0.0        255.0.0.0         On-link   127.0.0.1    331\\r\\n\" exit 0\n");
  EXPECT_EQ(Dump("post-connect"), "KELVOR TrustTunnel: [routes post-connect]\n");
}

TEST_F(RouteDumpTest, FindsItsFileInATempFolderWithLettersBeyondAscii) {
  const std::filesystem::path folder = temp_ / L"Jos\u00e9 \u0416";
  std::filesystem::create_directories(folder);

  const std::string out = Dump("post-connect", folder, temp_);
  EXPECT_NE(out.find("KELVOR TrustTunnel: [routes post-connect]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("0.0.0.0          0.0.0.0      192.168.1.1"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(folder / L"kelvor_routes.txt"));
}

TEST_F(RouteDumpTest, SaysNothingWhenTheFileCannotBeWritten) {
  EXPECT_EQ(Dump("post-connect", temp_ / L"gone", temp_), "");
}

}  // namespace
}  // namespace plugin_tools_test
