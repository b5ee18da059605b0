/*
 * Pins the proxy strings. The WinINet option names a SOCKS port and an HTTP port used for both
 * http and https, while the registry value carries only the HTTP port. The bypass list keeps
 * loopback, the private ranges, link-local and <local> direct.
 */
#include "system_proxy_text.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(SystemProxyText, WinInetCarriesSocksAndHttpTheRegistryOnlyHttp) {
  EXPECT_EQ(ProxyServerOption(10810, 10811),
            "socks=127.0.0.1:10810;http=127.0.0.1:10811;https=127.0.0.1:10811");
  EXPECT_EQ(ProxyServerOption(10812, 10813),
            "socks=127.0.0.1:10812;http=127.0.0.1:10813;https=127.0.0.1:10813");
  EXPECT_EQ(ProxyServerRegistryValue(10811), "127.0.0.1:10811");
  EXPECT_EQ(ProxyServerRegistryValue(10813), "127.0.0.1:10813");
}

TEST(SystemProxyText, BypassListKeepsLocalAndPrivateAddressesDirect) {
  EXPECT_EQ(std::string(kProxyBypassList),
            "localhost;127.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;"
            "172.23.*;172.24.*;172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;"
            "192.168.*;169.254.*;<local>");
  EXPECT_EQ(std::string(kProxyBypassList).size(), 192u);
}

}  // namespace
