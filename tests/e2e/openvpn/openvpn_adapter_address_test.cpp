// The address the kill switch lets through is the one the real
// "KELVOR-OpenVPN" adapter carries, read after the handshake: the lane
// gives the test a real TUN device of that name. A link-local address is
// no tunnel address, so with only one of those the placeholder stays.
// Each start reads the address afresh, since a stop forgets it.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kelvor/lanes/lane_adapter.h"
#include "routed_fixture.h"

namespace kelvor::e2e {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using fakes::FakeRecord;

constexpr auto kOutcomeTimeout = std::chrono::seconds(60);
constexpr char kDash[] = "\xE2\x80\x94";
constexpr char kAdapter[] = "KELVOR-OpenVPN";
constexpr char kProfile[] = "client\r\ndev tun\r\nremote 198.51.100.7 1194 udp\r\n";

EncodableValue Text(const std::string& text) { return EncodableValue(text); }

// The IPv4 addresses Windows code is shown for the adapter of that name.
std::vector<std::string> AddressesOf(const std::wstring& name) {
  ULONG size = 64 * 1024;
  std::vector<unsigned char> buffer(size);
  auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  std::vector<std::string> addresses;
  if (GetAdaptersAddresses(AF_INET, 0, nullptr, list, &size) != NO_ERROR) return addresses;
  for (auto* a = list; a != nullptr; a = a->Next) {
    if (a->FriendlyName == nullptr || name != a->FriendlyName) continue;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr)->sin_addr, text, sizeof text);
      addresses.push_back(text);
    }
  }
  return addresses;
}

struct AddressCase {
  const char* label;
  const char* lane_address;  // what the lane's device carries
  const char* shown;         // how Windows code sees it
  const char* native_line;   // what the worker says after the handshake
  const char* tun_ip;        // what the kill switch lets through
  const char* tun_subnet;
};

const AddressCase kCases[] = {
    {"RealAddress", "10.8.0.6/24", "10.8.0.6", "real wintun IP 10.8.0.6 (was placeholder 10.255.3.2)", "10.8.0.6",
     "10.8.0.0"},
    {"LinkLocalOnly", "169.254.77.9/16", "169.254.77.9",
     "warning: could not detect wintun IP after 1s, kill-switch will use placeholder 10.255.3.2", "10.255.3.2",
     "10.255.3.0"},
};

void PrintTo(const AddressCase& c, std::ostream* out) { *out << c.label; }

class OpenVpnAdapterAddressTest : public RoutedTest, public ::testing::WithParamInterface<AddressCase> {
 protected:
  size_t CountNative(const std::string& text) const {
    const std::vector<std::string> lines = NativeLines("OpenVPN/native");
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
  }
  // The kill switch rule of that name among the netsh runs from `first` on.
  std::vector<std::string> RuleCommands(size_t first, const std::string& rule) const {
    const std::vector<FakeRecord> netsh = fakes::RecordsOf(Records(), "netsh");
    std::vector<std::string> lines;
    for (size_t i = first; i < netsh.size(); ++i) {
      if (CommandHas(netsh[i], "add rule name=\"" + rule + "\"")) lines.push_back(netsh[i].command_line);
    }
    return lines;
  }
};

TEST_P(OpenVpnAdapterAddressTest, TheKillSwitchUsesTheAdaptersOwnAddressOnEveryStart) {
  const AddressCase& c = GetParam();
  if (lanes::LaneAdapterFolder().empty()) GTEST_SKIP() << "the test's lane offers no adapters";
  std::string error;
  std::optional<lanes::LaneAdapter> adapter = lanes::LaneAdapter::Create(kAdapter, c.lane_address, error);
  ASSERT_TRUE(adapter.has_value()) << error;
  ASSERT_EQ(AddressesOf(L"KELVOR-OpenVPN"), std::vector<std::string>{c.shown});

  Prepare(std::string("ovpn-address-") + c.label);
  // tapctl.exe finds the adapter and makes none.
  fakes::AddWorldAdapter(fakes::WorldFolder(records()), kAdapter, 0);
  fakes::WriteScenario(records(), "");
  Launch();
  ASSERT_TRUE(WaitForStdout("[OpenVPN/native] kill switch disabled", 120s));
  Listen(kOpenVpn);

  const std::string enabled = std::string("kill switch enabled (default-policy block{in,out}bound; allow lo, mcast, ") +
                              "server=198.51.100.7, tun=" + c.tun_ip + "/32+subnet, ovpn-exe, dhcp)";
  for (size_t start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    const size_t netsh_before = fakes::RecordsOf(Records(), "netsh").size();
    const driver::MethodReply reply = Call(kOpenVpn, "start", EncodableValue(EncodableMap{
        {Text("ovpnConfig"), Text(kProfile)},
        {Text("name"), Text("Office")},
        {Text("killSwitchEnabled"), EncodableValue(true)},
        {Text("blockLANTraffic"), EncodableValue(false)},
        {Text("excludedRoutes"), EncodableValue(EncodableList{})},
    }));
    ASSERT_TRUE(reply.ok());
    ASSERT_EQ(WaitForOutcomeOn(kOpenVpn, kOutcomeTimeout), "CONNECTED");
    EXPECT_TRUE(WaitUntil([&] { return CountNative(std::string("CONNECTED ") + kDash + " tunnel up") == start; }, 5s));
    EXPECT_EQ(CountNative(c.native_line), start);
    // One word on the address per start, and only this one.
    const std::vector<std::string> lines = NativeLines("OpenVPN/native");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              return line.rfind("real wintun IP ", 0) == 0 ||
                                     line.rfind("warning: could not detect wintun IP", 0) == 0;
                            }),
              static_cast<std::ptrdiff_t>(start));
    EXPECT_EQ(CountNative(enabled), start);
    EXPECT_THAT(RuleCommands(netsh_before, "KELVOR_OVPN_KS_ALLOW_TUN_LOCAL"),
                ::testing::ElementsAre(::testing::HasSubstr(std::string(" localip=") + c.tun_ip + "/32 ")));
    EXPECT_THAT(RuleCommands(netsh_before, "KELVOR_OVPN_KS_ALLOW_TUN_SUBNET"),
                ::testing::ElementsAre(::testing::HasSubstr(std::string(" localip=") + c.tun_subnet + "/24 ")));
    StopAndExpectDisconnectedOn(kOpenVpn);
  }
  ExpectNativeLinesInOrder("OpenVPN/native", {std::string("handshake OK ") + kDash + " Initialization Sequence Completed",
                                              c.native_line, enabled, std::string("CONNECTED ") + kDash + " tunnel up",
                                              "Stop() complete"});
}

INSTANTIATE_TEST_SUITE_P(Lane, OpenVpnAdapterAddressTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.label; });

}  // namespace
}  // namespace kelvor::e2e
