/*
 * Builds basic messages for the driver and reads their replies with a standard codec whose
 * serializer carries custom type bytes as WireCustom. SendBasicMessage encodes with that codec and
 * passes the bytes to SendBasicMessageBytes, which sends them through Driver::SendRaw and sorts
 * the reply into a MessageAnswer kind. FormatWireText prints decoded values, custom ones included.
 */
#include "kelvor/basic_message.h"

#include <any>
#include <memory>
#include <optional>
#include <utility>

#include "flutter/standard_codec_serializer.h"
#include "kelvor/value_text.h"

namespace kelvor::driver {

namespace {

class WireCustomSerializer : public flutter::StandardCodecSerializer {
 public:
  // Allocated once and never freed, so the serializer outlives every codec built on it.
  static const WireCustomSerializer& Instance() {
    static const WireCustomSerializer* const instance = new WireCustomSerializer();
    return *instance;
  }

  void WriteValue(const flutter::EncodableValue& value,
                  flutter::ByteStreamWriter* stream) const override {
    if (const auto* custom = std::get_if<flutter::CustomEncodableValue>(&value)) {
      // Only custom values that hold a WireCustom take this path. The payload is written by this
      // same method, so custom values nested inside it also get their own type byte.
      if (const auto* wire = std::any_cast<WireCustom>(&static_cast<const std::any&>(*custom))) {
        stream->WriteByte(wire->type);
        WriteValue(wire->payload, stream);
        return;
      }
    }
    StandardCodecSerializer::WriteValue(value, stream);
  }

 protected:
  flutter::EncodableValue ReadValueOfType(uint8_t type,
                                          flutter::ByteStreamReader* stream) const override {
    // Bytes 128 to 255 read exactly one following value as the payload; for example, byte 130
    // followed by a string gives WireCustom{130, string}.
    if (type < 128) return StandardCodecSerializer::ReadValueOfType(type, stream);
    return flutter::CustomEncodableValue(WireCustom{type, ReadValue(stream)});
  }

 private:
  WireCustomSerializer() = default;
};

}  // namespace

flutter::EncodableValue Custom(uint8_t type, flutter::EncodableValue payload) {
  return flutter::EncodableValue(flutter::CustomEncodableValue(WireCustom{type, std::move(payload)}));
}

const flutter::StandardMessageCodec& WireCustomCodec() {
  return flutter::StandardMessageCodec::GetInstance(&WireCustomSerializer::Instance());
}

MessageAnswer SendBasicMessage(Driver& driver, std::string_view channel,
                          const flutter::EncodableValue& message, Timeout timeout) {
  std::unique_ptr<std::vector<uint8_t>> bytes = WireCustomCodec().EncodeMessage(message);
  // If encoding fails, nothing is sent and the default answer, kNoReply, is returned.
  if (!bytes) return MessageAnswer{};
  return SendBasicMessageBytes(driver, channel, std::move(*bytes), timeout);
}

MessageAnswer SendBasicMessageBytes(Driver& driver, std::string_view channel,
                               std::vector<uint8_t> message, Timeout timeout) {
  MessageAnswer answer;
  std::optional<std::vector<uint8_t>> reply = driver.SendRaw(channel, std::move(message), timeout);
  // No reply (time-out, disconnect or a send that failed) leaves the kind at kNoReply with no
  // bytes.
  if (!reply) return answer;
  // The raw reply is kept for every kind below, so a test can inspect bytes that did not decode.
  answer.bytes = *reply;
  if (reply->empty()) {
    answer.kind = MessageAnswer::Kind::kEmpty;
    return answer;
  }
  std::unique_ptr<flutter::EncodableValue> value = WireCustomCodec().DecodeMessage(*reply);
  if (!value) {
    answer.kind = MessageAnswer::Kind::kMalformed;
    return answer;
  }
  answer.kind = MessageAnswer::Kind::kValue;
  answer.value = std::move(*value);
  return answer;
}

std::string FormatWireText(const flutter::EncodableValue& value) {
  // Lists and maps recurse here rather than in FormatValueText, which would print nested customs
  // as <custom>; for example, a list holding Custom(129, 7) prints as [#129(7)].
  if (const auto* list = std::get_if<flutter::EncodableList>(&value)) {
    std::string text = "[";
    for (size_t i = 0; i < list->size(); ++i) {
      if (i > 0) text += ", ";
      text += FormatWireText((*list)[i]);
    }
    return text + "]";
  }
  if (const auto* map = std::get_if<flutter::EncodableMap>(&value)) {
    std::string text = "{";
    bool first = true;
    for (const auto& [key, item] : *map) {
      if (!first) text += ", ";
      first = false;
      text += FormatWireText(key) + ": " + FormatWireText(item);
    }
    return text + "}";
  }
  if (const auto* custom = std::get_if<flutter::CustomEncodableValue>(&value)) {
    if (const auto* wire = std::any_cast<WireCustom>(&static_cast<const std::any&>(*custom))) {
      std::string text = "#";
      text += std::to_string(wire->type);
      text += "(";
      text += FormatWireText(wire->payload);
      text += ")";
      return text;
    }
  }
  // Scalars and typed lists hold no custom parts, so the plain text form is used for them.
  return FormatValueText(value);
}

}  // namespace kelvor::driver
