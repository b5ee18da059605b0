// The profile as openvpn.exe gets it: blocked lines, inline blocks, line
// ends, the floor and its conditional groups, the LAN filters, and the
// server's host.
#include "openvpn_profile.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Marker put in front of a blocked line. The original line follows in full, leading blanks
// included.
const std::string kB = "# KELVOR-blocked: ";

struct SanitizeCase {
  const char* name;
  std::string profile;
  std::string sanitized;
  // Number of lines the sanitiser commented out.
  std::size_t blocked;
};

std::ostream& operator<<(std::ostream& out, const SanitizeCase& c) { return out << c.name; }

// Lines starting with '#' or ';' after optional blanks are comments and pass. The "every listed
// directive" case has 28 lines, all blocked. Inline file blocks shield their contents, but only
// their own closing tag ends them. A last line with no line end gets "\n". An opener with text
// after it is neither a block nor compared as a directive.
const SanitizeCase kSanitizeCases[] = {
    {"up with a script, script-security after two blanks",
     "client\nup C:\\x\\evil.bat\n  script-security 3\n",
     "client\n" + kB + "up C:\\x\\evil.bat\n" + kB + "  script-security 3\n", 2},
    {"after a tab", "\tdown x.bat\n", kB + "\tdown x.bat\n", 1},
    {"alone and before a tab", "up\nup\tx\n", kB + "up\n" + kB + "up\tx\n", 2},
    {"longer word, upper case, comments pass",
     "route-upper x\nUP x\n#up x\n;up x\n  # log x\n", "route-upper x\nUP x\n#up x\n;up x\n  # log x\n", 0},
    {"every listed directive",
     "script-security 2\nup a\ndown a\nroute-up a\nroute-pre-down a\nipchange a\nclient-connect a\n"
     "client-disconnect a\nlearn-address a\ntls-verify a\nplugin a\nmanagement a\nmanagement-client\n"
     "management-hold\nmanagement-query-passwords\nmanagement-external-cert a\nmanagement-external-key\n"
     "setenv a b\nsetenv-safe a b\nlladdr a\ntmp-dir a\ncd a\nlog a\nlog-append a\nwritepid a\nstatus a\n"
     "daemon\nchroot a\n",
     kB + "script-security 2\n" + kB + "up a\n" + kB + "down a\n" + kB + "route-up a\n" + kB +
         "route-pre-down a\n" + kB + "ipchange a\n" + kB + "client-connect a\n" + kB + "client-disconnect a\n" +
         kB + "learn-address a\n" + kB + "tls-verify a\n" + kB + "plugin a\n" + kB + "management a\n" + kB +
         "management-client\n" + kB + "management-hold\n" + kB + "management-query-passwords\n" + kB +
         "management-external-cert a\n" + kB + "management-external-key\n" + kB + "setenv a b\n" + kB +
         "setenv-safe a b\n" + kB + "lladdr a\n" + kB + "tmp-dir a\n" + kB + "cd a\n" + kB + "log a\n" + kB +
         "log-append a\n" + kB + "writepid a\n" + kB + "status a\n" + kB + "daemon\n" + kB + "chroot a\n",
     28},
    {"inside ca kept, after its closing tag (with blanks) blocked",
     "<ca>\nlog x\n  </ca>\nlog y\n", "<ca>\nlog x\n  </ca>\n" + kB + "log y\n", 1},
    {"every file block protects its content",
     "<cert>\nup a\n</cert>\n<key>\nup a\n</key>\n<tls-auth>\nup a\n</tls-auth>\n<tls-crypt>\nup a\n"
     "</tls-crypt>\n<tls-crypt-v2>\nup a\n</tls-crypt-v2>\n<pkcs12>\nup a\n</pkcs12>\n<extra-certs>\nup a\n"
     "</extra-certs>\n<http-proxy-user-pass>\nup a\n</http-proxy-user-pass>\n<secret>\nup a\n</secret>\nup b\n",
     "<cert>\nup a\n</cert>\n<key>\nup a\n</key>\n<tls-auth>\nup a\n</tls-auth>\n<tls-crypt>\nup a\n"
     "</tls-crypt>\n<tls-crypt-v2>\nup a\n</tls-crypt-v2>\n<pkcs12>\nup a\n</pkcs12>\n<extra-certs>\nup a\n"
     "</extra-certs>\n<http-proxy-user-pass>\nup a\n</http-proxy-user-pass>\n<secret>\nup a\n</secret>\n" +
         kB + "up b\n",
     1},
    {"a connection block gives no protection",
     "<connection>\nremote 1.2.3.4\nstatus s.txt\n</connection>\n",
     "<connection>\nremote 1.2.3.4\n" + kB + "status s.txt\n</connection>\n", 1},
    {"the closing tag of another block does not end it", "<ca>\n</key>\nup x\n</ca>\n",
     "<ca>\n</key>\nup x\n</ca>\n", 0},
    {"an unclosed key block keeps every following line and is closed before the floor",
     "<key>\nup x\nlog y\n", "<key>\nup x\nlog y\n</key>\r\n", 0},
    {"CR LF kept per line, LF per line, last line without end", "up a\r\nclient\nlog b\r\ndev tun",
     kB + "up a\r\nclient\n" + kB + "log b\r\ndev tun\n", 2},
    {"a final line end makes no extra line", "client\r\n", "client\r\n", 0},
    {"blank and white-space lines pass", "\n  \n\t\r\n", "\n  \n\t\r\n", 0},
    {"an opener on its own is never compared", "<up>x\n", "<up>x\n", 0},
};

