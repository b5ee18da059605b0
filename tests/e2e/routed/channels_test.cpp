// The routed managers' channels as the user interface sees them: "init",
// "status", the argument errors of "start", methods they do not have, and
// the start of the engine this build has no worker for (OpenVPN).
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "routed_fixture.h"

namespace kelvor::e2e {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The three routed channels; the start-argument and unknown-method tests run the same checks on
// each of them, in this order.
constexpr const char* kRoutedChannels[] = {kHysteria2, kNaiveProxy, kOpenVpn};
// The runtime libraries removed in the missing-engine test; each one must produce its own OpenVPN
// warning line, in this array's order.
constexpr const char* kRuntimeDlls[] = {"libssl-3-x64.dll", "libcrypto-3-x64.dll",
                                        "libpkcs11-helper-1.dll"};

class RoutedChannelsTest : public RoutedTest {
 protected:
  // Builds the UTF-8 path of a file in this run's install folder, the same way the init log lines
  // print it, so expected lines match whichever folder the run uses.
  std::string Exe(const char* file) { return Utf8Path(run().folder().root() / file); }
};

TEST_F(RoutedChannelsTest, InitAnswersAndLogsWithTheEnginesMissing) {
  Prepare("routed-init-missing");
  for (const char* file : {"hysteria2.exe", "naive.exe", "openvpn.exe"}) {
    run().folder().Remove(file);
  }
  for (const char* dll : kRuntimeDlls) run().folder().Remove(dll);
  // Removing the data folders makes "init" create them again, which the check further down
  // confirms; the error_code lets an already absent folder pass without failing.
  for (const char* word : {"hysteria2", "naiveproxy", "openvpn"}) {
    std::error_code ignored;
    std::filesystem::remove_all(EngineDataFolder(word), ignored);
  }
  Launch();

  // With every binary absent, Hysteria2's init still succeeds and answers null, while NaiveProxy
  // and OpenVPN answer true.
  const driver::MethodReply hysteria2 = Call(kHysteria2, "init");
  ASSERT_TRUE(hysteria2.ok());
  EXPECT_TRUE(hysteria2.value.IsNull());
  const driver::MethodReply naive = Call(kNaiveProxy, "init");
  ASSERT_TRUE(naive.ok());
  EXPECT_EQ(naive.value, EncodableValue(true));
  const driver::MethodReply openvpn = Call(kOpenVpn, "init");
  ASSERT_TRUE(openvpn.ok());
  EXPECT_EQ(openvpn.value, EncodableValue(true));

  for (const char* word : {"hysteria2", "naiveproxy", "openvpn"}) {
    EXPECT_TRUE(std::filesystem::is_directory(EngineDataFolder(word))) << word;
  }
  // The OpenVPN admin line is the last expected one, so waiting for it means the whole init
  // sequence has been printed before stdout is read.
  ASSERT_TRUE(WaitForStdout("[OpenVPN/native] admin=", 10s));
  // Other threads (the start-up cleanup) may write between these lines, never
  // reorder them.
  std::vector<std::string> expected = {
      "KELVOR Hysteria2: init",
      "KELVOR Hysteria2: binary not found at " + Exe("hysteria2.exe"),
      "[NaiveProxy/native] init",
      "[NaiveProxy/native] binary NOT FOUND at " + Exe("naive.exe"),
      "[NaiveProxy/native] TUN available=",
      "[OpenVPN/native] init",
      "[OpenVPN/native] binary NOT FOUND at " + Exe("openvpn.exe")};
  // The wide dash in each warning is written as its UTF-8 bytes, to match the log text byte for
  // byte.
  for (const char* dll : kRuntimeDlls) {
    expected.push_back(std::string("[OpenVPN/native] missing runtime DLL: ") + dll +
                       " \xE2\x80\x94 openvpn.exe will crash on launch");
  }
  expected.push_back("[OpenVPN/native] admin=yes");
  ExpectLinesInOrder(StdoutLines(), expected);
  const std::vector<std::string> lines = StdoutLines();
  // The TUN availability value is left open, since it comes after the prefix; the same line must
  // still end its report with admin=yes.
  const std::ptrdiff_t tun_line = LineIndex(lines, "[NaiveProxy/native] TUN available=");
  ASSERT_GE(tun_line, 0);
  EXPECT_THAT(lines[tun_line], HasSubstr(" admin=yes"));
}

TEST_F(RoutedChannelsTest, InitFindsTheEnginesBesideTheProgram) {
  Prepare("routed-init-found");
  Launch();
  EXPECT_TRUE(Call(kHysteria2, "init").ok());
  EXPECT_TRUE(Call(kNaiveProxy, "init").ok());
  // NaiveProxy's TUN line comes last in its init log, so both engines' "binary found" lines are in
  // stdout once it appears.
  ASSERT_TRUE(WaitForStdout("[NaiveProxy/native] TUN available=", 10s));
  const std::vector<std::string> lines = StdoutLines();
  EXPECT_GE(LineIndex(lines, "KELVOR Hysteria2: binary found at " + Exe("hysteria2.exe")), 0);
  EXPECT_GE(LineIndex(lines, "[NaiveProxy/native] binary found at " + Exe("naive.exe")), 0);
}

TEST_F(RoutedChannelsTest, StartWithoutAMapIsRefusedAndSendsNoEvent) {
  Prepare("routed-start-args");
  Launch();
  // Three kinds of non-map arguments: a list, a string and null; each must get the same
  // INVALID_ARGS error on every channel.
  const EncodableValue not_maps[] = {
      EncodableValue(EncodableList{EncodableValue(std::string("hy2://a@b:1"))}),
      EncodableValue(std::string("hy2://a@b:1")), EncodableValue()};
  for (const char* channel : kRoutedChannels) {
    SCOPED_TRACE(channel);
    // Listening first lets the Events check at the end of the loop see any status event these
    // refused starts might send.
    Listen(channel);
    for (const EncodableValue& arguments : not_maps) {
      const driver::MethodReply reply = Call(channel, "start", arguments);
      EXPECT_EQ(reply.kind, driver::MethodReply::Kind::kError);
      EXPECT_EQ(reply.error_code, "INVALID_ARGS");
      EXPECT_EQ(reply.error_message, "Expected map arguments for start");
    }
    // Any event of those starts would have come before this reply.
    const driver::MethodReply status = Call(channel, "status");
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value, EncodableValue(std::string("DISCONNECTED")));
    EXPECT_TRUE(Events(channel).empty());
  }
}

