// The four IVpnManager channels through an in-memory messenger: their names,
// every reply the handlers give, and what reaches the manager.
#include <any>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <flutter/encodable_value.h>

#include "fake_messenger.h"
#include "pigeon_codec.h"
#include "vpn_manager_api.h"

namespace {

using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using plugin_test::B;
using plugin_test::Bytes;
using plugin_test::FakeMessenger;
using namespace vpn_plugin;

// A name is the prefix, the interface and the method. An empty suffix adds nothing, and a
// non-empty suffix is appended after a dot, as the set-up test checks.
const std::string kStart = "dev.flutter.pigeon.vpn_plugin.IVpnManager.start";
const std::string kStop = "dev.flutter.pigeon.vpn_plugin.IVpnManager.stop";
const std::string kUpdate = "dev.flutter.pigeon.vpn_plugin.IVpnManager.updateConfiguration";
const std::string kGetState = "dev.flutter.pigeon.vpn_plugin.IVpnManager.getCurrentState";

// Records every call; answers what the test sets.
class RecordingManager : public IVpnManager {
 public:
  // The call is recorded before throwing or answering, so it shows in calls even when Start
  // throws.
  std::optional<ApiError> Start(const std::string& server_name, const std::string& config) override {
    calls.push_back("Start(" + server_name + "," + config + ")");
    if (throw_text) throw std::runtime_error(*throw_text);
    return error;
  }
  std::optional<ApiError> Stop() override {
    calls.push_back("Stop()");
    return error;
  }
  // Absent arguments arrive as null pointers and are recorded as <absent>, which keeps them apart
  // from empty strings.
  std::optional<ApiError> UpdateConfiguration(const std::string* server_name,
                                              const std::string* config) override {
    calls.push_back("UpdateConfiguration(" + (server_name ? *server_name : "<absent>") + "," +
                    (config ? *config : "<absent>") + ")");
    return error;
  }
  std::variant<VpnManagerState, ApiError> GetCurrentState() override {
    calls.push_back("GetCurrentState()");
    // A set error is returned as the variant's error alternative, in place of the state.
    if (error) return *error;
    return state;
  }

  std::vector<std::string> calls;
  // One error shared by all four methods. When set, every call answers it instead of success.
  std::optional<ApiError> error;
  // Only Start throws this text, as a std::runtime_error.
  std::optional<std::string> throw_text;
  // The state answered by GetCurrentState while no error is set.
  VpnManagerState state = VpnManagerState::kDisconnected;
};

// Shorthands for building list and string values in the tables.
EncodableValue L(EncodableList items) { return EncodableValue(std::move(items)); }
EncodableValue S(const char* text) { return EncodableValue(text); }
// A default-constructed EncodableValue is null.
const EncodableValue kNull;

// The reply when reading the message or the manager throws: a three-item list of the exception's
// text, then "Error", then null.
EncodableValue ExceptionReply(const char* text) { return L({S(text), S("Error"), kNull}); }

class ApiChannelsTest : public testing::Test {
 protected:
  // Registers all four handlers on the fake messenger with no suffix, bound to manager_.
  void SetUp() override { IVpnManager::SetUpApiChannels(&messenger_, &manager_, ""); }

  // Sends `message` in the API codec; the decoded reply, or nullopt for an
  // empty or missing one.
  std::optional<EncodableValue> Call(const std::string& channel, const EncodableValue& message) {
    // Dereferences the encoded bytes, so every message passed here must be encodable by the API
    // codec.
    return CallRaw(channel, *GetApiCodec().EncodeMessage(message));
  }

  std::optional<EncodableValue> CallRaw(const std::string& channel, const Bytes& message) {
    std::optional<Bytes> reply = messenger_.Deliver(channel, message);
    // The wrapper sends an empty reply for a message it could not decode. That reply is folded
    // into nullopt together with a missing reply.
    if (!reply || reply->empty()) return std::nullopt;
    std::unique_ptr<EncodableValue> decoded = GetApiCodec().DecodeMessage(*reply);
    if (!decoded) return std::nullopt;
    return *decoded;
  }