class SanitizeTable : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeTable, RewritesEachLine) {
  const SanitizeCase& c = GetParam();
  const SanitizedOvpn result = SanitizeOvpnConfig(c.profile);
  // The whole rewritten text, line ends included, must match as well as the count.
  EXPECT_EQ(result.text, c.sanitized);
  EXPECT_EQ(result.blocked, c.blocked);
}

INSTANTIATE_TEST_SUITE_P(Profiles, SanitizeTable, ::testing::ValuesIn(kSanitizeCases));

// Always appended. It sets script-security to 1 and adds a pull-filter ignore for each of the 28
// listed directives, in list order, so the server cannot push them.
const std::string kFloor =
    "\r\n# KELVOR: hard security floor\r\nscript-security 1\r\n"
    "pull-filter ignore \"script-security\"\r\npull-filter ignore \"up\"\r\npull-filter ignore \"down\"\r\n"
    "pull-filter ignore \"route-up\"\r\npull-filter ignore \"route-pre-down\"\r\n"
    "pull-filter ignore \"ipchange\"\r\npull-filter ignore \"client-connect\"\r\n"
    "pull-filter ignore \"client-disconnect\"\r\npull-filter ignore \"learn-address\"\r\n"
    "pull-filter ignore \"tls-verify\"\r\npull-filter ignore \"plugin\"\r\npull-filter ignore \"management\"\r\n"
    "pull-filter ignore \"management-client\"\r\npull-filter ignore \"management-hold\"\r\n"
    "pull-filter ignore \"management-query-passwords\"\r\npull-filter ignore \"management-external-cert\"\r\n"
    "pull-filter ignore \"management-external-key\"\r\npull-filter ignore \"setenv\"\r\n"
    "pull-filter ignore \"setenv-safe\"\r\npull-filter ignore \"lladdr\"\r\npull-filter ignore \"tmp-dir\"\r\n"
    "pull-filter ignore \"cd\"\r\npull-filter ignore \"log\"\r\npull-filter ignore \"log-append\"\r\n"
    "pull-filter ignore \"writepid\"\r\npull-filter ignore \"status\"\r\npull-filter ignore \"daemon\"\r\n"
    "pull-filter ignore \"chroot\"\r\n";
// Each group from here on is appended only when its word does not appear in the profile.
const std::string kDriver = "\r\n# KELVOR: use Wintun (bundled wintun.dll)\r\nwindows-driver wintun\r\n";
const std::string kOutsideDns = "pull-filter ignore \"block-outside-dns\"\r\n";
const std::string kDevNode = "\r\n# KELVOR: pin to our managed Wintun adapter\r\ndev-node \"KELVOR-OpenVPN\"\r\n";
const std::string kIpWin32 = "\r\n# KELVOR: force IP Helper API for adapter IP assignment\r\nip-win32 ipapi\r\n";
const std::string kRouteMethod = "route-method ipapi\r\n";
const std::string kRouteDelay = "route-delay 2\r\n";
// Appended last, and only when LAN blocking is asked for. It ignores pushed routes to the three
// private IPv4 ranges.
const std::string kLan =
    "\r\n# KELVOR: block private LAN while connected\r\npull-filter ignore route 10.0.0.0 255.0.0.0\r\n"
    "pull-filter ignore route 172.16.0.0 255.240.0.0\r\npull-filter ignore route 192.168.0.0 255.255.0.0\r\n";

