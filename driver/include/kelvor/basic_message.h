// Basic message channels from the driver's side (the pigeon channels of the
// plug-in): one value out, one value back, in the standard message codec.
// Custom values (type bytes 128 and up) travel as WireCustom, their type
// byte and the standard value that follows it, so a test can write and read
// any custom type without the native side's own classes.
#ifndef KELVOR_DRIVER_BASIC_MESSAGE_H_
#define KELVOR_DRIVER_BASIC_MESSAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "flutter/encodable_value.h"
#include "flutter/standard_message_codec.h"
#include "kelvor/driver.h"

namespace kelvor::driver {

struct WireCustom {
  uint8_t type;
  flutter::EncodableValue payload;
};

// A custom value of `type` carrying `payload`.
flutter::EncodableValue Custom(uint8_t type, flutter::EncodableValue payload);

// The standard codec that reads and writes WireCustom for type bytes 128 to
// 255. Reading a custom type reads exactly one standard value after it.
const flutter::StandardMessageCodec& WireCustomCodec();

struct MessageAnswer {
  enum class Kind {
    kValue,      // a reply that decodes
    kEmpty,      // an empty reply: no handler, or one that could not decode
    kNoReply,    // time-out or disconnect
    kMalformed,  // a reply the codec cannot read
  };
  Kind kind = Kind::kNoReply;
  flutter::EncodableValue value;
  std::vector<uint8_t> bytes;  // the reply as it came
};

// Encodes `message` with WireCustomCodec, sends it and decodes the reply.
MessageAnswer SendBasicMessage(Driver& driver, std::string_view channel,
                          const flutter::EncodableValue& message, Timeout timeout);
// The same with bytes the test built itself.
MessageAnswer SendBasicMessageBytes(Driver& driver, std::string_view channel,
                               std::vector<uint8_t> message, Timeout timeout);

// A decoded value as text, as FormatValueText writes it, with each custom
// value as "#<type>(<payload>)": lets tests compare decoded values whole.
std::string FormatWireText(const flutter::EncodableValue& value);

}  // namespace kelvor::driver

#endif  // KELVOR_DRIVER_BASIC_MESSAGE_H_
