// Hostile input on KELVOR's own channels: the Windows utilities and the
// network probes. One KELVOR per group; after every case it still answers.
#include <gtest/gtest.h>

#include <string>

#include "hostile_group.h"
#include "hostile_launch.h"

namespace kelvor::e2e::hostile {
namespace {

using flutter::EncodableValue;
using Kind = driver::MethodReply::Kind;

// The ping and stats channels belong to one KELVOR, so the probe test launches on kStats and then
// waits separately for the ping handler.
const std::string kUtil = "kelvor_app/windows_util";
const std::string kPing = "native_ping_channel";
const std::string kStats = "kelvor_app/network_stats";

// Keys built with Text compare equal to the keys MapOf stores, which ExpectCounters relies on when
// it counts bytesIn and bytesOut.
EncodableValue Text(const std::string& text) { return EncodableValue(text); }

void ExpectBool(const driver::MethodReply& reply) {
  // ASSERT ends the check on any other reply and prints the error code and message; only the type
  // of the value is checked, not whether it is true or false.
  ASSERT_EQ(reply.kind, Kind::kSuccess) << reply.error_code << " " << reply.error_message;
  EXPECT_TRUE(std::holds_alternative<bool>(reply.value));
}

void ExpectFalseOrInvalidArgs(const driver::MethodReply& reply) {
  // Either refusal or a plain false passes; a success carrying anything but false fails.
  if (reply.kind == Kind::kError) {
    EXPECT_EQ(reply.error_code, "INVALID_ARGS");
    return;
  }
  ASSERT_EQ(reply.kind, Kind::kSuccess);
  EXPECT_EQ(reply.value, EncodableValue(false));
}

// A ping answers -1 (nothing answers at these hosts) or refuses the
// arguments; nothing else.
void ExpectMinusOneOrInvalidArgs(const driver::MethodReply& reply) {
  if (reply.kind == Kind::kError) {
    EXPECT_EQ(reply.error_code, "INVALID_ARGS");
    return;
  }
  ASSERT_EQ(reply.kind, Kind::kSuccess);
  EXPECT_EQ(reply.value, EncodableValue(int32_t{-1}));
}

void ExpectCounters(const driver::MethodReply& reply) {
  // Only the shape is checked, exactly the two counter keys, never their values, since the real
  // counters change between calls.
  ASSERT_EQ(reply.kind, Kind::kSuccess);
  const auto* map = std::get_if<flutter::EncodableMap>(&reply.value);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(map->count(Text("bytesIn")), 1u);
  EXPECT_EQ(map->count(Text("bytesOut")), 1u);
}

TEST(HostileOwnChannels, WindowsUtilitiesAnswerEveryHostileCall) {
  KelvorRun run("hostile-util");
  ASSERT_TRUE(LaunchForGroup(run, kUtil));
  HostileGroup group(run, "windows_util", [&] {
    // The check handed to the group asks isAdmin with a 15-second limit and reports only whether
    // the reply was ok.
    return run.driver().Invoke(kUtil, "isAdmin", EncodableValue(), std::chrono::seconds(15)).ok();
  });
  // The garbage is built around a real method name, so the cases that begin with a valid name
  // reach the decoding of the arguments.
  for (const NamedBytes& garbage : CodecGarbage("applyWebRtcPolicy")) {
    group.Raw(garbage.name, kUtil, garbage.bytes);
  }
  // The refused policy is a value of outside origin that reaches a console
  // line and nothing else.
  for (const NamedText& text : HostileTexts()) {
    group.Call("policy " + text.name, kUtil, "applyWebRtcPolicy", MapOf({{"policy", Text(text.text)}}),
               ExpectFalseOrInvalidArgs);
  }
  for (const NamedValue& wrong : WrongTypes()) {
    group.Call("policy as " + wrong.name, kUtil, "applyWebRtcPolicy", MapOf({{"policy", wrong.value}}),
               For(wrong, ExpectFalseOrInvalidArgs));
    // Here the wrong value is the whole argument rather than one field of a map.
    group.Call("policy arguments " + wrong.name, kUtil, "applyWebRtcPolicy", wrong.value,
               For(wrong, ExpectFalseOrInvalidArgs));
    // A bool true registers the task, anything else removes it; the last
    // case leaves none.
    group.Call("launch at startup as " + wrong.name, kUtil, "setLaunchAtStartup",
               MapOf({{"enabled", wrong.value}}), For(wrong, ExpectBool));
    // These methods take no arguments, so any value, even an undecodable one, must leave their
    // answers unchanged in type.
    for (const char* method : {"isAdmin", "clearWebRtcPolicy", "isLaunchAtStartup"}) {
      group.Call(std::string(method) + " with " + wrong.name, kUtil, method, wrong.value, For(wrong, ExpectBool));
    }
  }
  // Elevated already: answers true and keeps running, whatever it is given.
  group.Call("restartAsAdmin with a string", kUtil, "restartAsAdmin", Text("& echo KVINJ"), ExpectBool);
  // Names close to real ones: empty, a trailing newline, other case, one invalid byte and an
  // appended command; each must miss, so lookup is by the exact name.
  for (const char* method : {"", "isAdmin\n", "isadmin", "\xff", "restartAsAdmin & echo KVINJ"}) {
    group.Call(std::string("method '") + method + "'", kUtil, method, EncodableValue(),
               [](const driver::MethodReply& reply) { EXPECT_EQ(reply.kind, Kind::kNotImplemented); });
  }
  // The bool entry of WrongTypes registered the task and later entries of other types must have
  // removed it, so a non-bool value that registered it shows here as true.
  EXPECT_EQ(run.driver().Invoke(kUtil, "isLaunchAtStartup", EncodableValue(), std::chrono::seconds(15)).value,
            EncodableValue(false));
  group.Finish();
  run.Kill();
}

TEST(HostileOwnChannels, NetworkProbesAnswerEveryHostileCall) {
  KelvorRun run("hostile-probe");
  ASSERT_TRUE(LaunchForGroup(run, kStats));
  ASSERT_TRUE(run.WaitForHandler(kPing));
  HostileGroup group(run, "network probe", [&] {
    return run.driver().Invoke(kStats, "getNetworkBytes", EncodableValue(), std::chrono::seconds(15)).ok();
  });
  // Each channel gets garbage built with its own method name.
  for (const NamedBytes& garbage : CodecGarbage("tcpPing")) group.Raw("ping " + garbage.name, kPing, garbage.bytes);
  for (const NamedBytes& garbage : CodecGarbage("getNetworkBytes")) {
    group.Raw("stats " + garbage.name, kStats, garbage.bytes);
  }
  // Port 9 of the loopback refuses at once; short time-outs keep a host
  // that does resolve from holding the case.
  for (const NamedText& text : HostileTexts()) {
    group.Call("tcp host " + text.name, kPing, "tcpPing",
               MapOf({{"host", Text(text.text)}, {"port", EncodableValue(9)}, {"timeout", EncodableValue(300)}}),
               ExpectMinusOneOrInvalidArgs);
    group.Call("icmp host " + text.name, kPing, "icmpPing",
               MapOf({{"host", Text(text.text)}, {"timeout", EncodableValue(300)}}), ExpectMinusOneOrInvalidArgs);
    group.Call("interface " + text.name, kStats, "getNetworkBytes", MapOf({{"interface", Text(text.text)}}),
               ExpectCounters);
  }
  for (const NamedValue& wrong : WrongTypes()) {
    group.Call("tcp arguments " + wrong.name, kPing, "tcpPing", wrong.value, For(wrong, ExpectMinusOneOrInvalidArgs));
    group.Call("tcp host as " + wrong.name, kPing, "tcpPing", MapOf({{"host", wrong.value}}),
               For(wrong, ExpectMinusOneOrInvalidArgs));
    // With a valid host only the type of the port is wrong, so any int32 answer passes, not just
    // -1.
    group.Call("tcp port and time-out as " + wrong.name, kPing, "tcpPing",
               MapOf({{"host", Text("127.0.0.1")}, {"port", wrong.value}, {"timeout", EncodableValue(300)}}),
               For(wrong, [](const driver::MethodReply& reply) {
                 ASSERT_EQ(reply.kind, Kind::kSuccess);
                 EXPECT_TRUE(std::holds_alternative<int32_t>(reply.value));
               }));
    group.Call("icmp arguments " + wrong.name, kPing, "icmpPing", wrong.value, For(wrong, ExpectMinusOneOrInvalidArgs));
    group.Call("stats arguments " + wrong.name, kStats, "getNetworkBytes", wrong.value, For(wrong, ExpectCounters));
    group.Call("interface as " + wrong.name, kStats, "getNetworkBytes", MapOf({{"interface", wrong.value}}),
               For(wrong, ExpectCounters));
  }
  // Time-outs at the ends of the range: a refused port answers at once,
  // and a negative time-out never waits.
  for (const EncodableValue& timeout :
       {EncodableValue(int64_t{INT64_MIN}), EncodableValue(int64_t{INT64_MAX}), EncodableValue(INT32_MIN),
        EncodableValue(INT32_MAX)}) {
    // All four extremes share one case name; the first two are int64 values and the last two
    // int32, so both integer widths reach the time-out parsing.
    group.Call("extreme time-out", kPing, "tcpPing",
               MapOf({{"host", Text("127.0.0.1")}, {"port", EncodableValue(9)}, {"timeout", timeout}}),
               ExpectMinusOneOrInvalidArgs);
  }
  group.Finish();
  run.Kill();
}

}  // namespace
}  // namespace kelvor::e2e::hostile
