// Profiles written to get code loaded, a script run, another file read or a
// file written past the sanitiser, in the forms openvpn.exe itself accepts:
// a leading "--", quoted or escaped names, blanks and tabs before them,
// inline blocks and the ends of inline blocks. Each hostile line must come
// out commented, and the lines around it untouched.
#include "openvpn_profile.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

// name labels the case in test output; line holds the hostile text.
struct HostileCase {
  const char* name;
  std::string line;  // one line, written between two harmless ones
};

// Lets gtest print a case by its name when a test fails.
std::ostream& operator<<(std::ostream& out, const HostileCase& c) { return out << c.name; }

// Each entry names a listed directive in a form openvpn.exe still reads, but a plain first-word
// comparison would miss. The forms include a leading "--", quotes around the whole word or part of
// it, a backslash inside the word, and leading blanks, tabs or a form feed. Others put a vertical
// tab or '#' right after the word, or give the directive as an inline block opener.
const HostileCase kHostileCases[] = {
    {"up with a dash pair", "--up C:\\evil.bat"},
    {"script-security with a dash pair", "--script-security 2"},
    {"route-up with a dash pair after a tab", "\t--route-up evil.bat"},
    {"down quoted", "\"down\" evil.bat"},
    {"up single-quoted", "'up' evil.bat"},
    {"up half quoted", "u\"p\" evil.bat"},
    {"up with an escaped letter", "u\\p evil.bat"},
    {"client-connect quoted after blanks", "   \"client-connect\" evil.bat"},
    {"dash pair inside quotes", "\"--ipchange\" evil.bat"},
    {"up before a comment sign", "up#x evil.bat"},
    {"up before a vertical tab", "up\vevil.bat"},
    {"tls-verify after a form feed", "\ftls-verify evil.bat"},
    {"learn-address", "learn-address evil.bat"},
    {"route-pre-down", "  route-pre-down evil.bat"},
    {"client-disconnect with a dash pair", "--client-disconnect evil.bat"},
    {"plugin", "plugin C:\\evil.dll"},
    {"plugin with a dash pair and quotes", "--\"plugin\" C:\\evil.dll"},
    {"pkcs11-providers", "pkcs11-providers C:\\evil.dll"},
    {"pkcs11-providers with a dash pair", "--pkcs11-providers C:\\evil.dll"},
    {"engine", "engine C:\\evil.dll"},
    {"providers", "providers evil legacy"},
    {"providers quoted after a tab", "\t\"providers\" evil"},
    {"config includes another profile", "config C:\\Users\\Public\\other.ovpn"},
    {"config with a dash pair", "--config \\\\host\\share\\other.ovpn"},
    {"win-sys runs route and netsh from another folder", "win-sys C:\\Users\\Public\\sys"},
    {"win-sys quoted after blanks", "   \"win-sys\" env"},
    {"replay-persist writes a file", "replay-persist C:\\Windows\\evil.dat"},
    {"tls-export-cert writes certificates", "--tls-export-cert C:\\Windows\\Tasks"},
    {"auth-user-pass-verify runs a script", "auth-user-pass-verify evil.bat via-file"},
    {"ifconfig-pool-persist writes a file", "ifconfig-pool-persist C:\\evil.txt 0"},
    {"setenv to reach a script's environment", "setenv PATH C:\\evil"},
    {"setenv-safe", "--setenv-safe X y"},
    {"management opens a control port", "management 0.0.0.0 7505"},
    {"management-client", "'management-client'"},
    {"log writes a file", "log C:\\Windows\\evil.txt"},
    {"log-append with a dash pair", "--log-append C:\\evil.txt"},
    {"status writes a file", "status C:\\evil.txt 1"},
    {"writepid writes a file", "\twritepid C:\\evil.txt"},
    {"tmp-dir", "tmp-dir C:\\evil"},
    {"cd", "--cd C:\\evil"},
    {"daemon", "\"daemon\""},
    {"plugin given inline", "<plugin>"},
    {"config given inline after blanks", "  <config>"},
    {"up given inline", "<up>"},
};

class HostileTable : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileTable, TheLineIsCommentedOut) {
  const HostileCase& c = GetParam();
  // Each case puts the line between two harmless lines with CR LF ends. The expected output puts
  // the blocked marker in front of that line only. The neighbours, and every line end, stay as
  // they were, and exactly one line is counted.
  const SanitizedOvpn result = SanitizeOvpnConfig("client\r\n" + c.line + "\r\nnobind\r\n");
  EXPECT_EQ(result.text, "client\r\n# KELVOR-blocked: " + c.line + "\r\nnobind\r\n");
  EXPECT_EQ(result.blocked, 1u);
}

INSTANTIATE_TEST_SUITE_P(Attempts, HostileTable, ::testing::ValuesIn(kHostileCases));

// profile is the input; sanitized is the exact expected output.
struct BlockEscapeCase {
  const char* name;
  std::string profile;
  std::string sanitized;
};

// Lets gtest print a case by its name when a test fails.
std::ostream& operator<<(std::ostream& out, const BlockEscapeCase& c) { return out << c.name; }

// Lines that an inline block would hide must not hide anything once the
// block is over for openvpn.exe.
const BlockEscapeCase kBlockEscapeCases[] = {
    {"a closing tag after other text ends the block", "<ca>\nx </ca>\nup evil.bat\n",
     "<ca>\nx </ca>\n# KELVOR-blocked: up evil.bat\n"},
    {"an opener followed by text opens no block", "<ca>x\nup evil.bat\n</ca>\n",
     "<ca>x\n# KELVOR-blocked: up evil.bat\n</ca>\n"},
    {"an unclosed block is closed before the floor", "<tls-auth>\nup evil.bat\n",
     "<tls-auth>\nup evil.bat\n</tls-auth>\r\n"},
    {"a connection block hides nothing", "<connection>\n--plugin evil.dll\n</connection>\n",
     "<connection>\n# KELVOR-blocked: --plugin evil.dll\n</connection>\n"},
};

class BlockEscapeTable : public ::testing::TestWithParam<BlockEscapeCase> {};

// Block tracking must follow openvpn.exe. A closing tag ends its block even after other text. An
// opener with text after it opens no block. An unclosed block keeps its contents and gets its
// closing tag, with CR LF, appended. A connection block gives no cover, so the directives inside
// it are still checked.
TEST_P(BlockEscapeTable, NoDirectiveHidesBehindABlock) {
  EXPECT_EQ(SanitizeOvpnConfig(GetParam().profile).text, GetParam().sanitized);
}

INSTANTIATE_TEST_SUITE_P(Attempts, BlockEscapeTable, ::testing::ValuesIn(kBlockEscapeCases));

TEST(HostileProfile, OtherLetterCaseAndLongerWordsStayAsTheyAre) {
  // Matching is exact and case-sensitive. "UP", "Plugin" and "Config" are not listed words, and
  // neither are the longer words "uptime" and "engines", so the profile comes back unchanged with
  // nothing counted.
  const std::string profile = "UP evil.bat\n--Plugin evil.dll\nConfig other.ovpn\nuptime 1\n--engines x\n";
  const SanitizedOvpn result = SanitizeOvpnConfig(profile);
  EXPECT_EQ(result.text, profile);
  EXPECT_EQ(result.blocked, 0u);
}

}  // namespace