struct FloorCase {
  const char* name;
  std::string profile;
  bool block_lan;
  std::string appended;
};

std::ostream& operator<<(std::ostream& out, const FloorCase& c) { return out << c.name; }

// A group is dropped when its word appears anywhere in the text: in a comment, in a blocked line,
// inside an inline block, or all six words on one line. The check reads the raw text, not parsed
// directives. The order is floor, driver, outside DNS, device node, IP Helper setting, route
// method, route delay, then LAN.
const FloorCase kFloorCases[] = {
    {"every group", "client\n", false,
     kFloor + kDriver + kOutsideDns + kDevNode + kIpWin32 + kRouteMethod + kRouteDelay},
    {"LAN filters last", "client\n", true,
     kFloor + kDriver + kOutsideDns + kDevNode + kIpWin32 + kRouteMethod + kRouteDelay + kLan},
    {"windows-driver in a comment", "# windows-driver tap\n", false,
     kFloor + kOutsideDns + kDevNode + kIpWin32 + kRouteMethod + kRouteDelay},
    {"block-outside-dns", "block-outside-dns\n", false,
     kFloor + kDriver + kDevNode + kIpWin32 + kRouteMethod + kRouteDelay},
    {"dev-node in a blocked line", "# KELVOR-blocked: up dev-node\n", false,
     kFloor + kDriver + kOutsideDns + kIpWin32 + kRouteMethod + kRouteDelay},
    {"ip-win32 inside an inline block", "<ca>\nip-win32\n</ca>\n", false,
     kFloor + kDriver + kOutsideDns + kDevNode + kRouteMethod + kRouteDelay},
    {"route-method", "route-method exe\n", false, kFloor + kDriver + kOutsideDns + kDevNode + kIpWin32 + kRouteDelay},
    {"route-delay", "route-delay 5\n", true, kFloor + kDriver + kOutsideDns + kDevNode + kIpWin32 + kRouteMethod + kLan},
    {"all six words present", "windows-driver block-outside-dns dev-node ip-win32 route-method route-delay\n", false,
     kFloor},
};

class FloorTable : public ::testing::TestWithParam<FloorCase> {};

TEST_P(FloorTable, AppendsTheFloorAndTheAbsentGroups) {
  const FloorCase& c = GetParam();
  // The profile itself comes back untouched, with only the floor and the absent groups appended.
  EXPECT_EQ(AppendSecurityFloor(c.profile, c.block_lan), c.profile + c.appended);
}

INSTANTIATE_TEST_SUITE_P(Profiles, FloorTable, ::testing::ValuesIn(kFloorCases));

// profile is the input; host is the expected result.
struct HostCase {
  const char* name;
  std::string profile;
  std::string host;
};

std::ostream& operator<<(std::ostream& out, const HostCase& c) { return out << c.name; }

// The first uncommented line whose first word is exactly "remote" and which has a host decides.
// Quotes around the host are dropped, but a lone quote is returned as it is. Blanks, tabs and CR
// LF are allowed. "remote-random" and "remote-cert-tls" do not count. An empty string means no
// remote line was found.
const HostCase kHostCases[] = {
    {"first remote line", "client\nremote 198.51.100.7 1194 udp\nremote 203.0.113.1\n", "198.51.100.7"},
    {"quoted with a port", "remote \"vpn.example.com\" 443\n", "vpn.example.com"},
    {"after blanks, tab and CR LF", "\r\n  \tremote\tvpn.example.org\r\n", "vpn.example.org"},
    {"commented remotes are passed over", ";remote 1.1.1.1\n# remote 2.2.2.2\nremote 3.3.3.3\n", "3.3.3.3"},
    {"remote-random is no remote line", "remote-random\nremote-cert-tls server\nremote 4.4.4.4\n", "4.4.4.4"},
    {"a remote line without a host is passed over", "remote \r\nremote 5.5.5.5\n", "5.5.5.5"},
    {"a lone quote stays", "remote \"\n", "\""},
    {"no remote line", "client\ndev tun\n", ""},
    {"remote alone is no remote line", "remote\n", ""},
};

class HostTable : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostTable, FindsTheServerHost) {
  // Each case checks only the host string, for the whole profile given as one text.
  EXPECT_EQ(ExtractServerHost(GetParam().profile), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(Profiles, HostTable, ::testing::ValuesIn(kHostCases));

}  // namespace