TEST_F(RoutedChannelsTest, UnknownMethodsAreNotImplemented) {
  Prepare("routed-unknown");
  Launch();
  for (const char* channel : kRoutedChannels) {
    // "Start" and "STATUS" differ from the handled methods only by case, and the empty name is
    // checked too; all of them must answer not-implemented.
    for (const char* method : {"restart", "Start", "STATUS", ""}) {
      EXPECT_EQ(Call(channel, method).kind, driver::MethodReply::Kind::kNotImplemented)
          << channel << " " << method;
    }
  }
}

TEST_F(RoutedChannelsTest, OpenVpnWithoutAProfileReportsItsStartAsFailed) {
  Prepare("routed-no-worker");
  Launch();
  Listen(kOpenVpn);
  // The arguments hold only a url and no OpenVPN profile; the start is still accepted with null,
  // and the failure shows only in the events and the log.
  const EncodableMap args{{EncodableValue(std::string("url")),
                           EncodableValue(std::string("naive+https://u:p@example.com"))}};
  const driver::MethodReply reply = Call(kOpenVpn, "start", EncodableValue(args));
  EXPECT_TRUE(reply.ok());
  EXPECT_TRUE(reply.value.IsNull());
  // Waiting for the final status before reading the events means both status events have already
  // arrived.
  ASSERT_TRUE(WaitForStatus(kOpenVpn, "DISCONNECTED", 10s));
  // Each event is six strings: the elapsed time, four counters that are all zero here, and the
  // status word; a failed start gives exactly CONNECTING, then DISCONNECTED.
  EXPECT_THAT(Events(kOpenVpn),
              ElementsAre(ElementsAre("00:00:00", "0", "0", "0", "0", "CONNECTING"),
                          ElementsAre("00:00:00", "0", "0", "0", "0", "DISCONNECTED")));
  EXPECT_EQ(Call(kOpenVpn, "status").value, EncodableValue(std::string("DISCONNECTED")));
  EXPECT_TRUE(WaitForStdout(
      "[OpenVPN/native] Start aborted \xE2\x80\x94 empty ovpnConfig (backend returned no profile)", 10s));
}

}  // namespace
}  // namespace kelvor::e2e
