// A test asks its lane for a real adapter and Wine reports it as Windows
// code sees adapters: by friendly name and address in GetAdaptersAddresses,
// by alias in GetIfTable2; its address goes once it is released. Requests
// the lane must not pass to ip are refused.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kelvor/lanes/lane_adapter.h"

namespace kelvor::lanes {
namespace {

struct SeenAdapter {
  std::wstring friendly_name;
  std::vector<std::string> ipv4;
};

std::optional<SeenAdapter> FindByFriendlyName(const std::wstring& name) {
  ULONG size = 64 * 1024;
  std::vector<unsigned char> buffer(size);
  auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  if (GetAdaptersAddresses(AF_INET, 0, nullptr, list, &size) != NO_ERROR) return std::nullopt;
  for (auto* a = list; a != nullptr; a = a->Next) {
    if (a->FriendlyName == nullptr || name != a->FriendlyName) continue;
    SeenAdapter seen{a->FriendlyName, {}};
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      char text[INET_ADDRSTRLEN] = {};
      const auto* in = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
      seen.ipv4.push_back(text);
    }
    return seen;
  }
  return std::nullopt;
}

bool InIfTable(const std::wstring& alias) {
  PMIB_IF_TABLE2 table = nullptr;
  if (GetIfTable2(&table) != NO_ERROR) return false;
  bool found = false;
  for (ULONG i = 0; i < table->NumEntries; ++i) found = found || alias == table->Table[i].Alias;
  FreeMibTable(table);
  return found;
}

TEST(LaneAdapterTest, ARequestedAdapterIsReportedByNameAndAddressUntilReleased) {
  std::string error;
  {
    if (LaneAdapterFolder().empty()) GTEST_SKIP() << "the test's lane offers no adapters";
    std::optional<LaneAdapter> adapter = LaneAdapter::Create("KELVOR-OpenVPN", "10.8.0.6/24", error);
    ASSERT_TRUE(adapter.has_value()) << error;
    const std::optional<SeenAdapter> seen = FindByFriendlyName(L"KELVOR-OpenVPN");
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->ipv4, std::vector<std::string>{"10.8.0.6"});
    EXPECT_TRUE(InIfTable(L"KELVOR-OpenVPN"));

    // A second adapter beside it, and the same name twice is refused
    // without harming the first.
    std::optional<LaneAdapter> second = LaneAdapter::Create("KELVOR_HY2", "10.255.1.2/24", error);
    ASSERT_TRUE(second.has_value()) << error;
    EXPECT_TRUE(FindByFriendlyName(L"KELVOR_HY2").has_value());
    EXPECT_FALSE(LaneAdapter::Create("KELVOR-OpenVPN", "10.8.0.7/24", error).has_value());
    EXPECT_NE(error.find("already"), std::string::npos) << error;
    EXPECT_TRUE(FindByFriendlyName(L"KELVOR-OpenVPN").has_value());
  }
  // Wine goes on listing an adapter it has seen until its server restarts
  // (the lane restarts it after the test), but the address goes with the
  // device.
  for (const wchar_t* name : {L"KELVOR-OpenVPN", L"KELVOR_HY2"}) {
    const std::optional<SeenAdapter> gone = FindByFriendlyName(name);
    EXPECT_TRUE(!gone || gone->ipv4.empty()) << gone->ipv4.front();
  }
}

TEST(LaneAdapterTest, RequestsThatAreNotPlainNamesAndAddressesAreRefused) {
  if (LaneAdapterFolder().empty()) GTEST_SKIP() << "the test's lane offers no adapters";
  struct Refused {
    const char* name;
    const char* address;
  };
  const Refused refused[] = {
      {"KELVOR_TOO_LONG_NAME", "10.8.0.6/24"},  // more than 15 characters
      {"bad$(reboot)", "10.8.0.6/24"},
      {"KELVOR-X", "10.8.0.6"},                  // no prefix length
      {"KELVOR-Y", "10.8.0.6/24;id"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    std::string error;
    EXPECT_FALSE(LaneAdapter::Create(r.name, r.address, error).has_value());
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_FALSE(FindByFriendlyName(std::wstring(r.name, r.name + strlen(r.name))).has_value());
  }
}

}  // namespace
}  // namespace kelvor::lanes