  FakeMessenger messenger_;
  RecordingManager manager_;
};

struct StartCase {
  const char* name;
  EncodableValue message;
  EncodableValue reply;
  std::vector<std::string> calls;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// Combines the channel fixture with a table of Start cases.
class StartChannelTest : public ApiChannelsTest, public testing::WithParamInterface<StartCase> {};

TEST_P(StartChannelTest, AnswersAndCallsStartOnlyWithTwoStrings) {
  EXPECT_EQ(Call(kStart, GetParam().message), std::optional<EncodableValue>(GetParam().reply));
  EXPECT_EQ(manager_.calls, GetParam().calls);
}

// Success is a one-item list holding null. Items 0 and 1 are read by position, so extra items are
// ignored. The name's null check comes before the config is read, so a lone null reports the name.
// A short list fails at the subscript and a non-list fails the variant access. Start is never
// called when reading fails.
INSTANTIATE_TEST_SUITE_P(
    Table, StartChannelTest,
    testing::Values(
        StartCase{"TwoStrings", L({S("srv"), S("cfg")}), L({kNull}), {"Start(srv,cfg)"}},
        StartCase{"LaterItemsNotRead", L({S("srv"), S("cfg"), EncodableValue(7)}), L({kNull}),
                  {"Start(srv,cfg)"}},
        StartCase{"NullServerName", L({kNull, S("x")}),
                  ExceptionReply("server_name_arg unexpectedly null."), {}},
        // A null name is answered before the missing config is noticed.
        StartCase{"NullServerNameAlone", L({kNull}),
                  ExceptionReply("server_name_arg unexpectedly null."), {}},
        StartCase{"NullConfig", L({S("a"), kNull}), ExceptionReply("config_arg unexpectedly null."),
                  {}},
        StartCase{"OneItem", L({S("a")}), ExceptionReply("invalid vector subscript"), {}},
        StartCase{"EmptyList", L({}), ExceptionReply("invalid vector subscript"), {}},
        StartCase{"Map", EncodableValue(EncodableMap{{S("a"), S("b")}}),
                  ExceptionReply("bad variant access"), {}},
        StartCase{"NullMessage", kNull, ExceptionReply("bad variant access"), {}},
        StartCase{"ServerNameNotAString", L({EncodableValue(5), S("x")}),
                  ExceptionReply("bad variant access"), {}},
        StartCase{"ConfigNotAString", L({S("a"), EncodableValue(true)}),
                  ExceptionReply("bad variant access"), {}}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// A returned ApiError goes back as its code, message and details in that order on all four
// channels. Each channel called the manager exactly once.
TEST_F(ApiChannelsTest, ErrorsOfTheManagerAreAnsweredAsCodeMessageDetails) {
  manager_.error = ApiError{"binary_not_found", "trusttunnel_client.exe not found in C:\\x", kNull};
  const EncodableValue reply = L({S("binary_not_found"), S("trusttunnel_client.exe not found in C:\\x"), kNull});
  EXPECT_EQ(Call(kStart, L({S("a"), S("b")})), reply);
  EXPECT_EQ(Call(kStop, kNull), reply);
  EXPECT_EQ(Call(kUpdate, L({S("a"), S("b")})), reply);
  EXPECT_EQ(Call(kGetState, kNull), reply);
  EXPECT_EQ(manager_.calls.size(), 4u);
}

// A std::exception thrown by the manager is caught and its what() text returned as the exception
// reply.
TEST_F(ApiChannelsTest, AStandardExceptionOfTheManagerIsAnErrorReply) {
  manager_.throw_text = "engine exploded";
  EXPECT_EQ(Call(kStart, L({S("a"), S("b")})), ExceptionReply("engine exploded"));
}

struct UpdateCase {
  const char* name;
  EncodableValue message;
  EncodableValue reply;
  std::vector<std::string> calls;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdateChannelTest : public ApiChannelsTest, public testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateChannelTest, PassesStringsAndTreatsAnythingElseAsAbsent) {
  EXPECT_EQ(Call(kUpdate, GetParam().message), std::optional<EncodableValue>(GetParam().reply));
  EXPECT_EQ(manager_.calls, GetParam().calls);
}

// Unlike Start, any item that is not a string (null, a number or a custom value) reaches the
// manager as a null pointer. Only the list length is enforced.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateChannelTest,
    testing::Values(
        UpdateCase{"TwoStrings", L({S("n"), S("c")}), L({kNull}), {"UpdateConfiguration(n,c)"}},
        UpdateCase{"Numbers", L({EncodableValue(1), EncodableValue(2)}), L({kNull}),
                   {"UpdateConfiguration(<absent>,<absent>)"}},
        UpdateCase{"NullAndString", L({kNull, S("c")}), L({kNull}),
                   {"UpdateConfiguration(<absent>,c)"}},
        UpdateCase{"CustomValues",
                   L({EncodableValue(CustomEncodableValue(VpnManagerState::kConnected)), S("c")}),
                   L({kNull}), {"UpdateConfiguration(<absent>,c)"}},
        UpdateCase{"OneItem", L({S("n")}), ExceptionReply("invalid vector subscript"), {}},
        UpdateCase{"NotAList", S("n"), ExceptionReply("bad variant access"), {}}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return info.param.name; });

TEST_F(ApiChannelsTest, StopIgnoresItsMessage) {
  // Stop's message is never read, so null, a number or a list all get the one-item success reply.
  for (const EncodableValue& message : {kNull, EncodableValue(3), L({S("x")})}) {
    EXPECT_EQ(Call(kStop, message), L({kNull}));
  }
  EXPECT_EQ(manager_.calls, (std::vector<std::string>{"Stop()", "Stop()", "Stop()"}));
}

TEST_F(ApiChannelsTest, GetCurrentStateAnswersTheStateAsType129) {
  // An empty message is accepted. The reply is a one-item list (12, 1) holding type 129 with an
  // int32 (tag 3), so kDisconnected is written as 0.
  EXPECT_EQ(messenger_.Deliver(kGetState, {}), B({12, 1, 129, 3, 0, 0, 0, 0}));
  manager_.state = VpnManagerState::kConnected;
  // The string in the message is ignored, and kConnected is written as 2.
  EXPECT_EQ(messenger_.Deliver(kGetState, B({12, 1, 7, 1, 'x'})), B({12, 1, 129, 3, 2, 0, 0, 0}));
  EXPECT_EQ(manager_.calls, (std::vector<std::string>{"GetCurrentState()", "GetCurrentState()"}));
}

// A message the codec cannot read never reaches the handler: the sender
// gets the wrapper's empty reply and the manager is not called.
TEST_F(ApiChannelsTest, AnUndecodableMessageGetsAnEmptyReply) {
  // These are a state whose value is a string, a field error that is null, and a list claiming
  // five items with no bytes after it. Each fails to decode, so each gets an empty reply.
  for (const Bytes& message : {B({12, 2, 7, 1, 'a', 129, 7, 0}), B({12, 2, 134, 0, 0}), B({12, 5})}) {
    EXPECT_EQ(messenger_.Deliver(kStart, message), Bytes{});
  }
  EXPECT_TRUE(manager_.calls.empty());
  // The channel still serves the next message.
  EXPECT_EQ(Call(kStart, L({S("a"), S("b")})), L({kNull}));
}

// A null manager is what clears the handlers, one per unsuffixed name, in the same order they were
// set.
TEST(ApiChannelsSetUpTest, NamesFollowThePrefixAndSuffixAndNullRemovesThem) {
  FakeMessenger messenger;
  RecordingManager manager;
  IVpnManager::SetUpApiChannels(&messenger, &manager, "");
  IVpnManager::SetUpApiChannels(&messenger, &manager, "second");
  IVpnManager::SetUpApiChannels(&messenger, nullptr, "");
  // The suffixed set is untouched by the clear, so suffixes keep separate registrations.
  EXPECT_EQ(messenger.Registrations(),
            (std::vector<std::string>{
                "set " + kStart, "set " + kStop, "set " + kUpdate, "set " + kGetState,
                "set " + kStart + ".second", "set " + kStop + ".second", "set " + kUpdate + ".second",
                "set " + kGetState + ".second", "clear " + kStart, "clear " + kStop,
                "clear " + kUpdate, "clear " + kGetState}));
  EXPECT_FALSE(messenger.HasHandler(kStart));
  // A channel with no handler gives no reply at all, unlike the empty reply sent for an
  // undecodable message.
  EXPECT_EQ(messenger.Deliver(kStop, {}), std::nullopt);
  EXPECT_TRUE(manager.calls.empty());
  EXPECT_TRUE(messenger.HasHandler(kStop + ".second"));
}

}  // namespace
