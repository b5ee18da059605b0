// What each routed manager is built with: its channels, ports, adapter and
// paths, and the data folder's root.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <memory>
#include <string>

#include "data_directory.h"
#include "hysteria2_manager.h"
#include "naive_proxy_manager.h"
#include "open_vpn_manager.h"
#include "routed_test_support.h"
#include "text_conversion.h"

namespace {

// The running test binary's folder in UTF-8, where the managers look for their engine files.
std::string ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return WideToUtf8(std::filesystem::path(path).parent_path().wstring());
}

// The user's local application data folder, the base of each manager's data folder.
std::string LocalAppData() {
  wchar_t path[MAX_PATH] = {};
  EXPECT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path)));
  return WideToUtf8(path);
}

// Per-manager values: word names both the channel suffix and the data subfolder; the rest are the
// engine and config file names, ports, adapter name and tunnel addresses.
struct Expected {
  const char* word;
  const char* engine_file;
  const char* config_file;
  int32_t socks_port;
  int32_t http_port;
  const char* adapter;
  const char* tun_ip;
  const char* tun_gateway;
};

void ExpectBuilt(routed_test::FakeMessenger& messenger, const RoutedTunnel& t, const Expected& e) {
  SCOPED_TRACE(e.word);
  const std::string channel = std::string("kelvor_app/tunnel/") + e.word;
  EXPECT_TRUE(messenger.HasHandler(channel));
  EXPECT_TRUE(messenger.HasHandler(channel + "/status"));
  EXPECT_EQ(t.socks_port, e.socks_port);
  EXPECT_EQ(t.http_port, e.http_port);
  EXPECT_EQ(t.stats_port, 9091);
  EXPECT_EQ(t.adapter_name, e.adapter);
  EXPECT_EQ(t.tun_ip, e.tun_ip);
  EXPECT_EQ(t.tun_gateway, e.tun_gateway);
  EXPECT_EQ(t.tun_mask, "255.255.255.0");
  EXPECT_EQ(t.tun_dns, "1.1.1.1");
  EXPECT_EQ(t.exe_dir, ExeFolder());
  EXPECT_EQ(t.engine_exe, ExeFolder() + "\\" + e.engine_file);
  EXPECT_EQ(t.tun2socks_exe, ExeFolder() + "\\tun2socks.exe");
  EXPECT_EQ(t.wintun_dll, ExeFolder() + "\\wintun.dll");
  EXPECT_EQ(t.data_dir, LocalAppData() + "\\KELVOR\\" + e.word);
  EXPECT_EQ(t.config_path, t.data_dir + "\\" + e.config_file);
  // Nothing beside the test binary: no wintun.dll, no tun2socks.exe.
  EXPECT_FALSE(t.tun_available);
  EXPECT_FALSE(t.connected);
  // A fresh tunnel starts disconnected, with session counter zero and the kill switch off.
  EXPECT_EQ(t.session_counter.load(), 0u);
  EXPECT_FALSE(t.kill_switch_enabled);
}

// The three managers share one messenger; their ports run in pairs from 10810 to 10815 and their
// tunnel subnets from 10.255.1 to 10.255.3.
TEST(RoutedManagers, AreBuiltWithTheirEnginesConstants) {
  routed_test::FakeMessenger messenger;
  Hysteria2Manager hysteria2(&messenger);
  NaiveProxyManager naive(&messenger);
  OpenVpnManager openvpn(&messenger);
  ExpectBuilt(messenger, hysteria2.tunnel(),
              {"hysteria2", "hysteria2.exe", "config.yaml", 10810, 10811, "KELVOR_HY2",
               "10.255.1.2", "10.255.1.1"});
  ExpectBuilt(messenger, naive.tunnel(),
              {"naiveproxy", "naive.exe", "config.yaml", 10812, 10813, "KELVOR_NAIVE",
               "10.255.2.2", "10.255.2.1"});
  ExpectBuilt(messenger, openvpn.tunnel(),
              {"openvpn", "openvpn.exe", "session.ovpn", 10814, 10815, "KELVOR-OpenVPN",
               "10.255.3.2", "10.255.3.1"});
  // Only this manager gets a log path in its data folder; the other manager's separate config path
  // starts empty.
  EXPECT_EQ(openvpn.tunnel().log_path, openvpn.tunnel().data_dir + "\\openvpn.log");
  EXPECT_EQ(naive.tunnel().naive_config_path, "");
}

// Leaving the block destroys the manager, which must remove both of its handlers from the
// messenger.
TEST(RoutedManagers, LetGoOfTheirChannelsWhenDeleted) {
  routed_test::FakeMessenger messenger;
  { Hysteria2Manager hysteria2(&messenger); }
  EXPECT_FALSE(messenger.HasHandler("kelvor_app/tunnel/hysteria2"));
  EXPECT_FALSE(messenger.HasHandler("kelvor_app/tunnel/hysteria2/status"));
}

TEST(ToShortPathIfNonAscii, AsciiPathsStayAsTheyAre) {
  EXPECT_EQ(ToShortPathIfNonAscii(L"C:\\users\\kelvor\\AppData\\Local"),
            "C:\\users\\kelvor\\AppData\\Local");
}

TEST(ToShortPathIfNonAscii, NonAsciiFolderGivesItsAsciiShortFormOrItself) {
  const std::filesystem::path folder =
      routed_test::FreshFolder("short_path") / L"Benutzer \u00DCbung \u041F\u0440\u0438";
  std::filesystem::create_directories(folder);
  // The folder name mixes accented Latin and Cyrillic letters, so its long form cannot be written
  // in ASCII.
  const std::string result = OpenVpnManager::ToShortPathIfNonAscii(folder.wstring());
  const std::string utf8 = WideToUtf8(folder.wstring());
  if (result == utf8) return;  // the volume offers no ASCII short form
  // When a short form exists it must be pure ASCII and still name the same folder.
  for (unsigned char c : result) EXPECT_LT(c, 0x80) << result;
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(Utf8ToWide(result)), folder));
}

TEST(ToShortPathIfNonAscii, MissingNonAsciiPathStaysAsItIs) {
  // A path that does not exist has no short form to look up, so its UTF-8 long form comes back.
  const std::wstring missing = L"C:\\kelvor-missing-\u00DC\\x";
  EXPECT_EQ(ToShortPathIfNonAscii(missing), WideToUtf8(missing));
}

}  // namespace
