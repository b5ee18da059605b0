/*
 * Serves the IVpnManager interface over four basic message channels, one for each entry of
 * kMethods. SetUpApiChannels builds each channel's name from the prefix, the method name and an
 * optional suffix, then installs a handler made by that entry's factory, or removes the handler
 * when api is null. Each handler decodes the message's argument list, calls the manager and wraps
 * the outcome in a list reply: one element on success, three on an error.
 */
#include "vpn_manager_api.h"

#include <exception>
#include <functional>
#include <utility>

#include <flutter/basic_message_channel.h>
#include <flutter/encodable_value.h>

#include "pigeon_codec.h"
#include "shape_checks.h"

namespace vpn_plugin {

namespace {

using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableValue;

// Error replies are [code, message, details]; the argument and exception
// errors put their text first and "Error" second.
EncodableValue ErrorReply(const ApiError& error) {
  return EncodableValue(
      EncodableList{EncodableValue(error.code), EncodableValue(error.message), error.details});
}

EncodableValue ExceptionReply(const std::string& text) {
  // Used both for a caught std::exception and for a null argument in HandleStart, so the user
  // interface sees the same shape either way.
  return EncodableValue(
      EncodableList{EncodableValue(text), EncodableValue("Error"), EncodableValue()});
}

// With no value given, the single element is null, which is what start, stop and
// updateConfiguration send on success.
EncodableValue SuccessReply(EncodableValue value = EncodableValue()) {
  return EncodableValue(EncodableList{std::move(value)});
}

EncodableValue OutcomeReply(const std::optional<ApiError>& error) {
  return error ? ErrorReply(*error) : SuccessReply();
}

// Runs one call; a standard exception, a message of the wrong shape
// included, becomes its error reply. The reply is sent outside the try, so
// a reply never goes twice.
using Call = std::function<EncodableValue(const EncodableValue& message)>;

// The Call is moved into the lambda, so each channel's handler owns its own std::function and the
// api pointer captured in it.
flutter::MessageHandler<> Handler(Call call) {
  return [call = std::move(call)](const EncodableValue& message,
                                  const flutter::MessageReply<>& reply) {
    EncodableValue answer;
    try {
      answer = call(message);
    } catch (const std::exception& e) {
      answer = ExceptionReply(e.what());
    }
    // Reached after a normal return and after a caught std::exception alike; an exception of any
    // other type leaves the lambda before any reply is sent.
    reply(answer);
  };
}

EncodableValue HandleStart(IVpnManager* api, const EncodableValue& message) {
  // A message that is not a list, or an item of the wrong type, is expected to throw here and is
  // answered by Handler's catch.
  const auto& args = Expect<EncodableList>(message);
  const EncodableValue& server_name = ItemAt(args, 0);
  // A null argument is answered without throwing and Start is never called; for example [null,
  // "cfg"] gets ["server_name_arg unexpectedly null.", "Error", null].
  if (server_name.IsNull()) return ExceptionReply("server_name_arg unexpectedly null.");
  const auto& server_name_text = Expect<std::string>(server_name);
  const EncodableValue& config = ItemAt(args, 1);
  if (config.IsNull()) return ExceptionReply("config_arg unexpectedly null.");
  const auto& config_text = Expect<std::string>(config);
  return OutcomeReply(api->Start(server_name_text, config_text));
}

// Anything but a string counts as absent.
const std::string* OptionalText(const EncodableValue& value) {
  // Points into `value` itself, so the pointer is good only while the message lives, which covers
  // the UpdateConfiguration call it is passed to.
  return std::get_if<std::string>(&value);
}

EncodableValue HandleUpdateConfiguration(IVpnManager* api, const EncodableValue& message) {
  const auto& args = Expect<EncodableList>(message);
  const EncodableValue& server_name = ItemAt(args, 0);
  const EncodableValue& config = ItemAt(args, 1);
  // Neither argument is required: [null, 5] calls UpdateConfiguration(nullptr, nullptr) and still
  // gets a reply.
  return OutcomeReply(api->UpdateConfiguration(OptionalText(server_name), OptionalText(config)));
}

EncodableValue HandleGetCurrentState(IVpnManager* api) {
  std::variant<VpnManagerState, ApiError> state = api->GetCurrentState();
  if (const auto* error = std::get_if<ApiError>(&state)) return ErrorReply(*error);
  // The state is wrapped in a CustomEncodableValue so that the API codec, not the standard one,
  // writes it.
  return SuccessReply(CustomEncodableValue(std::get<VpnManagerState>(state)));
}

// Pairs a channel's method name with a factory that binds the manager into that method's Call.
struct Method {
  const char* name;
  Call (*make)(IVpnManager* api);
};

// The factories capture only the api pointer, so every Call stays valid only as long as that
// manager does.
const Method kMethods[] = {
    {"start",
     [](IVpnManager* api) -> Call {
       return [api](const EncodableValue& message) { return HandleStart(api, message); };
     }},
    {"stop",
     [](IVpnManager* api) -> Call {
       return [api](const EncodableValue&) { return OutcomeReply(api->Stop()); };
     }},
    {"updateConfiguration",
     [](IVpnManager* api) -> Call {
       return [api](const EncodableValue& message) {
         return HandleUpdateConfiguration(api, message);
       };
     }},
    {"getCurrentState",
     [](IVpnManager* api) -> Call {
       return [api](const EncodableValue&) { return HandleGetCurrentState(api); };
     }},
};

}  // namespace

void IVpnManager::SetUpApiChannels(flutter::BinaryMessenger* messenger, IVpnManager* api,
                                   const std::string& suffix) {
  // An empty suffix adds nothing; a suffix of "x" turns the start channel into kApiChannelPrefix +
  // "start.x".
  const std::string tail = suffix.empty() ? std::string() : "." + suffix;
  for (const Method& method : kMethods) {
    // The registration lives in the messenger; the channel object is only
    // the way to make it.
    flutter::BasicMessageChannel<> channel(messenger, kApiChannelPrefix + std::string(method.name) + tail,
                                           &GetApiCodec());
    if (api) {
      channel.SetMessageHandler(Handler(method.make(api)));
    } else {
      // A null handler on the same name unregisters it in the messenger, which is how the
      // plug-in's destructor detaches the manager.
      channel.SetMessageHandler(nullptr);
    }
  }
}

}  // namespace vpn_plugin
