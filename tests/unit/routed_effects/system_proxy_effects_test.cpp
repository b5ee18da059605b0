// The system-proxy fallback against this Wine prefix's own WinINET and
// registry; the fixture resets both around each test.
#include <windows.h>
#include <wininet.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "effects_fixture.h"
#include "hysteria2_manager.h"
#include "naive_proxy_manager.h"
#include "system_proxy.h"

namespace effects_test {
namespace {

// Reads the per-connection flags WinINet reports for the default connection, not the registry;
// nullopt when the query fails.
std::optional<DWORD> WinInetFlags() {
  INTERNET_PER_CONN_OPTIONA option{};
  option.dwOption = INTERNET_PER_CONN_FLAGS;
  INTERNET_PER_CONN_OPTION_LISTA list{};
  // The API expects dwSize to hold the size of the list structure, and size passes the same value
  // as the buffer length.
  list.dwSize = sizeof list;
  list.dwOptionCount = 1;
  list.pOptions = &option;
  DWORD size = sizeof list;
  if (!InternetQueryOptionA(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) return std::nullopt;
  return option.Value.dwValue;
}

// Each field is optional, so a test can require a value to be gone, not merely zero or empty.
struct ProxyState {
  std::optional<DWORD> enable;
  std::optional<std::string> server;
  std::optional<std::string> override_list;
  std::optional<DWORD> marker;
};

ProxyState ReadProxyState() {
  return {ReadUserDword(kInternetSettings, "ProxyEnable"), ReadUserString(kInternetSettings, "ProxyServer"),
          ReadUserString(kInternetSettings, "ProxyOverride"), ReadUserDword(kMarkerKey, "ProxyActive")};
}

// Direct means ProxyEnable at 0, the server, bypass and marker values removed, and the WinINet
// flags without PROXY_TYPE_PROXY.
void ExpectDirect(const ProxyState& state) {
  EXPECT_EQ(state.enable, 0u);
  EXPECT_FALSE(state.server.has_value());
  EXPECT_FALSE(state.override_list.has_value());
  EXPECT_FALSE(state.marker.has_value());
  const std::optional<DWORD> flags = WinInetFlags();
  ASSERT_TRUE(flags.has_value());
  EXPECT_EQ(*flags & PROXY_TYPE_PROXY, 0u);
}

// Runs for both engines. The registry server names only the HTTP port, and an enable with nothing
// to report writes nothing to stderr.
TEST_F(EffectsTest, SystemProxyPointsAtTheEnginesPortsAndIsResetToDirect) {
  struct Case {
    const RoutedEngine* engine;
    const char* registry_server;
  };
  for (const Case& c : {Case{&kHysteria2Engine, "127.0.0.1:10811"}, Case{&kNaiveProxyEngine, "127.0.0.1:10813"}}) {
    SCOPED_TRACE(c.registry_server);
    TestTunnel t(*c.engine, scratch_);
    ::testing::internal::CaptureStderr();
    EnableSystemProxy(*t);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "");

    // Twice in a row: the same values again, the marker still set.
    for (int round = 0; round < 2; ++round) {
      const ProxyState on = ReadProxyState();
      EXPECT_EQ(on.enable, 1u);
      EXPECT_EQ(on.server, c.registry_server);
      EXPECT_EQ(on.override_list,
                "localhost;127.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;"
                "172.23.*;172.24.*;172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;"
                "192.168.*;169.254.*;<local>");
      EXPECT_EQ(on.marker, 1u);
      const std::optional<DWORD> flags = WinInetFlags();
      ASSERT_TRUE(flags.has_value());
      EXPECT_NE(*flags & PROXY_TYPE_PROXY, 0u);
      // Enabling again after the first round's checks shows that a repeat call leaves the values
      // and the marker as they were.
      if (round == 0) EnableSystemProxy(*t);
    }

    DisableSystemProxy();
    ExpectDirect(ReadProxyState());
  }
  // No tool is involved in either direction.
  EXPECT_TRUE(Records().empty());
}

// A marker with no proxy values still ends in a direct connection, and a second disable finds
// nothing to undo.
TEST_F(EffectsTest, SystemProxyDisableWithNothingSetLeavesADirectConnection) {
  const DWORD one = 1;
  // Plants only the marker value, without any proxy settings.
  RegSetKeyValueA(HKEY_CURRENT_USER, kMarkerKey, "ProxyActive", REG_DWORD, &one, sizeof one);
  DisableSystemProxy();
  ExpectDirect(ReadProxyState());
  DisableSystemProxy();
  ExpectDirect(ReadProxyState());
}

}  // namespace
}  // namespace effects_test
